#!/usr/bin/python3
"""Finds the links of installed Markdown documents that lead nowhere.

Every relative link and picture of every .md file under a folder must lead
to a file or folder that is there: a README installed without the
documents it points to is a README of dead links. Links with a scheme
(https:, mailto:) and links within the page (#...) are not followed; code
blocks and code spans hold no links.

Usage: doc_links.py FOLDER
Prints each dangling link as FILE: TARGET and exits 1 when there is one.
"""
import re
import sys
import urllib.parse
from pathlib import Path

FENCED_BLOCK = re.compile(r"^(```|~~~).*?^\1[^\n]*$", re.MULTILINE | re.DOTALL)
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1", re.DOTALL)
INLINE_LINK = re.compile(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s.*)?$", re.MULTILINE)
HTML_ATTRIBUTE = re.compile(r"<(?:a|img)\b[^>]*?\b(?:href|src)=\"([^\"]+)\"", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def link_targets(markdown):
    """The targets of a document's links and pictures, in order, without
    what stands in code."""
    text = CODE_SPAN.sub("", FENCED_BLOCK.sub("", markdown))
    found = []
    for pattern in (INLINE_LINK, REFERENCE_DEFINITION, HTML_ATTRIBUTE):
        found += [(match.start(), match.group(1)) for match in pattern.finditer(text)]
    return [target for _, target in sorted(found)]


def local_path(target):
    """The path a relative link names, or None for one that leaves the
    document's files (a scheme) or stays in the page (#...)."""
    if SCHEME.match(target) or target.startswith("#"):
        return None
    return urllib.parse.unquote(target.split("#", 1)[0].split("?", 1)[0])


def dangling_links(folder):
    """(document, target) for every link of every .md file under folder
    that leads to nothing there."""
    folder = Path(folder)
    dangling = []
    for document in sorted(folder.rglob("*.md")):
        for target in link_targets(document.read_text(encoding="utf-8")):
            path = local_path(target)
            if path is None:
                continue
            if path.startswith("/") or not (document.parent / path).exists():
                dangling.append((str(document.relative_to(folder)), target))
    return dangling


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[2])
    links = dangling_links(sys.argv[1])
    for document, target in links:
        print(f"{document}: {target}")
    sys.exit(1 if links else 0)
