#!/usr/bin/env python3
"""Compares the report files two builds wrote (relatorio.csv, .xlsx, .pdf in
two folders): the CSV byte for byte, the spreadsheet cell for cell, the PDF
word for word (pdftotext). The time the report was made (hh:mm or hh:mm:ss)
is the one thing allowed to differ. Exits 1 on the first difference."""
import re
import subprocess
import sys
import zipfile
from pathlib import Path

TIME = re.compile(r"\b\d\d:\d\d(:\d\d)?\b")


def cells(path):
    """Every sheet's cells as (sheet, reference, value); shared strings resolved."""
    with zipfile.ZipFile(path) as z:
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            xml = z.read("xl/sharedStrings.xml").decode()
            shared = [re.sub(r"<[^>]+>", "", si) for si in re.findall(r"<si>(.*?)</si>", xml, re.S)]
        out = []
        for name in sorted(n for n in z.namelist() if n.startswith("xl/worksheets/sheet")):
            xml = z.read(name).decode()
            for ref, attrs, body in re.findall(r'<c r="([A-Z]+\d+)"([^>]*?)(?:/>|>(.*?)</c>)', xml, re.S):
                value = re.sub(r"<[^>]+>", "", body or "")
                if 't="s"' in attrs and value:
                    value = shared[int(value)]
                out.append((name, ref, TIME.sub("hh:mm", value)))
        return out


def words(path):
    text = subprocess.run(["pdftotext", "-layout", str(path), "-"], check=True, capture_output=True, text=True).stdout
    return TIME.sub("hh:mm", text).split()


def main(a, b):
    a, b = Path(a), Path(b)
    failed = False
    if (a / "relatorio.csv").read_bytes() != (b / "relatorio.csv").read_bytes():
        print("CSV: the files differ")
        failed = True
    else:
        print(f"CSV: the same {len((a / 'relatorio.csv').read_bytes())} bytes")
    ca, cb = cells(a / "relatorio.xlsx"), cells(b / "relatorio.xlsx")
    if ca != cb:
        diff = next(((x, y) for x, y in zip(ca, cb) if x != y), (len(ca), len(cb)))
        print(f"xlsx: the cells differ, first at {diff}")
        failed = True
    else:
        print(f"xlsx: the same {len(ca)} cells")
    wa, wb = words(a / "relatorio.pdf"), words(b / "relatorio.pdf")
    if wa != wb:
        diff = next(((i, x, y) for i, (x, y) in enumerate(zip(wa, wb)) if x != y), (len(wa), len(wb)))
        print(f"PDF: the words differ, first at {diff}")
        failed = True
    else:
        print(f"PDF: the same {len(wa)} words")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
