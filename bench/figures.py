#!/usr/bin/env python3
"""The installer's figures as the rows of a Markdown table (bench/run.sh builds and calls this).
Wall times are the best of several runs, which a busy machine disturbs least; medians beside them.

usage: figures.py BUILD_DIR
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
dospc = os.path.join(build, "src", "dospc", "dospc")
peak_rss = os.path.join(build, "bench", "peak_rss")
floppy = os.path.join(build, "floppy")
install_com = os.path.join(floppy, "INSTALL.COM")
archive = os.path.join(floppy, "TV4DEMLZ.EXE")
work = tempfile.mkdtemp(prefix="tv4bench-")


def fresh_drive(name):
    path = os.path.join(work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run_dospc(args, keys=None):
    """Runs dospc headless on INSTALL.COM with a fresh C:; returns (seconds, completed process)."""
    c = fresh_drive("C")
    cmd = [dospc, "--headless", "--drive", "A=" + floppy, "--drive", "C=" + c] + args
    if keys is not None:
        cmd += ["--keys", keys]
    cmd.append("A:\\INSTALL.COM")
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return time.perf_counter() - start, done


def row(figure, value, detail, goal=""):
    print(f"| {figure} | {value} | {goal} | {detail} |")


def size_and_memory():
    image = open(install_com, "rb").read()
    trace = os.path.join(work, "trace.jsonl")
    _, done = run_dospc(["--trace", trace], keys="\\e")
    kept = None
    for line in open(trace):
        m = re.search(r'"fn":"4A".*"paragraphs":(\d+)', line)
        if m:
            kept = int(m.group(1))
            break
    if kept is None:
        sys.exit("figures.py: INSTALL.COM resized no memory block: " + done.stderr)
    # The image's signature word at offset 6 is the end of its 1,024-byte stack; the block keeps
    # the paragraph where the stack starts, plus 96.
    stack_top = image[6] | image[7] << 8
    limit = (stack_top - 1024) // 16 + 96
    row("INSTALL.COM size", f"{len(image):,} bytes", "the whole .COM image", "≤ 10,240 bytes")
    exe = open(archive, "rb").read(32)
    pages, last, header = exe[4] | exe[5] << 8, exe[2] | exe[3] << 8, (exe[8] | exe[9] << 8) * 16
    image_end = pages * 512 - (512 - last if last else 0)
    row("TV4DEMLZ.EXE load image", f"{image_end - header:,} bytes",
        f"the MZ program ({header}-byte header, {image_end:,} bytes with it) before the ZIP of the payload; "
        f"the whole file is {os.path.getsize(archive):,} bytes")
    command_com = os.path.join(build, "system", "COMMAND.COM")
    shell = open(command_com, "rb").read(8)
    shell_stack = (shell[6] | shell[7] << 8) - 1024
    row("COMMAND.COM size", f"{os.path.getsize(command_com):,} bytes",
        f"the whole .COM image; with its data the stack starts at offset {shell_stack:04X}h of its 64 KiB "
        f"segment, and it keeps {(shell_stack // 16 + 96) * 16:,} bytes while a program runs")
    tools = ["MORE", "FIND", "SORT", "ATTRIB", "XCOPY", "CHOICE"]
    sizes = [os.path.getsize(os.path.join(build, "system", t + ".COM")) for t in tools]
    row("The DOS tools on Z:", f"{sum(sizes):,} bytes",
        ", ".join(f"{t}.COM {n:,}" for t, n in zip(tools, sizes)) + " bytes, each a whole .COM image")
    row("Memory INSTALL.COM keeps while the archive program runs", f"{kept * 16:,} bytes",
        f"its block after startup, {kept} paragraphs (4Ah); the frame's rule gives {limit} "
        f"paragraphs = {limit * 16:,} bytes (the stack starts at offset {stack_top - 1024:04X}h, "
        f"paragraph {(stack_top - 1024) // 16}, + 96)")


def time_to_menu(runs=11):
    times = []
    for _ in range(runs):
        screen = os.path.join(work, "menu.txt")
        # No keys: the installer draws the menu, waits for a key, and the machine stops there.
        t, done = run_dospc(["--screen", screen])
        if "Exit the installation" not in open(screen).read():
            sys.exit("figures.py: the menu did not show")
        times.append(t)
    row("Start to the menu, headless", f"{min(times) * 1000:.0f} ms",
        f"dospc start, INSTALL.COM loaded and drawn until it waits for a key; best of {runs} "
        f"(median {statistics.median(times) * 1000:.0f} ms)", "≤ 15 ms")


def installation_and_instructions(runs=9):
    installs, unzips, ratios = [], [], []
    for _ in range(runs):
        # Side by side: each installation is paired with an unzip run right after it.
        t, done = run_dospc([], keys="\\r")
        if done.returncode != 0:
            sys.exit(f"figures.py: the installation failed with status {done.returncode}: {done.stderr}")
        installs.append(t)
        out = fresh_drive("U")
        start = time.perf_counter()
        subprocess.run(["unzip", "-qq", "-o", archive, "-d", out], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        unzips.append(time.perf_counter() - start)
        ratios.append(installs[-1] / unzips[-1])
    install, unzip = min(installs), min(unzips)
    # The count comes from a run of its own: the counting hook slows the CPU down.
    counted_time, done = run_dospc(["--count-instructions"], keys="\\r")
    m = re.search(r"dospc: (\d+) instructions", done.stderr)
    if done.returncode != 0 or not m:
        sys.exit("figures.py: the counted installation failed: " + done.stderr)
    count = int(m.group(1))
    row("Whole headless installation against native unzip", f"{statistics.median(ratios):.1f} x unzip",
        f"median of {runs} pairs run side by side; dospc INSTALL.COM (Enter) best {install * 1000:.0f} ms "
        f"(median {statistics.median(installs) * 1000:.0f} ms), unzip of TV4DEMLZ.EXE best "
        f"{unzip * 1000:.0f} ms (median {statistics.median(unzips) * 1000:.0f} ms)", "≤ 2.5 x (stretch 2 x)")
    row("Guest instructions per second", f"{count / install / 1e6:.0f} million",
        f"{count:,} instructions in the whole installation (the extraction dominates) over its "
        f"uncounted best {install * 1000:.0f} ms; the counting run took {counted_time:.2f} s", "≥ 300 million")
    peak = peak_memory()
    row("dospc peak memory during the installation", f"{peak / 1024:.1f} MB",
        "maximum resident set size of a headless installation (wait4 of dospc alone, from a small parent)",
        "≤ 16 MB")


def host_instructions():
    """The host instructions dospc executes for a whole installation, counted by callgrind: a count,
    so the host's load does not move it, where the wall times above do."""
    if not shutil.which("valgrind"):
        row("Host instructions of the whole installation", "not measured", "valgrind is missing")
        return
    c = fresh_drive("C")
    out = os.path.join(work, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", "--smc-check=all-non-file", "--callgrind-out-file=" + out,
                           dospc, "--headless", "--drive", "A=" + floppy, "--drive", "C=" + c, "--keys", "\\r",
                           "A:\\INSTALL.COM"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"refs:\s+([\d,]+)", done.stderr)
    if done.returncode != 0 or not m:
        sys.exit("figures.py: the installation under callgrind failed: " + done.stderr[-500:])
    count = int(m.group(1).replace(",", ""))
    row("Host instructions of the whole installation", f"{count / 1e6:.0f} million",
        "what dospc itself executes (engine, translated code, services), counted by valgrind's callgrind; "
        "the counting run is slow, the count does not depend on the host's speed, nor, since the loader "
        "starts each image at a 4 KiB page, on where the programs load (next row)", "≤ 300 million")
    # Where the memory before the programs ends: the same count at 8 load positions.
    sweep = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "layout_sweep.py"),
                            build, "--layouts", "8", "--step", "256"], capture_output=True, text=True)
    m = re.search(r"minimum ([\d,]+), median ([\d,]+), maximum ([\d,]+)", sweep.stdout)
    if sweep.returncode != 0 or not m:
        sys.exit("figures.py: layout_sweep.py failed: " + (sweep.stdout + sweep.stderr)[-500:])
    low, median, high = (int(g.replace(",", "")) for g in m.groups())
    row("Spread of the host instructions over 8 load positions", f"{(high - low) * 100 / low:.2f} %",
        f"from {low / 1e6:.1f} to {high / 1e6:.1f} million (median {median / 1e6:.1f}): the environment padded by 0 "
        "to 1,792 bytes in steps of 256 moves the memory before the programs; a jump into a translated block that "
        "spans two 4 KiB pages costs the engine about 100 host instructions more, one to another page about 45 "
        "(bench/engine_cost.sh), so each image starts at a page and the decoder's per-byte routines share its "
        "first (bench/layout_sweep.py)", "≤ 3 %")


