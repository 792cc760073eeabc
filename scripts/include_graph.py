#!/usr/bin/env python3
"""Prints how the folders of src/ include one another, and checks the layering.

Each line is a folder, the folders it includes from and how many include lines each. The machine
is in layers (pc, drives; dos on both; dospc, the front end, on dos), the programs stand on their
door (platform) alone, and the hosted door joins the two. An include that runs up a layer, a
folder reached by a folder it may not reach, and a cycle between files are errors: the script then
names them and exits with status 1.
"""
import os
import re
import sys

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")

# What each folder may include besides itself.
PROGRAMS = ["platform", "runtime", "console", "files", "launcher", "installer", "archiver", "shell"]
ALLOWED = {
    "platform": set(),
    "runtime": {"platform"},
    "console": {"platform", "runtime"},
    "files": {"platform", "runtime", "console"},
    "launcher": {"platform", "runtime", "console", "files"},
    "installer": {"platform", "runtime", "console", "files", "launcher"},
    "archiver": {"platform", "runtime", "console"},
    "shell": {"platform"},
    "pc": {"platform"},  # the code page's glyphs, one table with the programs
    "drives": {"platform"},
    "dos": {"platform", "pc", "drives"},
    "dospc": {"platform", "pc", "drives", "dos"},
    "hosted": {"platform", "pc", "dos"},
    "tools": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources():
    for root, _, names in os.walk(SRC):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                yield os.path.relpath(path, SRC).replace(os.sep, "/"), path


def resolve(including, target):
    """The src-relative file an include names: a path from src/, or one beside the includer."""
    if os.path.exists(os.path.join(SRC, target)):
        return target
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target)).replace(os.sep, "/")
    return beside if os.path.exists(os.path.join(SRC, beside)) else None


def main():
    edges = {}  # file -> files it includes
    for rel, path in sources():
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        edges[rel] = [t for t in (resolve(rel, m) for m in INCLUDE.findall(text)) if t]

    folder = lambda rel: rel.split("/")[0]
    graph = {}
    errors = []
    for rel, targets in edges.items():
        for t in targets:
            a, b = folder(rel), folder(t)
            if a == b:
                continue
            graph.setdefault(a, {}).setdefault(b, 0)
            graph[a][b] += 1
            if a not in ALLOWED:
                errors.append(f"{rel}: folder {a} has no place in the layers")
            elif b not in ALLOWED[a]:
                errors.append(f"{rel} includes {t}: {a} may not reach {b}")

    for a in sorted(set(ALLOWED) | set(graph)):
        reached = graph.get(a, {})
        line = ", ".join(f"{b} ({n})" for b, n in sorted(reached.items())) or "nothing outside itself"
        print(f"{a:10} -> {line}")

    # Cycles between files: a depth-first search over the include edges.
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for t in edges.get(node, []):
            if state.get(t) == 1:
                errors.append("include cycle: " + " -> ".join(stack[stack.index(t):] + [t]))
            elif t not in state:
                visit(t)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node)

    if errors:
        print()
        for e in errors:
            print("error:", e)
        return 1
    print("\nno include runs up a layer, and no file includes itself through others")
    return 0


if __name__ == "__main__":
    sys.exit(main())
