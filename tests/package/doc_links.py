"""The relative links of Markdown documents, as the install reads them
(cmake/install_docs.cmake): [text](path) and ![text](path), without an anchor
or a title after the path; a link with a scheme (https:, mailto:), an
absolute path or only an anchor names no file of the documents."""

import os
import re

LINK = re.compile(r"\]\([ \t]*<?([^ \t\n>)#]*)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def relative_links(text):
    paths = (m.group(1) for m in LINK.finditer(text))
    return [p for p in paths if p and not SCHEME.match(p) and not os.path.isabs(p)]


def documents(root):
    """README.md and every docs/*.md under root, relative to root."""
    docs = os.path.join(root, "docs")
    names = sorted(n for n in os.listdir(docs) if n.endswith(".md")) if os.path.isdir(docs) else []
    return ["README.md"] + ["docs/" + n for n in names if os.path.isfile(os.path.join(docs, n))]


def links_of(root, document):
    """(link, its target relative to root) for each relative link of the document."""
    with open(os.path.join(root, document), encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    base = os.path.dirname(document)
    return [(link, os.path.normpath(os.path.join(base, link)).replace(os.sep, "/")) for link in relative_links(text)]


def linked_files(root):
    """Files the documents link to that exist under root, relative to it."""
    found = set()
    for document in documents(root):
        for _, target in links_of(root, document):
            if not target.startswith("../") and os.path.isfile(os.path.join(root, target)):
                found.add(target)
    return found


def broken_links(root):
    """'DOCUMENT: LINK' for each relative link whose target is not under root."""
    broken = []
    for document in documents(root):
        for link, target in links_of(root, document):
            if target.startswith("../") or not os.path.exists(os.path.join(root, target)):
                broken.append("%s: %s" % (document, link))
    return broken
