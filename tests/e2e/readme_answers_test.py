#!/usr/bin/env python3
"""README's worked answers, typed as README gives them, on the sample atlas: the answers of the
example dialogue and those of the worked examples of gridharvest-stats. Each run must select as
many cells as lie inside the box the answers mean in degrees, counted here from the atlas's grid
file, and as many as README says: the cell it shows found, and every cell for the whole globe.
An edge typed without a decimal point is read with two implied decimals (90 as 0.90), so a
README that types one that way selects another box than it says and fails here.

    readme_answers_test.py PROGRAM MAKE_SAMPLE_ATLAS README
"""
import os
import re
import subprocess
import sys
import tempfile

# A prompt ends in one of these, and the answer follows it on the same line.
ANSWER = re.compile(r"(?::>|==>|=>) (\S.*)$")
FOUND = re.compile(r"Number grids found = +(\d+)")


def dialogue_answers(readme):
    """The answers of the example dialogue, in order, with the Return that ends the run; and the
    number of cells it shows found."""
    block = readme.split("## Example of a whole run", 1)[1].split("The run leaves", 1)[0]
    answers = [m.group(1).strip() for m in map(ANSWER.search, block.splitlines()) if m]
    shown = FOUND.findall(block)
    if len(shown) != 1:
        sys.exit(f"FAILED: the example dialogue shows {len(shown)} counts of cells found")
    return answers + [""], int(shown[0])


def worked_answers(readme):
    """The answers the worked examples were run with, as one line of words."""
    found = re.findall(r"the answers `([^`]*)`", readme)
    if len(found) != 1:
        sys.exit(f"FAILED: README gives {len(found)} lines of worked answers, not 1")
    return found[0].split()


def box(answers):
    """The box the answers mean, in degrees as a reader takes them: the four edges after the
    region mode and the anomalies answer (and its two base years when it is true)."""
    if answers[5] != "1":
        sys.exit(f"FAILED: answers {answers}: not a selection by region")
    first = 9 if answers[6].lower().startswith("t") else 7
    top, bottom, right, left = (float(edge) for edge in answers[first : first + 4])
    return top, bottom, right, left


def cells_inside(grid_file, edges):
    top, bottom, right, left = edges
    count = 0
    with open(grid_file) as grid:
        for line in grid:
            longitude, latitude = (float(word) for word in line.split()[:2])
            count += left <= longitude <= right and bottom <= latitude <= top
    return count


def run(program, folder, answers):
    """The console of a whole run on the answers, and the counts of cells searched and found."""
    result = subprocess.run(
        [program],
        cwd=folder,
        input="".join(answer + "\n" for answer in answers),
        capture_output=True,
        text=True,
        env=dict(os.environ, TERM="dumb", LC_ALL="C"),
        timeout=120,
    )
    if "Normal termination of Program" not in result.stdout:
        print(f"FAILED: {answers}: no normal termination, status {result.returncode}")
        print(result.stdout[-2000:], result.stderr[-2000:])
        return None
    return int(FOUND.search(result.stdout).group(1))


def main():
    program, make_sample_atlas = (os.path.abspath(path) for path in sys.argv[1:3])
    readme_file = sys.argv[3]
    with open(readme_file) as readme:
        text = readme.read()
    failed = False
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([make_sample_atlas, work], check=True, stdout=subprocess.DEVNULL)
        grid_file = os.path.join(work, "grid.txt")
        with open(grid_file) as grid:
            every_cell = sum(1 for _ in grid)
        dialogue, shown = dialogue_answers(text)
        cases = [
            ("the example dialogue", dialogue, shown),
            ("the worked examples", worked_answers(text), every_cell),
        ]
        for name, answers, said in cases:
            counted = cells_inside(grid_file, box(answers))
            found = run(program, work, answers)
            if found is None:
                failed = True
                continue
            print(f"{name}: {' '.join(answers)}: found {found}, counted {counted}, README {said}")
            if not found == counted == said:
                print(f"FAILED: {name}: the run found {found} cells, the grid file has {counted}"
                      f" inside the box, README says {said}")
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
