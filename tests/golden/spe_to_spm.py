#!/usr/bin/env python3
"""Writes the counts of an ORTEC SPE file as an spm file (the channel count,
then one count per line; SPE channel k becomes channel k + 1), so that the
golden outputs can take real germanium spectra through readers that have
not changed since the outputs were made. Used once to make inputs/*.spm:

    tests/golden/spe_to_spm.py tests/data/formats/mendocino.spe tests/golden/inputs/mendocino.spm
"""
import sys


def spe_counts(text):
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    i = lines.index("$DATA:")
    first, last = (int(v) for v in lines[i + 1].split())
    return [int(v) for v in lines[i + 2:i + 2 + last - first + 1]]


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, encoding="latin-1") as f:
        counts = spe_counts(f.read())
    with open(dst, "w", newline="\n") as f:
        f.write(f"{len(counts)}\n")
        f.writelines(f"{c}\n" for c in counts)


if __name__ == "__main__":
    main()
