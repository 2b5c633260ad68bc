#!/usr/bin/env python3
"""One golden whole run: the program on a committed case, compared byte for byte.

  golden.py PROGRAM CASE_FOLDER            run and compare; exit 0 when everything matches
  golden.py --update PROGRAM CASE_FOLDER   write the case's expected/ from this run

A case folder holds:
  answers            the console answers, fed on standard input
  input/             the files present when the program starts (copied to a fresh folder)
  expected/console   standard output, byte for byte
  expected/status    the exit status, a number and a line end
  expected/report    the report lines ("? " lines) of the error stream; absent when none
  expected/files/    every file the run writes or rewrites

After the run the folder must hold exactly the files of input/ with those of expected/files/
laid over them: each with the expected content, none missing, none extra. The program runs with
TERM=dumb and LC_ALL=C. Only the report lines of the error stream are compared, so that the
shell's words about the start-up commands do not count.
"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile


def read_tree(top):
    """Every file under top, by relative path; symbolic links and other non-files as None."""
    tree = {}
    for root, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, top)
            if os.path.islink(path) or not os.path.isfile(path):
                tree[rel] = None
            else:
                with open(path, 'rb') as f:
                    tree[rel] = f.read()
    return tree


def report_lines(errors):
    return b''.join(line for line in errors.splitlines(keepends=True) if line.startswith(b'? '))


def run(program, case):
    work = tempfile.mkdtemp(prefix='gridharvest_golden_')
    try:
        folder = os.path.join(work, 'run')
        shutil.copytree(os.path.join(case, 'input'), folder, symlinks=True)
        env = dict(os.environ, TERM='dumb', LC_ALL='C')
        with open(os.path.join(case, 'answers'), 'rb') as answers:
            done = subprocess.run([program], stdin=answers, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=folder, env=env, timeout=60)
        return done.returncode, done.stdout, done.stderr, read_tree(folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def differences(label, got, want):
    if got == want:
        return []
    if got is None or want is None:
        return ['%s: %s' % (label, 'not a regular file' if got is None else 'expected a link')]
    show = lambda b: b.decode('latin-1').replace('\t', '<TAB>').replace('\r', '<CR>')
    lines = list(difflib.unified_diff(show(want).split('\n'), show(got).split('\n'),
                                      'expected ' + label, 'got ' + label, n=1, lineterm=''))
    if len(lines) > 30:
        lines = lines[:30] + ['... (%d more lines of difference)' % (len(lines) - 30)]
    return ['%s differs:' % label] + ['    ' + line[:200] for line in lines]


def main(argv):
    update = len(argv) > 1 and argv[1] == '--update'
    if update:
        argv = argv[1:]
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    program, case = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    status, console, errors, left = run(program, case)
    report = report_lines(errors)
    inputs = read_tree(os.path.join(case, 'input'))
    expected_dir = os.path.join(case, 'expected')

    if update:
        shutil.rmtree(expected_dir, ignore_errors=True)
        os.makedirs(os.path.join(expected_dir, 'files'))
        for name, content in (('console', console), ('status', b'%d\n' % status)) + \
                ((('report', report),) if report else ()):
            with open(os.path.join(expected_dir, name), 'wb') as f:
                f.write(content)
        for rel, content in left.items():
            if rel in inputs and inputs[rel] == content:
                continue
            if content is None:
                sys.stderr.write('cannot keep %s: not a regular file\n' % rel)
                return 1
            path = os.path.join(expected_dir, 'files', rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(content)
        print('%s: expected/ written (status %d, %d files)' % (os.path.basename(case), status,
                                                               len(left)))
        return 0

    def expected(name):
        path = os.path.join(expected_dir, name)
        if not os.path.exists(path):
            return b''
        with open(path, 'rb') as f:
            return f.read()

    want_files = dict(inputs)
    want_files.update(read_tree(os.path.join(expected_dir, 'files')))
    problems = []
    want_status = int(expected('status'))
    if status != want_status:
        problems.append('exit status %d, expected %d' % (status, want_status))
    problems += differences('console', console, expected('console'))
    problems += differences('report', report, expected('report'))
    for rel in sorted(set(want_files) - set(left)):
        problems.append('missing file %s' % rel)
    for rel in sorted(set(left) - set(want_files)):
        problems.append('extra file %s' % rel)
    for rel in sorted(set(left) & set(want_files)):
        problems += differences('file ' + rel, left[rel], want_files[rel])
    if problems:
        print('%s FAILED' % os.path.basename(case))
        print('\n'.join(problems))
        return 1
    print('%s passed: status %d, console %d bytes, %d files' % (
        os.path.basename(case), status, len(console), len(left)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
