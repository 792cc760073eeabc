#!/usr/bin/env python3
"""Writes the sparse seeds of the fat_image fuzz target (tests/fuzz/corpus/fat_image/sparse_*).

Each is a recipe (see Recipe in fat_image.cpp): flags 05h (padded, sparse), a boot sector of a
large FAT16 geometry, then steps that write the FATs and a few directory entries; the rest of the
disk is holes. The seeds: a 2 GiB disk of 32 KiB clusters and a 4 GiB one of 64 KiB clusters, each
with one directory D whose chain runs through every cluster (as a crafted disk made the machine
read 2 GiB into memory once); and a disk of 512-byte clusters whose directory D holds more entries
than Find Next can number.

Usage: tests/fuzz/make_fat_image_corpus.py [OUT_DIR] (default: the corpus directory).
"""
import os
import struct
import sys


def boot_sector(total_sectors, sectors_per_cluster, root_entries=512, reserved=1, fats=2):
    """A FAT16 boot sector for the geometry, with FATs just large enough for its clusters."""
    root_sectors = (root_entries * 32 + 511) // 512
    fat_sectors = 1
    while True:
        data = total_sectors - reserved - fats * fat_sectors - root_sectors
        clusters = data // sectors_per_cluster
        if (clusters + 2) * 2 <= fat_sectors * 512:
            break
        fat_sectors += 1
    b = bytearray(512)
    b[0:3] = b"\xeb\x3c\x90"
    b[3:11] = b"TV4FUZZ "
    struct.pack_into("<HBHBHHBHHHII", b, 11, 512, sectors_per_cluster, reserved, fats, root_entries,
                     0 if total_sectors > 0xFFFF else total_sectors, 0xF8, fat_sectors, 63, 255, 0,
                     total_sectors if total_sectors > 0xFFFF else 0)
    b[54:62] = b"FAT16   "
    b[510:512] = b"\x55\xaa"
    geometry = {"reserved": reserved, "fats": fats, "fat_sectors": fat_sectors, "root_sectors": root_sectors,
                "clusters": clusters, "spc": sectors_per_cluster}
    return bytes(b), geometry


def entry(name, attr, cluster, size=0):
    return name.ljust(11).encode()[:11] + bytes([attr]) + bytes(10) + struct.pack("<HHHI", 0, 0x21, cluster, size)


def raw(offset, data):
    return bytes([0]) + struct.pack("<IH", offset, len(data)) + data


def chain(offset, count, first):
    return bytes([1]) + struct.pack("<IHH", offset, count, first)


def fill(offset, count, one):
    return bytes([2]) + struct.pack("<IH", offset, count) + one


def layout(g):
    root = (g["reserved"] + g["fats"] * g["fat_sectors"]) * 512
    data = root + g["root_sectors"] * 512
    return root, data


def chained_disk(total_sectors, spc):
    """One directory D whose chain is every cluster of the disk, three files at its start."""
    boot, g = boot_sector(total_sectors, spc)
    root, data = layout(g)
    steps = b""
    for k in range(g["fats"]):
        fat = (g["reserved"] + k * g["fat_sectors"]) * 512
        steps += raw(fat, struct.pack("<HH", 0xFFF8, 0xFFFF))
        steps += chain(fat + 4, min(g["clusters"], 0xFFFF), 3)
    steps += raw(root, entry("D", 0x10, 2))
    d = entry(".", 0x10, 2) + entry("..", 0x10, 0) + b"".join(entry("X%07dTXT" % i, 0x20, 0) for i in range(3))
    steps += raw(data, d)
    return bytes([5]) + boot + steps


def long_directory():
    """512-byte clusters; D's first 4,200 clusters are full of entries, 67,216 in all."""
    boot, g = boot_sector(65536, 1)
    root, data = layout(g)
    steps = b""
    for k in range(g["fats"]):
        fat = (g["reserved"] + k * g["fat_sectors"]) * 512
        steps += raw(fat, struct.pack("<HH", 0xFFF8, 0xFFFF))
        steps += chain(fat + 4, 4201, 3)
    steps += raw(root, entry("D", 0x10, 2))
    steps += raw(data, entry(".", 0x10, 2) + entry("..", 0x10, 0))
    one = entry("FULL    DAT", 0x20, 0)
    entries = 4201 * 16 - 2
    at = data + 64
    while entries > 0:
        n = min(entries, 0xFFFF)
        steps += fill(at, n, one)
        at += n * 32
        entries -= n
    return bytes([5]) + boot + steps


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "fat_image")
    seeds = {
        "sparse_2g_chained": chained_disk(2047 * 2048, 64),
        "sparse_4g_chained": chained_disk(4095 * 2048, 128),
        "sparse_long_directory": long_directory(),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
