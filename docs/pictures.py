#!/usr/bin/env python3
"""Makes the README's pictures with dospc --screenshot, or checks the committed ones.

  docs/menu.png     the installer's menu, as it waits for a key
  docs/copying.png  the installer's copying screen, as the archive program is started (a
                    stand-in TV4DEMLZ.EXE that waits for a key holds the screen there; the real
                    one lists its files below and the installer then clears the screen)

usage: docs/pictures.py [--check]   (from a built tree: build/src/dospc/dospc, build/floppy/)

--check makes the pictures in a temporary directory and compares their pixels and palettes
with the committed files (not their bytes, which depend on zlib's version); exit status 1 when
one differs.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
dospc = os.path.join(root, "build", "src", "dospc", "dospc")
# mov ah,0 / int 16h / int 20h: waits for a key, then ends.
WAIT_FOR_KEY = bytes([0xB4, 0x00, 0xCD, 0x16, 0xCD, 0x20])


def make(out_dir, work):
    """Writes menu.png and copying.png into out_dir."""
    floppy = os.path.join(work, "a")
    drive_c = os.path.join(work, "c")
    os.makedirs(floppy)
    os.makedirs(drive_c)
    shutil.copy(os.path.join(root, "build", "floppy", "INSTALL.COM"), floppy)
    with open(os.path.join(floppy, "TV4DEMLZ.EXE"), "wb") as f:
        f.write(WAIT_FOR_KEY)
    runs = {
        "menu.png": ["--drive", "A=" + os.path.join(root, "build", "tv4demo.img") + ",ro", "--keys", ""],
        "copying.png": ["--drive", "A=" + floppy, "--keys", "\\r"],
    }
    for name, options in runs.items():
        # Each run ends as its program waits for a key that never comes: status 3.
        done = subprocess.run([dospc, *options, "--drive", "C=" + drive_c, "--screenshot",
                               os.path.join(out_dir, name), "A:\\INSTALL.COM"],
                              stdin=subprocess.DEVNULL, capture_output=True)
        if done.returncode != 3 or not os.path.exists(os.path.join(out_dir, name)):
            sys.exit(f"pictures.py: dospc for {name} ended with status {done.returncode}: "
                     + done.stderr.decode(errors="replace"))
    return list(runs)


def pixels(path):
    """The picture's header, palette and inflated rows."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, header, palette, idat = 8, b"", b"", b""
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    return header, palette, zlib.decompress(idat)


def main():
    check = sys.argv[1:] == ["--check"]
    docs = os.path.join(root, "docs")
    with tempfile.TemporaryDirectory() as work:
        out_dir = os.path.join(work, "pictures") if check else docs
        os.makedirs(out_dir, exist_ok=True)
        names = make(out_dir, work)
        if not check:
            for name in names:
                print(f"docs/{name}: made")
            return 0
        differ = 0
        for name in names:
            committed = os.path.join(docs, name)
            same = os.path.exists(committed) and pixels(committed) == pixels(os.path.join(out_dir, name))
            differ += not same
            print(f"docs/{name}: " + ("as dospc draws it now" if same else "DIFFERS from what dospc draws now"
                                      " (docs/pictures.py makes it anew)"))
        return 1 if differ else 0


sys.exit(main())
