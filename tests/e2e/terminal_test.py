#!/usr/bin/env python3
"""The program on a real terminal: runs inside tmux on a private server, answers typed with
send-keys as a person would, the screen read back with capture-pane.

  terminal_test.py PROGRAM EXAMPLES_FOLDER

Two whole runs on the sample atlas: a region run with anomalies and the cell plot export, and a
proximity run with a confined time span and the animation export. Each answer is typed only once
its prompt stands on the screen with the cursor right after it. At the end the screen must read
as the console output of the same answers given from a file, with each answer echoed after its
prompt and the Return the user typed ending that line; the pause must hold the process until
Return is pressed, and only then may it end, with exit status 0. The files of both ways of
running must agree byte for byte.

Exit status 0 when every check passes, 1 on a failure, 77 (skipped) where tmux is missing.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30.0  # seconds to wait for any one thing to show on the screen
POLL = 0.02
WIDTH, HEIGHT = 250, 50  # wide enough that no console line wraps

# The prompts of the opening dialogue, in order, with the first five answers of both runs.
OPENING = [
    (" Enter name of Coordinate (XY) file :> ", "grid.txt"),
    (" [2] Latitude  and Longitude  :> ", "1"),
    (" Enter name of Reconstruction file  :> ", "recon.txt"),
    (" [4] RUDA  :> ", "1"),
]

REGION_RUN = OPENING + [
    (" Save every nth cell found (Enter 0 for all) :> ", "2"),
    ("  [2] proximity to coordinates from an XY file :> ", "1"),
    ("  [f]alse :> ", "t"),
    ("  Enter anomaly period start year :> ", "1900"),
    ("  Enter anomaly period end year :> ", "1950"),
    ("        Enter Max Latitude  [TOP]   ==> ", "95.0"),  # out of range: asked again
    ("        Enter Max Latitude  [TOP]   ==> ", "45.0"),
    ("        Enter Min Latitude  [BOTTOM]==> ", "35.0"),
    ("        Enter Max Longitude [RIGHT] ==> ", "-100.0"),
    ("        Enter Min Longitude [LEFT]  ==> ", "-110.0"),
    (" Is this ok? [T]rue or [F]alse ==> ", "t"),
    (" (eg.,1492-2000)? [y]es   [n]o :> ", "n"),
    ("  [3] No Thanks ?  => ", "2"),
]

PROXIMITY_RUN = OPENING + [
    (" Save every nth cell found (Enter 0 for all) :> ", "0"),
    ("  [2] proximity to coordinates from an XY file :> ", "2"),
    ("  [f]alse :> ", "f"),
    (" Enter name of coordinate file :> ", "sites.txt"),
    (" Enter number of Header/Column title lines to skip :> ", "1"),
    (" [2] Latitude  and Longitude  :> ", "1"),
    (" (eg.,1492-2000)? [y]es   [n]o :> ", "y"),
    (" (eg.,1493,2000) :> ", "1900,1950"),
    ("  [3] No Thanks ?  => ", "1"),
    ("  [1] Yes  [2] No ==> ", "1"),
    ("    Map width at base ==> ", "5.5"),
]

CLOSING = "\n Normal termination of Program\n Hit Return to Quit\n"


class Failure(Exception):
    pass


class Terminal:
    """One tmux server of our own (-L) with one pane that runs the program."""

    def __init__(self, directory, program, socket):
        self.socket = socket
        top = os.path.dirname(directory)
        config = os.path.join(top, "tmux.conf")
        self.status_file = os.path.join(top, "status")
        with open(config, "w") as out:
            out.write("set -g history-limit 50000\n")
        # The shell around the program writes its exit status once it has ended, and only then.
        command = "%s; echo $? > %s" % (shlex.quote(program), shlex.quote(self.status_file))
        self.tmux("-f", config, "new-session", "-d", "-s", "run", "-x", str(WIDTH), "-y",
                  str(HEIGHT), "-c", directory, command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True,
                              capture_output=True, text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def state(self):
        """The cursor column and row, and the number of lines scrolled into the history."""
        fields = self.tmux("display-message", "-p", "-t", "run",
                           "#{cursor_x} #{cursor_y} #{history_size}").split()
        return int(fields[0]), int(fields[1]), int(fields[2])

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        try:
            with open(self.status_file) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None

    def visible(self):
        # -N keeps the trailing blanks that were written, such as those of a prompt.
        return self.tmux("capture-pane", "-p", "-N", "-t", "run").split("\n")

    def history(self):
        return self.tmux("capture-pane", "-p", "-N", "-S", "-", "-E", "-", "-t", "run")

    def type(self, answer):
        self.tmux("send-keys", "-t", "run", "-l", "--", answer)
        self.tmux("send-keys", "-t", "run", "Enter")

    def wait(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(POLL)
        raise Failure("timed out waiting for " + what + "; the screen shows:\n" +
                      "\n".join(self.visible()))

    def cursor_after(self, prompt):
        """True when the cursor stands right after `prompt`, with nothing typed yet."""
        x, y, _ = self.state()
        if self.exit_status() is not None:
            raise Failure("the program ended while a prompt was awaited:\n" + self.history())
        lines = self.visible()
        return y < len(lines) and x == len(lines[y]) and lines[y].endswith(prompt)

    def absolute_row(self):
        _, y, history = self.state()
        return history + y


def run_on_terminal(program, directory, socket, answers):
    terminal = Terminal(directory, program, socket)
    try:
        for prompt, answer in answers:
            terminal.wait(lambda: terminal.cursor_after(prompt), "the prompt " + repr(prompt))
            row = terminal.absolute_row()
            terminal.type(answer)
            # The Return moves the cursor to a new line; only then can the next prompt be told
            # apart from this one (the same text may be asked twice in a row).
            terminal.wait(lambda: terminal.absolute_row() > row, "the answer " + repr(answer))

        # The closing message ends its line: the cursor waits at the start of the next one.
        terminal.wait(lambda: terminal.cursor_after("") and
                      terminal.visible()[terminal.state()[1] - 1] == " Hit Return to Quit",
                      "the closing pause")
        # The pause must hold: the process is still running a while after the message.
        time.sleep(1.0)
        if terminal.exit_status() is not None:
            raise Failure("the program ended without waiting for Return")
        screen = terminal.history()
        terminal.tmux("send-keys", "-t", "run", "Enter")
        terminal.wait(lambda: terminal.exit_status() is not None, "the end after Return")
        if terminal.exit_status() != 0:
            raise Failure("exit status %r after the pause, expected 0" % terminal.exit_status())
        return screen
    finally:
        terminal.close()


def run_from_file(program, directory, answers):
    text = "".join(answer + "\n" for _, answer in answers) + "\n"
    result = subprocess.run([program], cwd=directory, input=text.encode(), capture_output=True,
                            env=dict(os.environ, TERM="dumb", LC_ALL="C"), timeout=120)
    if result.returncode != 0:
        raise Failure("the run from a file ended with status %d: %s" %
                      (result.returncode, result.stderr.decode(errors="replace")))
    return result.stdout.decode()


def expected_screen(console, answers):
    """The console output of a run from a file as a terminal shows it: each answer echoed after
    its prompt and ended by the user's Return; the directory listing left out."""
    start = console.index(answers[0][0])
    screen, position = ["\n"], start
    for prompt, answer in answers:
        found = console.find(prompt, position)
        if found < 0:
            raise Failure("prompt %r missing from the console output" % prompt)
        end = found + len(prompt)
        screen.append(console[position:end] + answer + "\n")
        position = end
    screen.append(console[position:])
    return "".join(screen)


