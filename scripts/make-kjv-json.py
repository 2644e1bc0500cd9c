#!/usr/bin/env python3
"""Builds resources/bibles/KJV.json from Debian's bible-kjv-text package, and from the same text
the verse count of every chapter that the voice features step through (ui/src/bible/bookVerseCounts.json).

The package keeps the King James text in /usr/lib/bible.data: a header
("EC02Compressed Data File"), the uncompressed block size, the block count and
a table of block offsets, then the blocks, each one LZW stream in the format of
compress(1) (16-bit codes, block mode) of which only the first carries the
3-byte magic. The decoded text has one verse a line, "Ge1:1 In the beginning ...".

Usage: scripts/make-kjv-json.py [--data /usr/lib/bible.data] [--out resources/bibles]
                                [--counts ui/src/bible/bookVerseCounts.json]
Needs gzip (which decodes compress(1) streams). Writes KJV.json, KJV.COPYRIGHT and the counts.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys

# Abbreviations of the package, in canonical order, and our book names.
BOOKS = [
    ("Ge", "Genesis"), ("Exo", "Exodus"), ("Lev", "Leviticus"), ("Num", "Numbers"),
    ("Deu", "Deuteronomy"), ("Josh", "Joshua"), ("Jdgs", "Judges"), ("Ruth", "Ruth"),
    ("1Sm", "1 Samuel"), ("2Sm", "2 Samuel"), ("1Ki", "1 Kings"), ("2Ki", "2 Kings"),
    ("1Chr", "1 Chronicles"), ("2Chr", "2 Chronicles"), ("Ezra", "Ezra"), ("Neh", "Nehemiah"),
    ("Est", "Esther"), ("Job", "Job"), ("Psa", "Psalms"), ("Prv", "Proverbs"),
    ("Eccl", "Ecclesiastes"), ("SSol", "Song of Solomon"), ("Isa", "Isaiah"), ("Jer", "Jeremiah"),
    ("Lam", "Lamentations"), ("Eze", "Ezekiel"), ("Dan", "Daniel"), ("Hos", "Hosea"),
    ("Joel", "Joel"), ("Amos", "Amos"), ("Obad", "Obadiah"), ("Jonah", "Jonah"),
    ("Mic", "Micah"), ("Nahum", "Nahum"), ("Hab", "Habakkuk"), ("Zep", "Zephaniah"),
    ("Hag", "Haggai"), ("Zec", "Zechariah"), ("Mal", "Malachi"), ("Mat", "Matthew"),
    ("Mark", "Mark"), ("Luke", "Luke"), ("John", "John"), ("Acts", "Acts"),
    ("Rom", "Romans"), ("1Cor", "1 Corinthians"), ("2Cor", "2 Corinthians"), ("Gal", "Galatians"),
    ("Eph", "Ephesians"), ("Phi", "Philippians"), ("Col", "Colossians"), ("1Th", "1 Thessalonians"),
    ("2Th", "2 Thessalonians"), ("1Tim", "1 Timothy"), ("2Tim", "2 Timothy"), ("Titus", "Titus"),
    ("Phmn", "Philemon"), ("Heb", "Hebrews"), ("Jas", "James"), ("1Pet", "1 Peter"),
    ("2Pet", "2 Peter"), ("1Jn", "1 John"), ("2Jn", "2 John"), ("3Jn", "3 John"),
    ("Jude", "Jude"), ("Rev", "Revelation"),
]

MAGIC = b"EC02Compressed Data File"
LZW_MAGIC = b"\x1f\x9d\x90"


def decode(data: bytes) -> str:
    if not data.startswith(MAGIC):
        sys.exit("not a bible-kjv-text data file")
    _, block_size, count = struct.unpack(">3I", data[0x50:0x5C])
    offsets = struct.unpack(">%dI" % (count + 1), data[0x5C:0x5C + 4 * (count + 1)])
    out = bytearray()
    for i in range(count):
        block = data[offsets[i]:offsets[i + 1]]
        if not block.startswith(LZW_MAGIC):
            block = LZW_MAGIC + block
        r = subprocess.run(["gzip", "-dc"], input=block, capture_output=True)
        if r.returncode not in (0, 2) or (i + 1 < count and len(r.stdout) != block_size):
            sys.exit("block %d does not decode: %s" % (i, r.stderr.decode(errors="replace")))
        out += r.stdout
    return out.decode("ascii")


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default="/usr/lib/bible.data")
    ap.add_argument("--copyright", default="/usr/share/doc/bible-kjv-text/copyright")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "resources", "bibles"))
    ap.add_argument("--counts", default=os.path.join(os.path.dirname(__file__), "..", "ui", "src", "voice", "bookVerseCounts.json"))
    a = ap.parse_args()

    with open(a.data, "rb") as f:
        text = decode(f.read())
    names = dict(BOOKS)
    books = {}
    count = 0
    line_re = re.compile(r"^([1-3]?[A-Za-z]+)(\d+):(\d+) (.*)$")
    for line in text.split("\n")[1:]:  # the first line is the title
        if not line.strip():
            continue
        m = line_re.match(line)
        if not m or m.group(1) not in names:
            sys.exit("unexpected line: " + line[:80])
        book = names[m.group(1)]
        books.setdefault(book, {}).setdefault(m.group(2), {})[m.group(3)] = m.group(4).strip()
        count += 1
    if count != 31102 or len(books) != 66:
        sys.exit("expected 31102 verses in 66 books, got %d in %d" % (count, len(books)))

    os.makedirs(a.out, exist_ok=True)
    target = os.path.join(a.out, "KJV.json")
    tmp = target + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write('{"books":{\n')
        for i, (_, name) in enumerate(BOOKS):
            f.write(json.dumps(name) + ":" + json.dumps(books[name], ensure_ascii=False, separators=(",", ":")))
            f.write(",\n" if i + 1 < len(BOOKS) else "\n")
        f.write("}}\n")
    os.replace(tmp, target)
    with open(a.copyright, encoding="utf-8") as src, open(os.path.join(a.out, "KJV.COPYRIGHT"), "w") as dst:
        dst.write("King James Version text of KJV.json, converted from Debian's bible-kjv-text package\n")
        dst.write("(scripts/make-kjv-json.py). The package's copyright file follows.\n\n")
        dst.write(src.read())
    write_counts(a.counts, books)
    print("wrote %s: %d verses in %d books" % (target, count, len(books)))
    print("wrote %s" % a.counts)


def write_counts(target: str, books: dict) -> None:
    """Book name -> the verse count of each chapter, in canonical and chapter order: one book a line."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    tmp = target + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("{\n")
        for i, (_, name) in enumerate(BOOKS):
            chapters = books[name]
            numbers = sorted(int(c) for c in chapters)
            if numbers != list(range(1, len(numbers) + 1)):
                sys.exit("%s: chapters are not 1..%d" % (name, len(numbers)))
            counts = []
            for c in numbers:
                verses = sorted(int(v) for v in chapters[str(c)])
                if verses != list(range(1, len(verses) + 1)):
                    sys.exit("%s %d: verses are not 1..%d" % (name, c, len(verses)))
                counts.append(len(verses))
            f.write(json.dumps(name) + ":" + json.dumps(counts, separators=(",", ":")))
            f.write(",\n" if i + 1 < len(BOOKS) else "\n")
        f.write("}\n")
    os.replace(tmp, target)


if __name__ == "__main__":
    main()
