#!/usr/bin/python3
"""doc_links.py on small document trees: which links it follows, and that a
link to a file that is not there is found wherever the link stands."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import doc_links  # noqa: E402

HERE = Path(__file__).parent

# (case, the line of README.md, whether its link dangles). The tree holds
# README.md, docs/guide.md, docs/picture.png and web/README.md.
CASES = [
    ("a document beside it", "See [the guide](docs/guide.md).", False),
    ("a picture beside it", "![a picture](docs/picture.png)", False),
    ("a folder that is there", "[the docs](docs/)", False),
    ("a place in another document", "[part](docs/guide.md#part-two)", False),
    ("a title after the target", '[guide](docs/guide.md "The guide")', False),
    ("an escaped name", "[guide](docs/gui%64e.md)", False),
    ("a place in this document", "[below](#licence)", False),
    ("another site", "[site](https://example.invalid/missing.md)", False),
    ("an address", "[mail](mailto:nobody@example.invalid)", False),
    ("a link inside a code span", "`[x](missing.md)`", False),
    ("a link inside a code block", "```\n[x](missing.md)\n```", False),
    ("a document that is not there", "See [tests](docs/testing.md).", True),
    ("a picture that is not there", "![view](docs/view.png)", True),
    ("a place in a document that is not there", "[part](docs/design.md#steps)", True),
    ("a reference definition", "[design][d]\n\n[d]: docs/design.md", True),
    ("an HTML picture", '<img src="docs/missing.png" alt="">', True),
    ("a link after a code span", "`code` and [tests](docs/testing.md)", True),
    ("a link after a code block", "```\ncode\n```\n[tests](docs/testing.md)", True),
    ("an absolute path", "[doc](/usr/share/doc/velmorn/README.md)", True),
    ("a file of the source tree", "[licence](LICENSE)", True),
]


def make_tree(root, readme):
    (root / "docs").mkdir()
    (root / "web").mkdir()
    (root / "README.md").write_text(readme + "\n", encoding="utf-8")
    (root / "docs/guide.md").write_text("# Guide\n\nBack to [the README](../README.md).\n", encoding="utf-8")
    (root / "docs/picture.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    (root / "web/README.md").write_text("![a picture](../docs/picture.png)\n", encoding="utf-8")


class DanglingLinks(unittest.TestCase):
    def test_each_kind_of_link(self):
        for case, readme, dangles in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                make_tree(Path(folder), readme)
                found = doc_links.dangling_links(folder)
                self.assertEqual(bool(found), dangles, found)
                if dangles:
                    self.assertEqual([document for document, _ in found], ["README.md"])

    def test_links_are_resolved_from_the_document_that_holds_them(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            make_tree(root, "")
            (root / "web/README.md").write_text("![a picture](docs/picture.png)\n", encoding="utf-8")
            self.assertEqual(doc_links.dangling_links(root), [("web/README.md", "docs/picture.png")])

    def test_the_command_names_each_dangling_link_and_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            make_tree(root, "[tests](docs/testing.md) and [design](docs/design.md)")
            run = subprocess.run([sys.executable, str(HERE / "doc_links.py"), folder], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout, "README.md: docs/testing.md\nREADME.md: docs/design.md\n")
            (root / "README.md").write_text("[guide](docs/guide.md)\n", encoding="utf-8")
            run = subprocess.run([sys.executable, str(HERE / "doc_links.py"), folder], capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()
