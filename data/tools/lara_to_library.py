#!/usr/bin/env python3
"""Writes data/nuclides.txt from LNHB "Nucleide-Lara" tables.

Source of the values: the recommended data of the Decay Data Evaluation
Project (DDEP) as published by the Laboratoire National Henri Becquerel
(LNE-LNHB, CEA) in its Lara tables; where DDEP has no evaluation, Lara gives
the ENSDF evaluation (its "Reference" field then names Nuclear Data Sheets,
"NDS ..."). Each nuclide's own "Reference" field (evaluating laboratory and
year) is written to the library beside it.

The Lara files used are the copy carried by the roentgen package
(github.com/ehsteve/roentgen, Apache License 2.0, folder roentgen/data/lara):
  --lara    commit cb3c8f5 (2026-01-04), the primary set;
  --older   commit 72bff76 (2025-11-01), an earlier download of the same
            tables, used only for nuclides the primary set lacks.
Nothing here is typed in by hand except the measurement convention below
(which chain head a nuclide's lines measure) and the selection of nuclides.

Usage: lara_to_library.py --lara DIR [--older DIR] > data/nuclides.txt
"""
import argparse
import math
import os
import re
import sys

# Lines below this emission probability (percent per decay) are left out;
# a nuclide none of whose gamma lines reach it keeps its strongest one.
THRESHOLD_PERCENT = 0.1
# A nuclide none of whose gamma lines reaches the threshold is written with
# its decay data and no lines (a line of 0.01 % would only be taken for
# whatever peak lies there), except these, whose weak line is their one
# direct signature.
KEEP_STRONGEST = {"U-238", "Th-232"}
# X-rays go with the element, not the nuclide: the K X-rays of a decay and of
# fluorescence in the shield coincide, so they are listed once per element
# (FLUORESCENCE below) and the nuclides carry their gamma lines.

# Nuclides taken, in the order written, grouped under a heading each.
GROUPS = [
    ("Natural primordial", ["K-40"]),
    ("U-238 series", ["U-238", "Th-234", "Pa-234m", "Pa-234", "U-234", "Th-230", "Ra-226", "Rn-222",
                      "Po-218", "At-218", "Pb-214", "Bi-214", "Po-214", "Tl-210", "Pb-210", "Bi-210",
                      "Po-210"]),
    ("U-235 series", ["U-235", "Th-231", "Pa-231", "Ac-227", "Th-227", "Fr-223", "Ra-223", "Rn-219",
                      "Po-215", "Pb-211", "Bi-211", "Tl-207", "Po-211"]),
    ("Th-232 series", ["Th-232", "Ra-228", "Ac-228", "Th-228", "Ra-224", "Rn-220", "Po-216", "Pb-212",
                       "Bi-212", "Po-212", "Tl-208"]),
    ("Calibration nuclides", ["Na-22", "Cr-51", "Mn-54", "Co-57", "Co-58", "Co-60", "Zn-65", "Sr-85",
                              "Y-88", "Cd-109", "Sn-113", "Ba-133", "Cs-134", "Cs-137", "Ce-139",
                              "Eu-152", "Eu-154", "Eu-155", "Hg-203", "Am-241"]),
    ("Fallout and reactor nuclides", ["I-131", "I-132", "Te-132", "Ba-140", "La-140", "Ce-141", "Ce-144",
                                      "Pr-144", "Ru-103", "Ru-106", "Rh-106", "Zr-95", "Nb-95", "Sb-125",
                                      "Ag-110m"]),
    ("Activation and industrial nuclides", ["Sc-46", "Fe-59", "Co-56", "Ir-192", "Se-75", "Na-24",
                                            "Mn-56"]),
    ("Medical nuclides", ["F-18", "Ga-67", "Ga-68", "Tc-99m", "In-111", "I-123", "I-125", "Lu-177",
                          "Tl-201"]),
    ("Cosmogenic", ["Be-7"]),
]

