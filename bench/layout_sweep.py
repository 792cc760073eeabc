#!/usr/bin/env python3
"""Host instructions of a whole headless installation, counted by callgrind, at many load addresses.

Where the programs land in memory moves the CPU engine's cost by up to a sixth: a jump into a
translated block that spans two 4 KiB pages costs the engine about 100 host instructions more than
one within a page, a jump to another page about 45 (bench/engine_cost.sh), which tells where a hot
loop's blocks land across a page boundary. The load address follows the environment's size, so
each run here
gives INSTALL.COM (and the programs it starts) a variable PAD of another length: each 16 bytes
more moves them up one paragraph. Prints each run's count and their minimum, median and maximum;
every run's installed files are checked against the payload.

usage: layout_sweep.py [BUILD_DIR] [--layouts N] [--step BYTES] [--jobs J]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

from trees import same_tree

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--layouts", type=int, default=128, help="how many load addresses (default 128)")
parser.add_argument("--step", type=int, default=16, help="bytes between them (default 16, one paragraph)")
parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
args = parser.parse_args()
build = os.path.abspath(args.build)
if not shutil.which("valgrind"):
    sys.exit("layout_sweep.py: needs valgrind")
subprocess.run(["cmake", "--build", build, "-j8", "--target", "dospc", "floppy_image"], check=True,
               stdout=subprocess.DEVNULL)
dospc = os.path.join(build, "src", "dospc", "dospc")
floppy = os.path.join(build, "floppy")
payload = os.path.join(build, "demo")
work = tempfile.mkdtemp(prefix="tv4sweep-")


def count(pad):
    drive = os.path.join(work, f"C{pad}")
    os.makedirs(drive)
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           "--smc-check=all-non-file", dospc, "--headless", "--time-limit", "600",
                           "--env", "PAD=" + "x" * pad, "--drive", "A=" + floppy, "--drive", "C=" + drive,
                           "--keys", "\\r", "A:\\INSTALL.COM"], capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not m or not same_tree(os.path.join(drive, "TV4DEMO"), payload):
        sys.exit(f"layout_sweep.py: the run with {pad} bytes of padding failed:\n{done.stderr[-2000:]}")
    shutil.rmtree(drive)
    return int(m.group(1))


pads = [i * args.step for i in range(args.layouts)]
with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
    counts = list(pool.map(count, pads))
shutil.rmtree(work)
for pad, n in zip(pads, counts):
    print(f"padding {pad:5d}: {n:,}")
print(f"{len(counts)} layouts: minimum {min(counts):,}, median {int(statistics.median(counts)):,}, "
      f"maximum {max(counts):,} host instructions (no padding: {counts[0]:,})")
