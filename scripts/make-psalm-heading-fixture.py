#!/usr/bin/env python3
"""Builds tests/bible/fixtures/psalm_headings.json: the heading and the first
verse of every Psalm in two public-domain Bibles with different heading styles,
the World English Bible and the King James Version, read from Debian's
sword-text-web and sword-text-kjv packages (zText modules). Run by hand when
the fixture is to be made again:

    apt-get install sword-text-web sword-text-kjv
    python3 scripts/make-psalm-heading-fixture.py

Verse counts per chapter come from resources/bibles/KJV.json (both modules
number the Psalms alike).
"""
import html
import json
import os
import re
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = {
    "web": "/usr/share/sword/modules/texts/ztext/engWEB2015eb/",
    "kjv": "/usr/share/sword/modules/texts/ztext/engKJV2006eb/",
}


class ZText:
    def __init__(self, folder):
        self.bzs = open(folder + "ot.bzs", "rb").read()
        self.bzv = open(folder + "ot.bzv", "rb").read()
        self.bzz = open(folder + "ot.bzz", "rb").read()
        self.blocks = {}

    def entries(self):
        return len(self.bzv) // 10

    def entry(self, i):
        block, offset, size = struct.unpack("<IIH", self.bzv[i * 10:i * 10 + 10])
        if size == 0:
            return ""
        if block not in self.blocks:
            start, length, _ = struct.unpack("<III", self.bzs[block * 12:block * 12 + 12])
            self.blocks[block] = zlib.decompress(self.bzz[start:start + length])
        return self.blocks[block][offset:offset + size].decode("utf-8")


def plain(osis):
    osis = re.sub(r"<note\b.*?</note>", "", osis, flags=re.S)
    osis = re.sub(r"<[^>]+>", "", osis)
    return re.sub(r"\s+", " ", html.unescape(osis)).strip()


def psalms(module, counts):
    z = ZText(module)
    first_title = next(i for i in range(z.entries()) if 'type="psalm"' in z.entry(i))
    # The first heading is Psalm 3's; each chapter has a heading entry before its verses.
    start = {3: first_title}
    start[2] = start[3] - counts[2] - 1
    start[1] = start[2] - counts[1] - 1
    for p in range(4, 151):
        start[p] = start[p - 1] + counts[p - 1] + 1
    out = []
    for p in range(1, 151):
        raw = z.entry(start[p])
        m = re.search(r'<title[^>]*type="psalm"[^>]*>(.*?)</title>', raw, flags=re.S)
        heading = plain(m.group(1)) if m else ""
        verse = plain(raw[m.end():] if m else raw)
        out.append({"psalm": p, "heading": heading, "verse": verse})
    return out


def main():
    kjv = json.load(open(os.path.join(ROOT, "resources", "bibles", "KJV.json")))
    counts = {int(c): len(v) for c, v in kjv["books"]["Psalms"].items()}
    fixture = {
        "source": "World English Bible (public domain) and King James Version (public domain), "
                  "from Debian's sword-text-web and sword-text-kjv",
        "styles": {name: psalms(folder, counts) for name, folder in MODULES.items()},
    }
    # The KJV module's first verses must be our shipped KJV's, or the numbering slipped.
    for row in fixture["styles"]["kjv"]:
        shipped = kjv["books"]["Psalms"][str(row["psalm"])]["1"].strip()
        if re.sub(r"\W", "", shipped.lower()) != re.sub(r"\W", "", row["verse"].lower()):
            raise SystemExit(f"Psalm {row['psalm']}: {row['verse']!r} is not {shipped!r}")
    path = os.path.join(ROOT, "tests", "bible", "fixtures", "psalm_headings.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(fixture, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(path)


if __name__ == "__main__":
    main()
