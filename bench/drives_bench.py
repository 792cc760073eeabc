#!/usr/bin/env python3
"""The drives' figures as rows of a Markdown table (bench/run.sh calls this through
bench/drives_bench.sh): an archive of 2,000 small files extracted on dospc against unzip, side by
side; DIR of a directory of 4,000 files against one of 2,000; the system calls of a whole
installation from the floppy image (strace -c -f, when strace is installed).

usage: drives_bench.py BUILD_DIR
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
dospc = os.path.join(build, "src", "dospc", "dospc")
tv4pack = os.path.join(build, "src", "archiver", "tv4pack")
extractor = os.path.join(build, "src", "archiver", "tv4demlz.bin")
floppy_image = os.path.join(build, "tv4demo.img")
work = tempfile.mkdtemp(prefix="tv4drives-")


def row(figure, value, detail, goal=""):
    print(f"| {figure} | {value} | {goal} | {detail} |")


def fresh(name):
    path = os.path.join(work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def timed(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return time.perf_counter() - start, done


def small_files_archive(n=2000):
    """ARC.EXE: the extractor with a ZIP of n small text files."""
    src = fresh("src")
    for i in range(n):
        with open(os.path.join(src, f"F{i:05d}.TXT"), "w") as f:
            f.write(f"file {i}\n" * 20)
    a = fresh("a")
    subprocess.run([tv4pack, extractor, src, os.path.join(a, "ARC.EXE")], check=True, stdout=subprocess.DEVNULL)
    return a


def extraction_against_unzip(runs=9, n=2000):
    a = small_files_archive(n)
    archive = os.path.join(a, "ARC.EXE")
    ours, theirs, ratios = [], [], []
    for _ in range(runs):
        out = fresh("out")
        t, done = timed([dospc, "--headless", "--drive", "A=" + a, "--drive", "C=" + out, "A:\\ARC.EXE", "/eC:\\X"])
        if done.returncode != 0 or len(os.listdir(os.path.join(out, "X"))) != n:
            sys.exit(f"drives_bench.py: the extraction failed ({done.returncode}): {done.stderr}")
        u = fresh("u")
        start = time.perf_counter()
        subprocess.run(["unzip", "-qq", "-o", archive, "-d", u], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        theirs.append(time.perf_counter() - start)
        ours.append(t)
        ratios.append(t / theirs[-1])
    row(f"{n:,}-file archive extracted on dospc against unzip", f"{statistics.median(ratios):.1f} x unzip",
        f"median of {runs} pairs run side by side, each file 180 bytes, into a host directory; dospc "
        f"/eC:\\X best {min(ours) * 1000:.0f} ms (median {statistics.median(ours) * 1000:.0f} ms), unzip best "
        f"{min(theirs) * 1000:.0f} ms (median {statistics.median(theirs) * 1000:.0f} ms)", "≤ 3.5 x")


def host_instructions(cmd):
    """What dospc itself executes for cmd, counted by callgrind; 0 without valgrind."""
    if not shutil.which("valgrind"):
        return 0
    out = os.path.join(work, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected : (\d+)", done.stderr)
    return int(m.group(1)) if m else 0


def dir_listing(runs=11):
    dirs, times, counts = {}, {2000: [], 4000: []}, {}
    for n in times:
        dirs[n] = fresh(f"d{n}")
        for i in range(n):
            open(os.path.join(dirs[n], f"F{i:07d}.TXT"), "w").close()
    command = lambda n: [dospc, "--headless", "--drive", "C=" + dirs[n], "--cwd", "C:\\", "Z:\\COMMAND.COM", "/C",
                         "DIR > NUL"]
    ratios = []
    for _ in range(runs):  # side by side, as the host's load changes
        for n in times:
            t, done = timed(command(n))
            if done.returncode != 0:
                sys.exit("drives_bench.py: DIR failed: " + done.stderr)
            times[n].append(t)
        ratios.append(times[4000][-1] / times[2000][-1])
    for n in times:
        counts[n] = host_instructions(command(n))
    detail = (f"COMMAND.COM's DIR of a host directory, median of {runs} pairs run side by side: "
              f"{statistics.median(times[2000]) * 1000:.0f} ms and {statistics.median(times[4000]) * 1000:.0f} ms")
    if counts[2000] and counts[4000]:
        detail += (f"; host instructions (callgrind, which the host's load does not move) {counts[2000] / 1e6:,.0f} "
                   f"and {counts[4000] / 1e6:,.0f} million, {counts[4000] / counts[2000]:.2f} x")
    row("`DIR > NUL`, 4,000 files against 2,000", f"{statistics.median(ratios):.2f}", detail, "≤ 2.3")


def installation_system_calls():
    if not shutil.which("strace"):
        row("System calls of the whole installation", "not measured", "strace is missing", "≤ 700")
        return
    c = fresh("c")
    log = os.path.join(work, "strace.txt")
    done = subprocess.run(["strace", "-c", "-f", "-o", log, dospc, "--headless", "--drive", "A=" + floppy_image + ",ro",
                           "--drive", "C=" + c, "--keys", "\\r", "A:\\INSTALL.COM"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("drives_bench.py: the installation failed: " + done.stderr)
    counts = {}
    total = 0
    for line in open(log):
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", line)
        if m and m.group(2) != "total":
            counts[m.group(2)] = int(m.group(1))
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?total\s*$", line)
        if m:
            total = int(m.group(1))
    top = ", ".join(f"{name} {n}" for name, n in sorted(counts.items(), key=lambda kv: -kv[1])[:8])
    row("System calls of the whole installation", f"{total:,}",
        f"strace -c -f of a headless installation from the write-protected floppy image onto an empty host "
        f"directory, dospc's own start included; the most: {top}", "≤ 700")


def main():
    extraction_against_unzip()
    dir_listing()
    installation_system_calls()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
