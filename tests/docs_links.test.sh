#!/usr/bin/env bash
# Every relative link of the README and the docs pages reaches a file of the tree, and every
# #anchor a heading of the page it points into (as the Markdown of the hosting site names it).
set -u
src=$(cd "${2:-$(dirname "$0")/..}" && pwd)
exec python3 - "$src" <<'PY'
import os, re, sys

src = sys.argv[1]
pages = [os.path.join(src, "README.md")] + sorted(
    os.path.join(src, "docs", name) for name in os.listdir(os.path.join(src, "docs")) if name.endswith(".md"))

def slug(heading):
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")

def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^    .*$", "", f.read(), flags=re.M)
    return {slug(m.group(1)) for m in re.finditer(r"^#{1,6} +(.+?) *$", text, flags=re.M)}

failures = 0
checked = 0
for page in pages:
    with open(page, encoding="utf-8") as f:
        text = f.read()
    # Code blocks and code spans hold no links.
    text = re.sub(r"^    .*$", "", text, flags=re.M)
    text = re.sub(r"`[^`\n]*`", "", text)
    for m in re.finditer(r"!?\[[^\]]*\]\(([^)\s]+)\)", text):
        target = m.group(1)
        if re.match(r"[a-z]+:", target):
            continue
        checked += 1
        path, _, anchor = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        name = os.path.relpath(page, src)
        if not os.path.isfile(where):
            print(f"FAIL: {name}: link {target}: no file {os.path.relpath(where, src)}")
            failures += 1
        elif anchor and (not where.endswith(".md") or anchor not in anchors(where)):
            print(f"FAIL: {name}: link {target}: no heading #{anchor} in {os.path.relpath(where, src)}")
            failures += 1
if checked == 0:
    print("FAIL: no links found: the pages moved?")
    failures += 1
print(f"{'ok' if failures == 0 else 'FAIL'}: the relative links of {len(pages)} pages")
sys.exit(1 if failures else 0)
PY