# Which nuclide's activity a nuclide's lines measure when the chain is in
# equilibrium (the program's convention; the branching written beside it is
# computed from the tables' daughter branchings along every path).
MEASURES = {
    "Th-234": "U-238", "Pa-234m": "U-238", "Pa-234": "U-238", "U-234": "U-238", "Th-230": "U-238",
    "Ra-226": "U-238",
    "Rn-222": "Ra-226", "Po-218": "Ra-226", "At-218": "Ra-226", "Pb-214": "Ra-226", "Bi-214": "Ra-226",
    "Po-214": "Ra-226", "Tl-210": "Ra-226", "Pb-210": "Ra-226",
    "Bi-210": "Pb-210", "Po-210": "Pb-210",
    "Th-231": "U-235", "Pa-231": "U-235", "Ac-227": "U-235", "Th-227": "U-235", "Fr-223": "U-235",
    "Ra-223": "U-235", "Rn-219": "U-235", "Po-215": "U-235", "Pb-211": "U-235", "Bi-211": "U-235",
    "Tl-207": "U-235", "Po-211": "U-235",
    "Ra-228": "Th-232", "Ac-228": "Th-232", "Th-228": "Th-232",
    "Ra-224": "Th-228", "Rn-220": "Th-228", "Po-216": "Th-228", "Pb-212": "Th-228", "Bi-212": "Th-228",
    "Po-212": "Bi-212", "Tl-208": "Bi-212",
    # Secular equilibrium of a short-lived daughter with its parent.
    "Rh-106": "Ru-106", "Pr-144": "Ce-144",
}

# Th-234's table names its daughter "Pa-234": every beta branch of Th-234
# ends in the isomer Pa-234m (the daughter's level 1, 73.92 keV), whose own
# table gives its 0.15 % isomeric transition to the ground state.
DAUGHTER_IS = {("Th-234", "Pa-234"): "Pa-234m"}

# Fluorescence K X-rays (not nuclides): relative intensities of an element's K
# lines, taken from the K X-rays the named table gives for that element.
FLUORESCENCE = [("Pb-KX", "Bi-207", "Pb"), ("Bi-KX", "Pb-214", "Bi"), ("Ba-KX", "Cs-137", "Ba")]

UNITS = {"a": ("y", 1), "d": ("d", 1), "h": ("h", 1), "min": ("m", 1), "s": ("s", 1),
         "ms": ("s", 1e-3), "µs": ("s", 1e-6), "us": ("s", 1e-6), "ns": ("s", 1e-9)}


def num(text):
    text = text.strip()
    return float(text) if text else None