def tree(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def check_run(name, program, examples, top, answers, expected_files):
    terminal_dir = os.path.join(top, name + "-terminal", "run")
    file_dir = os.path.join(top, name + "-file", "run")
    for directory in (terminal_dir, file_dir):
        shutil.copytree(examples, directory)

    screen = run_on_terminal(program, terminal_dir, "gridharvest-%d-%s" % (os.getpid(), name),
                             answers)
    console = run_from_file(program, file_dir, answers)

    want = expected_screen(console, answers).rstrip("\n").split("\n")
    got = screen.rstrip("\n").split("\n")
    start = next((i for i, line in enumerate(got) if line == answers[0][0] + answers[0][1]),
                 None)
    if start is None:
        raise Failure("the first prompt and its answer are not on the screen:\n" + screen)
    got = got[start - 1:]  # the empty line before the first prompt belongs to it
    if got != want:
        diff = [i for i in range(max(len(got), len(want)))
                if i >= len(got) or i >= len(want) or got[i] != want[i]]
        i = diff[0]
        raise Failure("%s: screen line %d differs:\n  screen:   %r\n  expected: %r" %
                      (name, i + 1, got[i] if i < len(got) else None,
                       want[i] if i < len(want) else None))
    if not console.endswith(CLOSING):
        raise Failure("%s: the console output does not end with the closing pause" % name)

    terminal_files, file_files = tree(terminal_dir), tree(file_dir)
    if terminal_files != file_files:
        raise Failure("%s: the files differ between the terminal and the file run: %s" %
                      (name, sorted(set(terminal_files.items()) ^ set(file_files.items()))[0][0]))
    for wanted in expected_files:
        if wanted not in terminal_files:
            raise Failure("%s: %s was not written" % (name, wanted))
    print("%s: %d answers typed, %d screen lines as expected, %d files" %
          (name, len(answers), len(want), len(terminal_files)))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("SKIPPED: tmux is not installed (Debian: tmux)")
        return 77
    program, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    top = tempfile.mkdtemp(prefix="gridharvest_terminal_")
    try:
        check_run("region", program, examples, top, REGION_RUN,
                  ["Gridharvest.out", "Gridharvest.ave", "psdi.lst"])
        check_run("proximity", program, examples, top, PROXIMITY_RUN,
                  ["Gridharvest.out", "Gridharvest.ave", "Gridharvest.lst", "1900.xyz",
                   "1950.xyz"])
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
