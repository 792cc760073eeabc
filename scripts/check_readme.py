#!/usr/bin/env python3
"""Runs the commands of README.md's console blocks and compares what each prints.

A console block is a fenced block marked `console`. In it, a line starting with "$ " is a command
(run with bash from the project's root, standard error joined to standard output, standard input
empty unless the command gives its own); the lines after it, up to the next command or the
block's end, are what it prints. A line "..." stands for any number of lines. A command must
exit with status 0 unless its expected output ends with a line "[status N]".

The commands keep their scratch files in /tmp; here a private directory stands in for it (and is
called /tmp again in what they print), so that files another user left there cannot get in the way.

usage: scripts/check_readme.py [README]   (exit status 1 when a command differs)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
readme = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "README.md")


def commands(text):
    """(line number, command, expected lines) for every command of every console block."""
    found, in_block, current = [], False, None
    for number, line in enumerate(text.splitlines(), 1):
        if not in_block:
            in_block = line.strip() == "```console"
            continue
        if line.startswith("```"):
            in_block, current = False, None
            continue
        if line.startswith("$ "):
            current = (number, line[2:], [])
            found.append(current)
        elif current is not None:
            current[2].append(line)
    return found


def matches(expected, actual):
    """Whether the actual lines fit the expected ones, where "..." fits any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def main():
    failures = 0
    cases = commands(open(readme, encoding="utf-8").read())
    scratch = tempfile.mkdtemp(prefix="tv4-readme-")
    try:
        for number, command, expected in cases:
            failures += not run(number, command, expected, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"README commands: {len(cases) - failures} as written, {failures} differ")
    return 1 if failures else 0


def run(number, command, expected, scratch):
    """Runs one command with scratch in place of /tmp; whether it did what the README says."""
    status = 0
    if expected and re.fullmatch(r"\[status \d+\]", expected[-1]):
        status = int(expected[-1][8:-1])
        expected = expected[:-1]
    done = subprocess.run(["bash", "-c", command.replace("/tmp/", scratch + "/")], cwd=root,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1800)
    actual = done.stdout.decode("utf-8", "replace").replace(scratch + "/", "/tmp/").splitlines()
    if done.returncode == status and matches(expected, actual):
        return True
    print(f"README.md:{number}: $ {command}")
    print(f"  status {done.returncode} (expected {status}); it printed:")
    for line in actual:
        print("  | " + line)
    return False


sys.exit(main())
