#!/usr/bin/python3
"""The Debian package as CPack makes it, checked file by file.

Makes the package from the build folder into a scratch folder, unpacks it
and checks it against the sources it comes from: exactly the files a
package of this build holds; its Maintainer and Version; the manual pages
and the changelog compressed as gzip -9n compresses (no name, no time,
the highest level), the pages byte for byte those of docs/; the copyright
file in the machine-readable form with LICENSE's holders and notice (and
fflate's, beside the web page); the changelog read by dpkg-parsechangelog
as this version, with every item of CHANGELOG.md's newest section; the
lintian override there exactly when velmorn is a static PIE, as read from
its ELF header; the web page the one built; the README and the documents
it links to, byte for byte those of the sources, and no link of theirs
that leads to a file the package does not hold, nor a sample picture
they name (examples/NAME.bmp) that it does not hold. Then lintian, when it is
found, must give no error and no warning.

Needs cpack, dpkg-deb, dpkg-shlibdeps and dpkg-parsechangelog (Debian's
dpkg-dev); without them it says so and is skipped (exit status 77).
"""
import argparse
import gzip
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import doc_links  # noqa: E402

ARGS = None
DOC_DIR = "usr/share/doc/velmorn"
SKIP = 77


def licence_parts(path):
    """(holders, notice) of an MIT licence file: its 'Copyright (c)' lines
    without that prefix, and the text after the last of them."""
    text = Path(path).read_text()
    holders = re.findall(r"^Copyright \([cC]\) (.+?)\s*$", text, re.MULTILINE)
    last = list(re.finditer(r"^Copyright \([cC]\) .*$", text, re.MULTILINE))[-1]
    return holders, text[last.end():].strip()


def deb822(text):
    """The paragraphs of a deb822 file: lists of (field, value) with the
    continuation lines of a value joined to it by line ends, as written."""
    paragraphs = []
    for block in text.strip("\n").split("\n\n"):
        fields = []
        for line in block.split("\n"):
            if line.startswith(" "):
                name, value = fields[-1]
                fields[-1] = (name, value + "\n" + line[1:])
            else:
                name, colon, value = line.partition(":")
                if not colon or not re.fullmatch(r"[A-Za-z][A-Za-z0-9-]*", name):
                    raise ValueError(f"not a field: {line!r}")
                fields.append((name, value.strip()))
        paragraphs.append(fields)
    return paragraphs


def field_text(value):
    """A multi-line field's text: ' .' lines are empty lines."""
    return "\n".join("" if line == "." else line for line in value.split("\n"))


def newest_items(changelog):
    """The items of CHANGELOG.md's newest released section, each as one
    line of words, code spans as plain words."""
    items, in_newest = [], False
    for line in Path(changelog).read_text().split("\n"):
        if line.startswith("## "):
            if in_newest:
                break
            in_newest = "Unreleased" not in line
        elif in_newest and line.startswith("- "):
            items.append(line[2:])
        elif in_newest and line.startswith("  ") and items:
            items[-1] += " " + line.strip()
    return [" ".join(item.replace("`", "").split()) for item in items]


def is_static_pie(path):
    """An ELF position-independent executable (type ET_DYN) with no
    program interpreter (PT_INTERP) and no dynamic libraries to load."""
    data = Path(path).read_bytes()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, "a 64-bit little-endian ELF file"
    e_type, = struct.unpack_from("<H", data, 16)
    e_phoff, = struct.unpack_from("<Q", data, 32)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 54)
    types = [struct.unpack_from("<I", data, e_phoff + i * e_phentsize)[0] for i in range(e_phnum)]
    return e_type == 3 and 3 not in types


