#!/usr/bin/env python3
"""Two figures of scale, each against native unzip, as the rows of a Markdown table:

- a 100 MB archive: a payload generated here (text-like files that compress about 3:1 and some
  that hardly compress), packed by the demo's own packer behind the archive program, extracted by
  dospc (TV4DEMLZ.EXE /e into an empty host drive) and by unzip, run in turns;
- 15 at once: 15 whole headless installations started together against 15 unzips of
  TV4DEMLZ.EXE started together, each set's wall time.

Everything generated lives in a temporary directory, never in the repository; every extraction is
checked against the payload. Wall times: the median of several rounds, the best beside it.

usage: scale_bench.py [BUILD_DIR] [--rounds N] [--megabytes MB]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

from trees import same_tree
import time

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--rounds", type=int, default=5)
parser.add_argument("--megabytes", type=int, default=100)
parser.add_argument("--together", type=int, default=15)
args = parser.parse_args()
build = os.path.abspath(args.build)
subprocess.run(["cmake", "--build", build, "-j8", "--target", "dospc", "floppy_image", "tv4pack"], check=True,
               stdout=subprocess.DEVNULL)
dospc = os.path.join(build, "src", "dospc", "dospc")
floppy = os.path.join(build, "floppy")
payload = os.path.join(build, "demo")
tv4pack = os.path.join(build, "src", "archiver", "tv4pack")
image = os.path.join(build, "src", "archiver", "tv4demlz_image.bin")
work = tempfile.mkdtemp(prefix="tv4scale-")


def fresh(name):
    path = os.path.join(work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def make_payload(root, megabytes):
    """Text-like files (words drawn from a small vocabulary, lines of varying length) and every
    fifth file of random bytes, 2 MB each, in a few directories."""
    rng = random.Random(1)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    size, n = 2 << 20, 0
    for i in range(max(1, megabytes // 2)):
        d = os.path.join(root, f"DIR{i // 10}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"FILE{i:04d}.DAT"), "wb") as f:
            if i % 5 == 4:
                f.write(rng.randbytes(size))
            else:
                out, total = [], 0
                while total < size:
                    line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + "\r\n"
                    out.append(line)
                    total += len(line)
                f.write("".join(out).encode()[:size])
        n += size
    return n


def timed(cmd, **kw):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def row(figure, value, goal, detail):
    print(f"| {figure} | {value} | {goal} | {detail} |")


def large_archive():
    src = fresh("payload")
    total = make_payload(src, args.megabytes)
    a = fresh("A")
    exe = os.path.join(a, "BIG.EXE")
    subprocess.run([tv4pack, image, src, exe], check=True, stdout=subprocess.DEVNULL)
    ours, theirs, ratios = [], [], []
    for _ in range(args.rounds):
        c = fresh("C")
        ours.append(timed([dospc, "--headless", "--time-limit", "600", "--drive", "A=" + a, "--drive", "C=" + c,
                           "A:\\BIG.EXE", "/eC:\\OUT"]))
        if not same_tree(os.path.join(c, "OUT"), src):
            sys.exit("scale_bench.py: dospc's extraction of the large archive differs from its payload")
        u = fresh("U")
        theirs.append(timed(["unzip", "-qq", "-o", exe, "-d", u]))
        ratios.append(ours[-1] / theirs[-1])
    row(f"{args.megabytes} MB archive against native unzip", f"{statistics.median(ratios):.2f} x unzip", "≤ 2.0 x",
        f"{total / 1e6:.0f} MB in {args.megabytes // 2} files ({os.path.getsize(exe) / 1e6:.0f} MB archive), median "
        f"of {args.rounds} pairs in turn: dospc best {min(ours):.2f} s (median {statistics.median(ours):.2f} s), "
        f"unzip best {min(theirs):.2f} s (median {statistics.median(theirs):.2f} s)")


def together():
    n = args.together
    archive = os.path.join(floppy, "TV4DEMLZ.EXE")
    ours, theirs, ratios = [], [], []
    for _ in range(args.rounds):
        drives = [fresh(f"P{i}") for i in range(n)]
        start = time.perf_counter()
        procs = [subprocess.Popen([dospc, "--headless", "--time-limit", "600", "--drive", "A=" + floppy,
                                   "--drive", "C=" + d, "--keys", "\\r", "A:\\INSTALL.COM"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for d in drives]
        if any(p.wait() != 0 for p in procs):
            sys.exit("scale_bench.py: an installation of the 15 failed")
        ours.append(time.perf_counter() - start)
        if not all(same_tree(os.path.join(d, "TV4DEMO"), payload) for d in drives):
            sys.exit("scale_bench.py: an installation of the 15 differs from the payload")
        outs = [fresh(f"Q{i}") for i in range(n)]
        start = time.perf_counter()
        procs = [subprocess.Popen(["unzip", "-qq", "-o", archive, "-d", o], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL) for o in outs]
        if any(p.wait() not in (0, 1) for p in procs):  # 1: warnings (the program before the ZIP)
            sys.exit("scale_bench.py: an unzip of the 15 failed")
        theirs.append(time.perf_counter() - start)
        ratios.append(ours[-1] / theirs[-1])
    row(f"{n} installations at once against {n} unzips at once", f"{statistics.median(ratios):.2f} x", "≤ 1.8 x",
        f"each set started together, its wall time; median of {args.rounds} rounds: dospc best "
        f"{min(ours) * 1000:.0f} ms (median {statistics.median(ours) * 1000:.0f} ms), unzip best "
        f"{min(theirs) * 1000:.0f} ms (median {statistics.median(theirs) * 1000:.0f} ms), {os.cpu_count()} CPUs")


try:
    large_archive()
    together()
finally:
    shutil.rmtree(work, ignore_errors=True)