class Table:
    def __init__(self, path):
        self.path = path
        self.name = None
        self.reference = None
        self.half_life = None     # (value, unc, unit)
        self.daughters = []       # (name, percent, mode)
        self.lines = []           # dicts
        self.threshold_note = None
        self.read()

    def read(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            rows = f.read().splitlines()
        section = None
        for row in rows:
            cells = [c.strip() for c in row.split(";")]
            key = cells[0]
            m = re.match(r"^-+ (\S+) -+$", row.strip())
            if m:
                section = m.group(1)
                continue
            if key == "Nuclide":
                self.name = cells[1]
            elif key == "Reference":
                self.reference = cells[1]
            elif key == "Intensity threshold":
                self.threshold_note = cells[1]
            elif key.startswith("Half-life (") and not key.startswith("Half-life (s)"):
                unit = key[len("Half-life ("):-1]
                self.half_life = (cells[1], cells[2], unit)
            elif key == "Half-life (s)" and self.half_life is None:
                self.half_life = (cells[1], cells[2], "s")
            elif key == "Daughter(s)":
                rest = cells[1:]
                for i in range(0, len(rest) - 2, 3):
                    mode = rest[i].strip("()").replace(" ", "")
                    d = DAUGHTER_IS.get((self.name, rest[i + 1]), rest[i + 1])
                    self.daughters.append((d, float(rest[i + 2]), mode))
            elif len(cells) >= 8 and re.match(r"^[0-9.]+(E[-+]?[0-9]+)?$", key):
                if section is not None and section != self.name:
                    continue  # a chain table: only the nuclide's own emissions
                kind = cells[4]
                if not (kind == "g" or kind == "g511" or kind.startswith("XK")):
                    continue
                self.lines.append({
                    "e": cells[0], "de": cells[1], "p": cells[2], "dp": cells[3], "kind": kind,
                    "origin": cells[5], "start": cells[6], "end": cells[7]})


def find_table(name, dirs):
    for d in dirs:
        for candidate in (f"{name}.lara.txt", f"{name}_@00.lara.txt"):
            p = os.path.join(d, candidate)
            if os.path.exists(p):
                return Table(p)
    return None


def fraction_reaching(head, target, tables, dirs, depth=0):
    """Fraction of `head`'s decays that lead to `target`, over every path."""
    if head == target:
        return 1.0
    if depth > 30:
        return 0.0
    t = tables.get(head)
    if t is None:
        t = find_table(head, dirs)
        tables[head] = t
    if t is None:
        return 0.0
    total = 0.0
    for d, percent, _ in t.daughters:
        total += percent / 100.0 * fraction_reaching(d, target, tables, dirs, depth + 1)
    return total


def fmt_energy(e):
    return e


def kind_word(kind):
    if kind == "g511":
        return "a"
    if kind.startswith("X"):
        return "x"
    return "g"


def level(text):
    text = text.strip()
    return text if re.match(r"^[0-9]+$", text) else None


def selected_lines(t):
    out = []
    gammas = [l for l in t.lines if kind_word(l["kind"]) != "x"]
    for l in gammas:
        p = num(l["p"])
        if p is None:
            continue
        if p >= THRESHOLD_PERCENT:
            out.append(l)
    if not any(kind_word(l["kind"]) == "g" for l in out) and t.name in KEEP_STRONGEST:
        strongest = max((l for l in gammas if num(l["p"]) is not None and kind_word(l["kind"]) == "g"),
                        key=lambda l: num(l["p"]), default=None)
        if strongest is not None:
            out.append(strongest)
    out.sort(key=lambda l: num(l["e"]))
    # Two lines of one nuclide within 0.01 keV are one peak to a detector (and
    # the reader takes a line that close as the same line): write their sum.
    merged = []
    for l in out:
        if merged and abs(num(merged[-1]["e"]) - num(l["e"])) <= 0.01:
            a = merged[-1]
            pa, pb = num(a["p"]), num(l["p"])
            da, db = num(a["dp"]) or 0.0, num(l["dp"]) or 0.0
            a = dict(a)
            a["p"] = f"{pa + pb:.6g}"
            a["dp"] = f"{math.hypot(da, db):.2g}"
            a["start"] = a["end"] = ""
            merged[-1] = a
        else:
            merged.append(l)
    return merged


def line_text(l):
    de = l["de"] if l["de"] else "0"
    dp = l["dp"] if l["dp"] else "0"
    words = [f"{l['e']:<10}", f"{de:<8}", f"{l['p']:<10}", f"{dp:<9}", kind_word(l["kind"])]
    s, e = level(l["start"]), level(l["end"])
    if kind_word(l["kind"]) == "g" and s is not None and e is not None and l["origin"]:
        words += [l["origin"], s, e]
    return "  " + " ".join(words).rstrip()


def half_life_words(t):
    value, unc, unit = t.half_life
    u, factor = UNITS[unit]
    v = float(value) * factor
    d = float(unc) * factor if unc else 0.0
    if factor == 1:
        return f"{value} {unc or '0'} {u}"
    return f"{v:.6g} {d:.2g} {u}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lara", required=True)
    ap.add_argument("--older")
    a = ap.parse_args()
    dirs = [a.lara] + ([a.older] if a.older else [])
    tables = {}
    missing = []
    out = []
    w = out.append
    w("# gammaeval nuclide library")
    w("#")
    w("# Written by data/tools/lara_to_library.py; do not edit by hand, run it again.")
    w("# Source: DDEP (Decay Data Evaluation Project) recommended data, as published by")
    w("# LNE-LNHB (CEA) in its Nucleide-Lara tables; where DDEP has no evaluation the")
    w("# tables give the ENSDF one (Nuclear Data Sheets, 'NDS ...'). Every nuclide names")
    w("# its evaluation (laboratory and year) on its 'evaluation' line. Tables read from")
    w("# the copy in the roentgen package (Apache-2.0), roentgen/data/lara at commit")
    w("# cb3c8f5, and for Th-230, Th-227, I-132 and Ru-103 at commit 72bff76.")
    w(f"# Lines: every gamma line of at least {THRESHOLD_PERCENT} % per decay (U-238 and Th-232, with")
    w("# none, keep their strongest; other nuclides with none are listed with their")
    w("# decay data only). K X-rays are listed once per element (Pb-KX, Bi-KX, Ba-KX")
    w("# at the end), not with each nuclide.")
    w("#")
    w("# Layout (blank lines and text after '#' are ignored):")
    w("#   source TEXT                      the evaluated source and its version")
    w("#   nuclide NAME T dT UNIT [from PARENT BRANCHING]")
    w("#       UNIT is s, m (minutes), h, d or y; T = 0 marks an entry that is no")
    w("#       nuclide (annihilation, fluorescence X-rays): its lines are recognised")
    w("#       but it is never reported as a nuclide.")
    w("#       PARENT is the nuclide whose activity the lines measure in equilibrium,")
    w("#       BRANCHING the fraction of the parent's decays that lead to this one.")
    w("#   evaluation TEXT                  where this nuclide's values come from")
    w("#   daughter NAME PERCENT [MODE]     a decay branch of this nuclide")
    w("#   E dE P dP [g|x|a [NUCLEUS FROM TO]]")
    w("#       one line of the nuclide above it: energy and uncertainty in keV,")
    w("#       emission probability and uncertainty in percent per decay of this")
    w("#       nuclide, kind: g gamma (default), x X-ray, a annihilation; NUCLEUS")
    w("#       the nucleus whose levels FROM and TO (numbered from its ground state,")
    w("#       0) the gamma ray connects, which tells the lines in cascade.")
    w("#       An uncertainty of 0 means the source gives none.")
    w("# A user file in the same layout adds nuclides and lines; a nuclide named again")
    w("# takes the new header, a line within 0.01 keV of an existing one replaces it,")
    w("# and a line with probability 0 removes it.")
    w("")
    w("source DDEP recommended data (LNE-LNHB Nucleide-Lara tables; ENSDF where DDEP has none), "
      "library 2026-12")
    for heading, names in GROUPS:
        w("")
        w(f"# ---- {heading} " + "-" * max(4, 70 - len(heading)))
        for name in names:
            t = find_table(name, dirs)
            if t is None or t.half_life is None:
                missing.append(name)
                continue
            tables[name] = t
            header = f"nuclide {name} {half_life_words(t)}"
            parent = MEASURES.get(name)
            if parent:
                b = fraction_reaching(parent, name, tables, dirs)
                header += f" from {parent} {b:.6g}"
            w("")
            w(header)
            note = f"  evaluation {t.reference}"
            if t.threshold_note:
                note += f" (table lists lines above {t.threshold_note} only)"
            w(note)
            for d, percent, mode in t.daughters:
                w(f"  daughter {d} {percent:g} {mode}")
            for l in selected_lines(t):
                w(line_text(l))
    w("")
    w("# ---- Not nuclides: recognised so that they are not reported as one --------")
    w("")
    w("nuclide Annihilation 0 0 s")
    w("  evaluation positron annihilation, electron rest energy")
    w("  511 0 100 0 a")
    w("")
    w("# Fluorescence K X-rays (of shielding, of the sample): intensities relative to")
    w("# all K X-ray photons of the element (percent), from the K X-rays of the named")
    w("# nuclide's table.")
    for name, table, element in FLUORESCENCE:
        t = find_table(table, dirs)
        ks = [l for l in t.lines if l["kind"].startswith("XK") and l["origin"].startswith(element)]
        total = sum(num(l["p"]) for l in ks)
        w("")
        w(f"nuclide {name} 0 0 s")
        w(f"  evaluation {element} K X-rays of the {table} table, {t.reference}")
        for l in ks:
            p = num(l["p"]) / total * 100
            dp = (num(l["dp"]) or 0) / total * 100
            w(f"  {l['e']:<10} 0        {p:<10.4g} {dp:<9.2g} x")
    sys.stdout.write("\n".join(out) + "\n")
    if missing:
        sys.stderr.write("not in the tables: " + ", ".join(missing) + "\n")


if __name__ == "__main__":
    main()