def gzip_header(path):
    """(flags, time, extra flags) of a gzip file's header."""
    header = Path(path).read_bytes()[:10]
    assert header[:3] == b"\x1f\x8b\x08", f"{path} is not gzip data"
    return header[3], struct.unpack_from("<I", header, 4)[0], header[8]


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="package-test-", dir=ARGS.build))
        made = subprocess.run([ARGS.cpack, "-G", "DEB", "-B", str(cls.work),
                               "--config", str(Path(ARGS.build) / "CPackConfig.cmake")],
                              cwd=ARGS.build, capture_output=True, text=True)
        if made.returncode != 0:
            raise AssertionError(f"cpack failed:\n{made.stdout}{made.stderr}")
        architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                      check=True).stdout.strip()
        cls.deb = cls.work / f"velmorn_{ARGS.version}_{architecture}.deb"
        cls.root = cls.work / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        cls.files = {str(path.relative_to(cls.root)) for path in cls.root.rglob("*") if not path.is_dir()}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", str(self.deb), name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_the_files_of_the_package(self):
        expected = {"usr/bin/velmorn", "usr/share/man/man1/velmorn.1.gz", f"{DOC_DIR}/copyright",
                    f"{DOC_DIR}/changelog.gz"}
        expected |= {f"{DOC_DIR}/{document}" for document in ARGS.documents}
        if ARGS.view:
            expected |= {"usr/bin/velmorn-view", "usr/share/man/man1/velmorn-view.1.gz"}
        if ARGS.web_page:
            expected.add("usr/share/velmorn/velmorn.html")
        if is_static_pie(self.root / "usr/bin/velmorn"):
            expected.add("usr/share/lintian/overrides/velmorn")
        self.assertEqual(self.files, expected)

    def test_the_control_fields(self):
        self.assertEqual(self.field("Package"), "velmorn")
        self.assertEqual(self.field("Version"), ARGS.version)
        self.assertEqual(self.field("Maintainer"), ARGS.maintainer)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]*\S <[^<>@\s]+@[^<>@\s]+>$")

    def test_compressed_as_gzip_9n(self):
        for name in sorted(file for file in self.files if file.endswith(".gz")):
            with self.subTest(name):
                # No stored name (flag 0x08), no time, the highest level (2).
                self.assertEqual(gzip_header(self.root / name), (0, 0, 2))
        for page in ["velmorn.1"] + (["velmorn-view.1"] if ARGS.view else []):
            with self.subTest(page):
                self.assertEqual(gzip.decompress((self.root / "usr/share/man/man1" / f"{page}.gz").read_bytes()),
                                 (Path(ARGS.source) / "docs" / page).read_bytes())

    def test_the_copyright_file(self):
        paragraphs = deb822((self.root / "usr/share/doc/velmorn/copyright").read_text())
        header = dict(paragraphs[0])
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = {dict(p)["Files"]: dict(p) for p in paragraphs if "Files" in dict(p)}
        licences = {dict(p)["License"].split("\n")[0]: field_text(dict(p)["License"].split("\n", 1)[1])
                    for p in paragraphs if list(dict(p)) == ["License"]}

        holders, notice = licence_parts(Path(ARGS.source) / "LICENSE")
        self.assertEqual(files["*"]["Copyright"], "\n".join(holders))
        self.assertEqual(files["*"]["License"], "Expat")
        self.assertEqual(licences["Expat"], notice)

        # The page's libraries, each with its own paragraph and licence.
        for library, licence in (("fflate", ARGS.fflate_licence), ("omggif", ARGS.omggif_licence)):
            with self.subTest(library):
                paragraph = files.get(f"web/node_modules/{library}/*")
                if not licence:
                    self.assertIsNone(paragraph)
                    continue
                holders, notice = licence_parts(licence)
                self.assertEqual(paragraph["Copyright"], "\n".join(holders))
                name, _, text = paragraph["License"].partition("\n")
                self.assertEqual(text and field_text(text) or licences[name], notice)

    def test_the_changelog(self):
        with tempfile.NamedTemporaryFile("wb", suffix=".changelog") as plain:
            plain.write(gzip.decompress((self.root / "usr/share/doc/velmorn/changelog.gz").read_bytes()))
            plain.flush()
            parsed = subprocess.run(["dpkg-parsechangelog", "-l", plain.name], capture_output=True, text=True)
        self.assertEqual(parsed.returncode, 0, parsed.stderr)
        self.assertEqual(parsed.stderr, "")
        fields = dict(deb822(parsed.stdout)[0])
        self.assertEqual(fields["Version"], ARGS.version)
        self.assertEqual(fields["Maintainer"], ARGS.maintainer)
        changes = " ".join(fields["Changes"].split())
        items = newest_items(Path(ARGS.source) / "CHANGELOG.md")
        self.assertTrue(items)
        for item in items:
            self.assertIn(item, changes)

    def test_the_web_page(self):
        if not ARGS.web_page:
            self.skipTest("the web page was not built")
        self.assertEqual((self.root / "usr/share/velmorn/velmorn.html").read_bytes(),
                         Path(ARGS.web_page).read_bytes())
        # The manual page says where the package puts it.
        manual = gzip.decompress((self.root / "usr/share/man/man1/velmorn.1.gz").read_bytes()).decode()
        self.assertIn("/usr/share/velmorn/velmorn.html", manual)

    def test_the_documents(self):
        self.assertIn("README.md", ARGS.documents)
        for document in ARGS.documents:
            with self.subTest(document):
                self.assertEqual((self.root / DOC_DIR / document).read_bytes(),
                                 (Path(ARGS.source) / document).read_bytes())
        self.assertEqual(doc_links.dangling_links(self.root / DOC_DIR), [])

    def test_the_sample_pictures_the_documents_convert_are_there(self):
        # The README converts examples/sunrise.bmp and the guide puts
        # examples/testcard.bmp on the device: a package user finds them
        # beside the documents, at the same paths.
        named = set()
        for document in (self.root / DOC_DIR).rglob("*.md"):
            named |= set(re.findall(r"\bexamples/[\w-]+\.bmp\b", document.read_text(encoding="utf-8")))
        self.assertIn("examples/testcard.bmp", named)
        for sample in sorted(named):
            with self.subTest(sample):
                self.assertEqual((self.root / DOC_DIR / sample).read_bytes(),
                                 (Path(ARGS.source) / sample).read_bytes())

    def test_lintian_finds_no_error_and_no_warning(self):
        lintian = shutil.which("lintian")
        if not lintian:
            self.skipTest("lintian not found (Debian: lintian)")
        result = subprocess.run([lintian, "--fail-on", "error,warning", "--tag-display-limit", "0",
                                 "--display-info", str(self.deb)], capture_output=True, text=True)
        print(result.stdout, end="")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--source", required=True, help="the repository")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--maintainer", required=True)
    parser.add_argument("--view", action="store_true", help="the build has velmorn-view")
    parser.add_argument("--web-page", default="", help="the built velmorn.html, when there is one")
    parser.add_argument("--fflate-licence", default="", help="the licence of the page's zip library")
    parser.add_argument("--omggif-licence", default="", help="the licence of the page's GIF decoder")
    parser.add_argument("--documents", nargs="+", required=True,
                        help="the README and the documents installed beside it, as paths in the sources")
    ARGS, rest = parser.parse_known_args()
    missing = [tool for tool in ("dpkg", "dpkg-deb", "dpkg-shlibdeps", "dpkg-parsechangelog") if not shutil.which(tool)]
    if missing:
        print(f"{', '.join(missing)} not found (Debian: dpkg-dev): the package test skipped")
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0]] + rest)
