#!/usr/bin/env python3
"""gridharvest-extract's progress line: shown on a terminal while the run is under way and taken
away again (the line, a carriage return, blanks over it, a carriage return), never written
where stderr is a pipe, so that a log holds the reports alone; the reports are the same both
ways.

    terminal_progress_test.py EXTRACT_PROGRAM EXAMPLES
"""
import os
import pty
import shutil
import subprocess
import sys
import tempfile

program, examples = sys.argv[1], sys.argv[2]
arguments = ["--grid", "grid.txt", "--recon", "recon.txt", "--code", "NADA",
             "--region", "-110/-100/30/40"]
# The sample's 2.5-degree grid has 5 x 5 cells in the box, its edges included.
line = "gridharvest-extract: extracting 25 cells from recon.txt ..."
failed = False


def fail(message):
    global failed
    print("FAILED:", message)
    failed = True


def reports(text):
    """The report lines, the progress line and its clearing taken out."""
    text = text.replace(line + "\r", "").replace("\r" + " " * len(line) + "\r", "")
    return text.replace("\r\n", "\n")


with tempfile.TemporaryDirectory() as work:
    for name in os.listdir(examples):
        shutil.copy(os.path.join(examples, name), work)
    # stderr on a terminal: the pty's other end, read to its end.
    leader, follower = pty.openpty()
    run = subprocess.Popen([program, *arguments, "-d", "tty"], cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    seen = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    status = run.wait()
    on_terminal = seen.decode()
    piped = subprocess.run([program, *arguments, "-d", "pipe"], cwd=work, capture_output=True,
                           text=True)
    if status != 0 or piped.returncode != 0:
        fail(f"exit statuses {status} and {piped.returncode}: {piped.stderr}")
    if line + "\r" not in on_terminal:
        fail(f"no progress line on the terminal: {on_terminal!r}")
    elif "\r" + " " * len(line) + "\r" not in on_terminal:
        fail(f"the progress line is not taken away: {on_terminal!r}")
    if "\r" in piped.stderr or "extracting" in piped.stderr:
        fail(f"progress written to a pipe: {piped.stderr!r}")
    if reports(on_terminal) != piped.stderr:
        fail(f"the reports differ: {reports(on_terminal)!r} and {piped.stderr!r}")

if not failed:
    print("the progress line shows on a terminal only")
sys.exit(1 if failed else 0)
