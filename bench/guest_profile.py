#!/usr/bin/env python3
"""The archive program's guest profile: TV4DEMLZ.EXE extracts the payload on dospc with every
instruction and every data access counted (build/bench/guest_profile), and the counts are summed
per function of its image (the linker's map of the DOS image). Prints a Markdown table: per
function the instructions, the translated blocks entered and the memory accesses (reads + writes,
a string instruction's each repetition counted), each also per output byte. On the CPU engine a
block entered and a memory access each cost about 20 host instructions, an instruction on
registers alone 1.5. The extracted files are checked against the payload.

usage: guest_profile.py [BUILD_DIR] [--top N] [--ips FUNCTION]
  --ips FUNCTION  the profile of one function, one row per instruction (the hot ones first)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from trees import same_tree

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--top", type=int, default=12)
parser.add_argument("--ips", metavar="FUNCTION")
args = parser.parse_args()
build = os.path.abspath(args.build)

subprocess.run(["cmake", "--build", build, "-j8", "--target", "guest_profile", "tv4demlz_exe"],
               check=True, stdout=subprocess.DEVNULL)
gathered = os.path.join(build, "src", "archiver", "tv4demlz_image.o")
image = os.path.join(build, "src", "archiver", "tv4demlz_image.bin")
payload = os.path.join(build, "demo")
work = tempfile.mkdtemp(prefix="tv4profile-")

# The functions' places in the image, from a map of the same link.
mapfile = os.path.join(work, "image.map")
subprocess.run(["ld", "-m", "elf_i386", "-nostdlib", "--no-warn-rwx-segments", "-T",
                os.path.join(root, "src", "platform", "dos.ld"), "-Map=" + mapfile, "-o", os.devnull,
                gathered], check=True)
# A routine's section is named after it (.text.NAME), except the start-up code's and the assembly's,
# which are named by the symbols the map lists in them.
sections = []
text = open(mapfile).read()
for m in re.finditer(r"^ \.text\.?(\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) \S+\n((?:\s+0x[0-9a-f]+\s+\S.*\n)*)",
                     text, re.M):
    name = m.group(1)
    if name in ("", "start"):
        name = "/".join(re.findall(r"0x[0-9a-f]+\s+(\S+)", m.group(4))) or name
    sections.append((int(m.group(2), 16), int(m.group(3), 16), name))
names = subprocess.run(["c++filt"], input="\n".join(s[2] for s in sections), capture_output=True,
                       text=True).stdout.split("\n")
functions = [(start, size, re.sub(r"\(anonymous namespace\)::", "", name))
             for (start, size, _), name in zip(sections, names)]


def function_of(ip):
    for start, size, name in functions:
        if start <= ip < start + size:
            return name
    return "(outside the image)"


drive = os.path.join(work, "C")
os.makedirs(drive)
profile = os.path.join(work, "profile.txt")
env = dict(os.environ, GUEST_PROFILE=profile)
subprocess.run([os.path.join(build, "bench", "guest_profile"), "--headless", "--time-limit", "600",
                "--drive", "A=" + os.path.join(build, "floppy"), "--drive", "C=" + drive,
                "A:\\TV4DEMLZ.EXE", "/eC:\\TV4DEMO"], env=env, check=True, stdout=subprocess.DEVNULL)


if not same_tree(os.path.join(drive, "TV4DEMO"), payload):
    sys.exit("guest_profile.py: the extracted files differ from the payload")
out_bytes = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(payload) for f in fs)

per_function, per_ip = {}, {}
for line in open(profile):
    ip, *figures = line.split()[1:]
    ip, figures = int(ip, 16), [int(f) for f in figures]  # instructions, blocks, reads, writes
    name = function_of(ip)
    t = per_function.setdefault(name, [0, 0, 0, 0])
    for i, f in enumerate(figures):
        t[i] += f
    if args.ips and name.startswith(args.ips):
        per_ip[ip] = figures
shutil.rmtree(work)

if args.ips:
    dis = subprocess.run(["objdump", "-D", "-b", "binary", "-mi386", "-Maddr16,data16",
                          "--adjust-vma=0x100", image], capture_output=True, text=True).stdout
    code = {}
    for line in dis.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)", line)
        if m:
            code[int(m.group(1), 16)] = m.group(2).strip()
    print("| IP | Instruction | Runs | Blocks begun | Reads | Writes |")
    print("|---|---|---|---|---|---|")
    for ip in sorted(per_ip):
        n, b, r, w = per_ip[ip]
        print(f"| {ip:04X} | `{code.get(ip, '?')}` | {n:,} | {b:,} | {r:,} | {w:,} |")
    sys.exit(0)


def row(name, n, b, r, w):
    print(f"| {name} | {n:,} | {n / out_bytes:.2f} | {b:,} | {b / out_bytes:.2f} | {r + w:,} | "
          f"{(r + w) / out_bytes:.2f} | {r:,} | {w:,} |")


print(f"Output: {out_bytes:,} bytes.")
print()
print("| Function | Instructions | A byte | Blocks | A byte | Memory accesses | A byte | Reads | Writes |")
print("|---|---|---|---|---|---|---|---|---|")
rows = sorted(per_function.items(), key=lambda kv: -(kv[1][2] + kv[1][3]))
for name, t in rows[:args.top]:
    row(name, *t)
rest = rows[args.top:]
if rest:
    row(f"({len(rest)} others)", *(sum(t[1][i] for t in rest) for i in range(4)))
row("**the whole program**", *(sum(t[i] for t in per_function.values()) for i in range(4)))
