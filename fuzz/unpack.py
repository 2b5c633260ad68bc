#!/usr/bin/env python3
"""Unpacks one input of the whole-run fuzz target (run_fuzz) into a folder, to replay it with
the real program:  fuzz/unpack.py INPUT FOLDER && (cd FOLDER && gridharvest < answers)
Writes the answers, grid.txt, recon.txt, sites.txt and the earlier run's files exactly as the
target does (the cutting rules are in fuzz/README.md)."""
import os
import re
import sys

SEPARATOR = b"\n%%\n"
INPUT_NAMES = ["grid.txt", "recon.txt", "sites.txt"]
EARLIER_NAME = re.compile(rb"^[A-Za-z0-9.+_-]{1,36}\.xyz$")
MAX_EARLIER_FILES = 8


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as source:
        parts = source.read().split(SEPARATOR)
    folder = sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    files = {"answers": parts[0]}
    for name, content in zip(INPUT_NAMES, parts[1:4]):
        files[name] = content
    earlier = 0
    for part in parts[4:]:
        if earlier == MAX_EARLIER_FILES:
            break
        name, _, content = part.partition(b"\n")
        if EARLIER_NAME.match(name) and name.decode() not in files:
            files[name.decode()] = content
            earlier += 1
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as target:
            target.write(content)


if __name__ == "__main__":
    main()
