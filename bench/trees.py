"""What the benchmarks check their extractions with: two directory trees alike, file by file."""
import filecmp
import os


def same_tree(a, b):
    """Whether the trees at a and b hold the same names, and the same bytes in each file."""
    c = filecmp.dircmp(a, b)
    if c.left_only or c.right_only or c.funny_files:
        return False
    if filecmp.cmpfiles(a, b, c.common_files, shallow=False)[1:] != ([], []):
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in c.common_dirs)
