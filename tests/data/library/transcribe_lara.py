#!/usr/bin/env python3
"""Writes lara_2025-11.txt, the independent transcription the library's
verification test compares data/nuclides.txt with.

Input: an earlier download of the same LNE-LNHB Nucleide-Lara tables (DDEP
recommended data; ENSDF where DDEP has none) than the converter reads: the
files NAME_@00.lara.txt of the roentgen package (github.com/ehsteve/roentgen,
Apache License 2.0) at commit 72bff76 (2025-11-01), a download made at another
date and exported in another layout (with coincidence columns, chain tables).
This reader shares no code with data/tools/lara_to_library.py on purpose.

Output, one record a line:
  T NAME VALUE UNCERTAINTY UNIT | REFERENCE
  S NAME THRESHOLD%|none   (the export's photon lines: all above it, or none)
  L NAME ENERGY dENERGY PROBABILITY% dPROBABILITY%
(every gamma and K X-ray line, lines within 0.01 keV
summed as the library does).

Usage: transcribe_lara.py DIR [NAME...] > lara_2025-11.txt
(with names, only those nuclides)
"""
import glob
import math
import os
import sys

d = sys.argv[1]
wanted = set(sys.argv[2:])
print("# Transcription of LNE-LNHB Nucleide-Lara tables (DDEP; ENSDF where DDEP has none),")
print("# download of 2025-11 as carried by roentgen (Apache-2.0) commit 72bff76;")
print("# written by transcribe_lara.py. Energies keV, probabilities percent per decay.")
for path in sorted(glob.glob(os.path.join(d, "*_@00.lara.txt"))):
    name = os.path.basename(path)[: -len("_@00.lara.txt")]
    if wanted and name not in wanted:
        continue
    own = True
    t = None
    ref = ""
    rows = []
    threshold = "0"
    photons = True
    for raw in open(path, encoding="utf-8", errors="replace"):
        f = [x.strip() for x in raw.rstrip("\n").split(";")]
        if raw.startswith("-----") and raw.strip("-\n ").strip():
            own = raw.strip("-\n ").strip() == name
            continue
        if f[0] == "Reference":
            ref = f[1]
        elif f[0] == "Intensity threshold":
            threshold = f[1].rstrip("%").strip()
        elif f[0].startswith("Alpha emissions") or f[0].startswith("No selected emissions") or \
                f[0].startswith("No emissions"):
            photons = False
        elif f[0].startswith("Half-life (") and t is None and len(f) >= 3:
            t = (f[1], f[2] or "0", f[0][len("Half-life ("):-1])
        elif own and len(f) >= 8 and f[0][:1].isdigit() and (f[4] == "g" or f[4] == "g511" or f[4].startswith("XK")):
            try:
                e = float(f[0])
                p = float(f[2])
            except ValueError:
                continue
            if p <= 0:
                continue
            rows.append([e, float(f[1] or 0), p, float(f[3] or 0)])
    if t is None:
        continue
    print(f"T {name} {t[0]} {t[1]} {t[2]} | {ref}")
    # What this export holds of the photon lines: all (0), those above a
    # threshold in percent, or none (an export of other emissions).
    print(f"S {name} {threshold if photons else 'none'}")
    rows.sort()
    merged = []
    for r in rows:
        if merged and abs(merged[-1][0] - r[0]) <= 0.01:
            m = merged[-1]
            m[2] += r[2]
            m[3] = math.hypot(m[3], r[3])
        else:
            merged.append(r)
    for e, de, p, dp in merged:
        print(f"L {name} {e:g} {de:g} {p:.6g} {dp:.3g}")
