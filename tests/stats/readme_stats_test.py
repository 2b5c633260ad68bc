#!/usr/bin/env python3
"""README's worked examples of gridharvest-stats, run as README types them on the run of the
sample atlas it names, must print what README shows (standard output, then the error stream;
every line shown; "..." stands for the rest). The drought area index of every year is then
worked out here from the extract table, on its own: single-precision values, cosine weights in
double, strictly below -1, rounded half away from zero on the exact value of the double, and
must be area's CSV to the byte.

    readme_stats_test.py GRIDHARVEST GRIDHARVEST_STATS MAKE_SAMPLE_ATLAS README
"""
import math
import os
import shlex
import struct
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal


def worked_blocks(readme):
    """The examples of "Analysing a run": lists of (command, shown lines) in README's order."""
    section = readme.split("## Analysing a run", 1)[1].split("\n## ", 1)[0]
    examples = []
    for line in section.splitlines():
        if not line.startswith("    "):
            continue
        text = line[4:]
        if text.startswith("$ "):
            examples.append((text[2:], []))
        elif examples:
            examples[-1][1].append(text)
    return [(command, shown) for command, shown in examples if command.split()[0] in
            ("gridharvest-stats", "head")]


def run_example(command, stats, folder):
    words = shlex.split(command)
    if words[0] == "gridharvest-stats":
        words[0] = stats
    result = subprocess.run(words, cwd=folder, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        return None, result.stderr
    return result.stdout.replace("\r\n", "\n").splitlines(), result.stderr


def single(text):
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def rounded(value, decimals):
    if value is None:
        return ""
    return str(Decimal(value).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP))


def area_by_hand(table_file):
    """area's CSV lines worked out from the extract table."""
    with open(table_file) as table:
        lines = table.read().splitlines()
    years = lines[2].split()[2:]
    rows = [[single(item) for item in line.split()] for line in lines[3:] if line.strip()]
    threshold = single("-1")
    csv = ["year,cells,below,fraction,count_fraction"]
    for k, year in enumerate(years):
        cells = below = 0
        weight = weight_below = 0.0
        for row in rows:
            value = row[2 + k]
            if value == single("-99.999") or math.isnan(value):
                continue
            latitude = row[1]
            w = 0.0 if abs(latitude) >= 90 else math.cos(latitude * math.pi / 180.0)
            cells += 1
            weight += w
            if value < threshold:
                below += 1
                weight_below += w
        fraction = weight_below / weight if weight > 0 else None
        count = below / cells if cells > 0 else None
        csv.append(f"{year},{cells},{below},{rounded(fraction, 6)},{rounded(count, 6)}")
    return csv


def main():
    program, stats, make_sample_atlas = (os.path.abspath(path) for path in sys.argv[1:4])
    with open(sys.argv[4]) as readme:
        text = readme.read()
    answers = text.split("the answers `", 1)[1].split("`", 1)[0].split()
    examples = worked_blocks(text)
    if len(examples) < 6:
        sys.exit(f"FAILED: README shows {len(examples)} worked examples of gridharvest-stats")
    failed = False
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([make_sample_atlas, work], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([program], cwd=work, input="".join(a + "\n" for a in answers + [""]),
                       capture_output=True, text=True, check=True, timeout=120)
        for command, shown in examples:
            printed, errors = run_example(command, stats, work)
            if printed is None:
                print(f"FAILED: {command}: {errors}")
                failed = True
                continue
            # What README shows is the output, then what the command says on the error stream.
            printed = printed + errors.splitlines()
            cut = "..." in shown
            expected = shown[: shown.index("...")] if cut else shown
            got = printed[: len(expected)] if cut else printed
            if got != expected:
                print(f"FAILED: {command}: printed\n  " + "\n  ".join(printed[:12]) +
                      "\nwhere README shows\n  " + "\n  ".join(shown))
                failed = True
            else:
                print(f"{command}: {len(expected)} lines as README shows")
        printed, errors = run_example("gridharvest-stats area", stats, work)
        by_hand = area_by_hand(os.path.join(work, "Gridharvest.out"))
        if printed != by_hand:
            wrong = [(a, b) for a, b in zip(printed or [], by_hand) if a != b][:5]
            print(f"FAILED: area differs from the index worked out by hand: {wrong} {errors}")
            failed = True
        else:
            print(f"area: {len(by_hand) - 1} years as worked out by hand")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