def peak_memory():
    """The maximum resident set size, in KiB, of one headless installation run on its own. A small
    parent (peak_rss) runs dospc and reads that child's rusage: a child of this Python process would
    start with Python's own peak, which is larger."""
    c = fresh_drive("C")
    cmd = [dospc, "--headless", "--drive", "A=" + floppy, "--drive", "C=" + c, "--keys", "\\r", "A:\\INSTALL.COM"]
    done = subprocess.run([peak_rss] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"figures.py: the installation under peak_rss failed with status {done.returncode}: {done.stderr}")
    return int(done.stdout.split()[-1])


def run_sh_wrapper(runs=11):
    """What ./run.sh adds to a run on an up-to-date build (its set-up and build checks before dospc
    starts, its report after), against the same dospc run started directly; pairs side by side."""
    keys = "bexit\\r"  # an invalid drive letter, then EXIT at A:'s prompt
    wrapped, direct = [], []
    c = fresh_drive("R")
    run_sh = [os.path.join(root, "run.sh"), "--keys", keys, "--drive", "C=" + c]
    image = os.path.join(build, "tv4demo.img")
    alone = [dospc, "--drive", "A=" + image + ",ro", "--drive", "C=" + c, "--cwd", "A:\\",
             "--where", os.path.join(work, "where.txt"), "--transcript", os.path.join(work, "transcript.txt"),
             "--keys", keys, "Z:\\COMMAND.COM", "/K", "A:\\INSTALL.COM"]
    subprocess.run(run_sh, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # brings its stamps up to date
    for _ in range(runs):
        for cmd, times in ((run_sh, wrapped), (alone, direct)):
            start = time.perf_counter()
            done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            times.append(time.perf_counter() - start)
            if done.returncode != 1:
                sys.exit(f"figures.py: {cmd[0]} ended with status {done.returncode}: {done.stderr}")
    row("./run.sh's own time on an up-to-date build", f"{(min(wrapped) - min(direct)) * 1000:.0f} ms",
        f"its set-up and build checks and its report: best of {runs} pairs, run.sh {min(wrapped) * 1000:.0f} ms "
        f"(median {statistics.median(wrapped) * 1000:.0f} ms), the same dospc run alone "
        f"{min(direct) * 1000:.0f} ms (median {statistics.median(direct) * 1000:.0f} ms)", "≤ 300 ms")


def cpu_while_waiting(seconds=3.0):
    """Interactive dospc in a detached tmux pane (100x30): its CPU time while the menu waits."""
    if not shutil.which("tmux"):
        row("CPU of an interactive dospc at the menu", "not measured", "tmux is missing")
        return
    session = f"tv4bench{os.getpid()}"
    c = fresh_drive("C")
    command = f"{dospc} --drive A={floppy} --drive C={c} 'A:\\INSTALL.COM'"
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "100", "-y", "30", command], check=True)
    try:
        pane = int(subprocess.run(["tmux", "list-panes", "-t", session, "-F", "#{pane_pid}"],
                                  stdout=subprocess.PIPE, text=True, check=True).stdout.split()[0])
        deadline = time.time() + 20
        shown = ""
        while time.time() < deadline and "Exit the installation" not in shown:
            time.sleep(0.1)
            shown = subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                                   stdout=subprocess.PIPE, text=True).stdout
        if "Exit the installation" not in shown:
            sys.exit("figures.py: the interactive menu did not show")
        pid = dospc_pid(pane)
        tick = os.sysconf("SC_CLK_TCK")
        t0, c0 = time.perf_counter(), cpu_ticks(pid)
        time.sleep(seconds)
        t1, c1 = time.perf_counter(), cpu_ticks(pid)
        used = (c1 - c0) / tick
        row("CPU of an interactive dospc while the menu waits for a key", f"{used / (t1 - t0) * 100:.1f} %",
            f"{used * 1000:.0f} ms of CPU (user + system) over {t1 - t0:.1f} s, tmux pane 100x30")
        subprocess.run(["tmux", "send-keys", "-t", session, "Escape"])
        time.sleep(0.5)
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)


def dospc_pid(pane):
    """The dospc process: the pane's own process or one of its children."""
    def comm(pid):
        try:
            return open(f"/proc/{pid}/comm").read().strip()
        except OSError:
            return ""
    if comm(pane) == "dospc":
        return pane
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pane and comm(entry) == "dospc":
                return int(entry)
    sys.exit("figures.py: no dospc process in the tmux pane")


def cpu_ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def main():
    model = "unknown CPU"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    print(f"Machine: {os.cpu_count()} CPUs ({model}), {os.uname().sysname} {os.uname().release}")
    print()
    print("| Figure | Value | Goal | Detail |")
    print("|---|---|---|---|")
    try:
        size_and_memory()
        time_to_menu()
        installation_and_instructions()
        host_instructions()
        cpu_while_waiting()
        run_sh_wrapper()
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
