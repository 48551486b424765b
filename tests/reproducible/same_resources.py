#!/usr/bin/python3
"""Fails unless two builds of each module carry the same resources, byte for byte.

    same_resources.py DIR_A DIR_B

Both toolchains must embed the pictures drawn once by the build, and the same version block.
"""
import sys

import pefile

MODULES = ("QEL_M9R.vor1.gau", "QEL_M9R.radalt.gau")


def resources(path):
    pe = pefile.PE(path)
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                entry = lang.data.struct
                found[(kind.id, name.id, lang.id)] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


def main(a, b):
    status = 0
    for module in MODULES:
        ra, rb = resources(f"{a}/{module}"), resources(f"{b}/{module}")
        if ra.keys() != rb.keys():
            print(f"DIFFERENT: {module}: resources {sorted(ra)} against {sorted(rb)}")
            status = 1
            continue
        for key in sorted(ra):
            same = ra[key] == rb[key]
            status |= not same
            print(f"{'same' if same else 'DIFFERENT'}: {module} type {key[0]} id {key[1]:#x} "
                  f"language {key[2]:#x}, {len(ra[key])} bytes")
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
