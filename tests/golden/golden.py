#!/usr/bin/env python3
"""Golden outputs of gammaeval-cli: region fits, line calibrations and batch
result files, made once by a build whose numbers were checked against an
independent reference (see README.md), and compared with today's build so
that no change moves a digit unnoticed.

    golden.py make  --cli BUILD/src/gammaeval-cli --out tests/golden/expected
    golden.py check --cli BUILD/src/gammaeval-cli [--work DIR]

`make` writes the synthetic spectra (with the given build's `synth`), picks
the fit regions from the spectra's own peaks, runs every case and stores the
outputs. `check` writes the synthetic spectra again with the build under test
(their checksums must match: the inputs are the same), runs the stored cases
and compares:
  * batch result files (fitres.txt, fres_exc.txt) byte for byte, after the
    run folder is replaced by "<dir>/" (the only part that varies);
  * JSON printed by the commands value for value, every key the stored output
    has (keys a later build adds are not compared), numbers bit for bit.
The exit code of every case must match too.
"""
import argparse
import hashlib
import json
import math
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
DIR_MARK = "<dir>/"

# Known calibration of the synthetic detector (engine/synthetic): aa, bb, cc
# and the width line in keV.
SYNTH_CALIB = "0.3363,1.2,2e-9"
SYNTH_WIDTH = "0.00045,0.55"

# Real spectra: the measured PMCA files of tests/data/real and the germanium
# spectra of tests/data/formats written as spm (inputs/, see spe_to_spm.py).
# calib: the file's own calibration as the program's aa, bb, cc (program
# channel c is the SPE channel c - 1); width: a plausible width line.
REAL = [
    ("data/real/gamma_eu152_8191ch_hwsetup.mca", None, None),
    ("data/real/gamma_background_8191ch_hwsetup.mca", None, None),
    ("data/real/gamma_background_k40_256ch_commadecimal.mca", None, None),
    ("data/real/gamma_k40source_256ch_commadecimal.mca", None, None),
    ("data/real/sdd_minix_xray_px5_2048ch_cal_roi.mca", None, None),
    ("golden/inputs/mendocino.spm", "0.37844,-0.37844,0", "0.0002,0.45"),
    ("golden/inputs/halfmoonbay.spm", "0.718993,-0.928993,0", "0.0002,0.5"),
    ("golden/inputs/cave_pottery.spm", "0.182803901373226,-0.217890900686613,-6.86613e-10", "0.0002,0.4"),
]

# Line calibrations whose result is right (the fitted windows hold the lines
# they name): file, mode, csatfaktor.
CALIBRATIONS = [
    ("{W}/example/minta1.spm", m, "2.048") for m in ("1", "2", "3", "thkecal", "uecal", "csakuran")
] + [
    ("{W}/example/hatter.spm", m, "2.048") for m in ("1", "3")
] + [
    ("{W}/large/minta%03d.spm" % i, m, "2.048") for i in (1, 2, 3) for m in ("1", "3", "uecal")
] + [
    ("{R}/tests/golden/inputs/mendocino.spm", m, "1.8") for m in ("1", "2", "3", "thkecal", "uecal")
]

# Batch series: folder under the work folder, ana file, extra options.
BATCHES = [
    ("example", "pelda.ana", []),
    ("example_stop", "pelda.ana", ["--stop-after", "13"]),
    ("large", "pelda.ana", []),
    ("large_pmca", "pelda.ana", []),
    ("small", "pelda.ana", []),
    ("real", "real.ana", []),
]

REAL_ANA = """Golden batch over measured germanium spectra (tests/data/formats, written as spm)
calibrations from the files (mode 0) and from the Th, K and U lines (modes 1, 2, 3)
live times from the files, masses made up
vonal, 6, 0, 16384
351.93, 0.05, 0.356
609.32, 0.04, 0.4549
911.2, 0.03, 0.258
1460.8, 0.02, 0.1066
1764.49, 0.015, 0.153
2614.53, 0.011, 0.359
kalabc, 0.182803901373226, -0.217890900686613, -6.86613e-10
hatter, cave_background.spm, 0, 437817
ter, cave_pottery.spm, 0, 16543, 1000
kalabc, 0.37844, -0.37844, 0
ter, mendocino.spm, 0, 595642, 2000
erosit, 7200
ter, mendocino.spm, 1, 595642, 2000
ter, mendocino.spm, 2, 595642, 2000
ter, mendocino.spm, 3, 595642, 2000
"""


def run(cli, args, cwd=None):
    p = subprocess.run([str(cli)] + args, capture_output=True, cwd=cwd)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def expand(arg, work):
    return arg.replace("{W}", str(work)).replace("{R}", str(REPO))


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


# ---------------------------------------------------------------- inputs

def spm_to_pmca(text):
    lines = text.split("\n")
    n = int(lines[0])
    counts = lines[1:1 + n]
    return ("<<PMCA SPECTRUM>>\r\nTAG - golden\r\nLIVE_TIME - 1000\r\n<<DATA>>\r\n" +
            "".join(c + "\r\n" for c in counts) + "<<END>>\r\n")


def make_inputs(cli, work):
    """Synthetic spectra and the batch folders; returns the checksums of
    every file made, by path relative to the work folder."""
    steps = [
        (["synth", str(work / "example")]),
        (["synth", str(work / "large"), "--samples", "100", "--lines", "10", "--seed", "7"]),
        (["synth", str(work / "small"), "--samples", "6", "--lines", "3", "--seed", "3", "--noiseless"]),
    ]
    for args in steps:
        rc, _ = run(cli, args)
        if rc != 0:
            raise SystemExit("synth failed: " + " ".join(args))
    # The same batch with every fit shown, so that the stop question is asked.
    shutil.copytree(work / "example", work / "example_stop")
    ana = work / "example_stop" / "pelda.ana"
    ana.write_text(ana.read_text().replace("vonal, 7, 0, 8192", "vonal, 7, 1, 8192"))
    pmca = work / "large_pmca"
    pmca.mkdir()
    for f in sorted((work / "large").iterdir()):
        if f.suffix == ".spm":
            (pmca / (f.stem + ".mca")).write_bytes(spm_to_pmca(f.read_text()).encode())
        elif f.suffix == ".ana":
            (pmca / f.name).write_text(f.read_text().replace(".spm", ".mca"))
    real = work / "real"
    real.mkdir()
    for name in ("cave_background", "cave_pottery", "mendocino"):
        shutil.copy(HERE / "inputs" / (name + ".spm"), real / (name + ".spm"))
    (real / "real.ana").write_text(REAL_ANA)
    sums = {}
    for f in sorted(work.rglob("*")):
        if f.is_file():
            sums[str(f.relative_to(work))] = sha256(f)
    return sums


# ---------------------------------------------------------------- cases

def counts_of(cli, path):
    rc, out = run(cli, ["read", path, "--counts"])
    if rc != 0:
        return []
    return json.loads(out)["counts"]


def peaks(counts, most=12):
    """Channels (1-based) of the clearest local maxima, lowest first."""
    n = len(counts)
    h = max(3, n // 800)
    smooth = [sum(counts[max(0, i - 2):i + 3]) / len(counts[max(0, i - 2):i + 3]) for i in range(n)]
    found = []
    for i in range(8, n - 8):
        lo, hi = max(0, i - h), min(n, i + h + 1)
        if smooth[i] < max(smooth[lo:hi]) or smooth[i] <= 0:
            continue
        base = min(smooth[max(0, i - 4 * h):min(n, i + 4 * h + 1)])
        signif = (smooth[i] - base) / math.sqrt(base + 1)
        if signif > 4:
            found.append((signif, i + 1))
    found.sort(reverse=True)
    chosen = []
    for _, c in found:
        if all(abs(c - o) > 2 * h for o in chosen):
            chosen.append(c)
        if len(chosen) == most:
            break
    return sorted(chosen)


def fit_cases(cli, work):
    """Argument lists of every fit, grouped by spectrum label."""
    groups = {}
    for rel, calib, width in REAL:
        path = "{R}/tests/" + rel
        n_counts = counts_of(cli, expand(path, work))
        n = len(n_counts)
        w1 = max(4, n // 400)
        cases = []
        for c in peaks(n_counts):
            for w in (w1, 2 * w1):
                lo, hi = max(1, c - w), min(n, c + w)
                for t in ("3", "2"):
                    cases.append(["fit", path, "--lo", str(lo), "--hi", str(hi), "--type", t])
                if calib:
                    cases.append(["fit", path, "--lo", str(lo), "--hi", str(hi), "--type", "1",
                                  "--calib", calib, "--width", width])
        # Windows at fixed places: continuum, shoulders, peaks cut in two; the
        # solver's other end states.
        for k in range(1, 11):
            c = n * k // 11
            for t in ("3", "2"):
                cases.append(["fit", path, "--lo", str(max(1, c - w1)), "--hi", str(min(n, c + w1)), "--type", t])
        if calib:
            for e in ("238.63", "351.93", "583.19", "609.32", "911.2", "1460.8", "1764.49", "2614.53"):
                cases.append(["fit", path, "--energy", e, "--calib", calib, "--width", width])
        groups[Path(rel).stem] = cases
    energies = ("351.93", "609.32", "661.66", "911.2", "1460.8", "1764.49", "2614.53")
    for spectrum in ("example/hatter.spm", "example/minta1.spm", "example/minta3.spm",
                     "large/minta1.spm", "large/minta50.spm", "small/minta1.spm"):
        path = "{W}/" + spectrum
        counts = counts_of(cli, expand(path, work))
        cases = []
        for c in peaks(counts, most=10):
            for t in ("3", "2", "1", "0"):
                cases.append(["fit", path, "--lo", str(c - 15), "--hi", str(c + 15), "--type", t,
                              "--calib", SYNTH_CALIB, "--width", SYNTH_WIDTH])
        for e in energies:
            cases.append(["fit", path, "--energy", e, "--calib", SYNTH_CALIB, "--width", SYNTH_WIDTH])
        groups["synth_" + spectrum.replace("/", "_").replace(".spm", "")] = cases
    return groups


# ---------------------------------------------------------------- running

def mask(text, work):
    return text.replace(str(work) + "/", DIR_MARK)


def run_case(cli, args, work):
    rc, out = run(cli, [expand(a, work) for a in args])
    return {"args": args, "exit": rc, "out": mask(out, work)}


def run_all(cli, work, out, groups, calibrations):
    (out / "fit").mkdir(parents=True, exist_ok=True)
    for label, cases in groups.items():
        with open(out / "fit" / (label + ".jsonl"), "w") as f:
            for args in cases:
                f.write(json.dumps(run_case(cli, args, work), ensure_ascii=False) + "\n")
    with open(out / "calibrate.jsonl", "w") as f:
        for args in calibrations:
            f.write(json.dumps(run_case(cli, args, work), ensure_ascii=False) + "\n")
    for folder, ana, extra in BATCHES:
        rc, summary = run(cli, ["batch", str(work / folder / ana)] + extra)
        dest = out / "batch" / folder
        dest.mkdir(parents=True, exist_ok=True)
        for name in ("fitres.txt", "fres_exc.txt"):
            src = work / folder / name
            data = src.read_bytes() if src.exists() else b""
            (dest / name).write_bytes(data.replace(str(work).encode() + b"/", DIR_MARK.encode()))
        (dest / "summary.json").write_text(
            json.dumps({"exit": rc, "out": mask(summary, work)}, ensure_ascii=False) + "\n")


def calibration_args():
    return [["calibrate", f, "--mode", m, "--csatfaktor", k] for f, m, k in CALIBRATIONS]


def make(cli, out):
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        sums = make_inputs(cli, work)
        groups = fit_cases(cli, work)
        if out.exists():
            shutil.rmtree(out)
        out.mkdir(parents=True)
        (out / "inputs.json").write_text(json.dumps(sums, indent=1, sort_keys=True) + "\n")
        run_all(cli, work, out, groups, calibration_args())
    total = sum(len(c) for c in groups.values())
    print(f"{total} fits, {len(CALIBRATIONS)} calibrations, {len(BATCHES)} batch series in {out}")


# ---------------------------------------------------------------- comparing

def same_value(want, got, where, problems):
    if isinstance(want, dict):
        if not isinstance(got, dict):
            problems.append(f"{where}: {json.dumps(got)[:200]} is no object")
            return
        for k, v in want.items():
            if k not in got:
                problems.append(f"{where}.{k}: missing")
            else:
                same_value(v, got[k], f"{where}.{k}", problems)
    elif isinstance(want, list):
        if not isinstance(got, list) or len(got) != len(want):
            problems.append(f"{where}: {json.dumps(got)[:200]} instead of {json.dumps(want)[:200]}")
            return
        for i, (w, g) in enumerate(zip(want, got)):
            same_value(w, g, f"{where}[{i}]", problems)
    elif isinstance(want, float) or isinstance(got, float):
        same = (isinstance(got, (int, float)) and not isinstance(got, bool) and want == got and
                math.copysign(1, want) == math.copysign(1, got))
        if not same:
            problems.append(f"{where}: {got!r} instead of {want!r}")
    elif want != got:
        problems.append(f"{where}: {got!r} instead of {want!r}")


def compare_run(want, got, label, problems):
    where = label + " " + " ".join(want["args"])
    if got["exit"] != want["exit"]:
        problems.append(f"{where}: exit {got['exit']} instead of {want['exit']}")
    if not want["out"].strip():
        if got["out"].strip():
            problems.append(f"{where}: printed {got['out'][:200]!r} instead of nothing")
        return
    try:
        got_json = json.loads(got["out"])
    except ValueError:
        problems.append(f"{where}: output is no JSON: {got['out'][:200]!r}")
        return
    same_value(json.loads(want["out"]), got_json, where, problems)


# Rows that later builds write differently on purpose, and nothing else: a
# line whose fit ran without a result (status 3 or 5, net area 0 by rule)
# keeps its row and gains the reason and NO_RESULT at its end, and its two
# cells in fres_exc.txt are left blank instead of "0.000"; a sample line whose
# background fit gave no result says so at the end of its row.
NO_RESULT = " (nincs eredmény)"
ROW_NOTES = ("  (no background subtracted: the background's fit of this line gave no result)",)


def row_mended(want, got):
    """True when result row `got` is `want` with a note a later build adds."""
    if not got.startswith(want) or got == want:
        return False
    tail = got[len(want):]
    return tail in ROW_NOTES or (tail.startswith("  ") and tail.endswith(NO_RESULT) and "\n" not in tail)


def no_result_lines(fitres_lines):
    """(block number, line number) of every row marked as no result."""
    marked, block = set(), -1
    for row in fitres_lines[1:]:
        if row.startswith(DIR_MARK):
            block += 1
        elif row.endswith(NO_RESULT):
            marked.add((block, int(row.split()[0])))
    return marked


def first_difference(want, got):
    for i in range(max(len(want), len(got))):
        w = want[i] if i < len(want) else "(end)"
        g = got[i] if i < len(got) else "(end)"
        if w != g:
            return i, w, g
    return None


def compare_fitres(want, got, where, problems):
    wl, gl = want.split("\n"), got.split("\n")
    for i in range(max(len(wl), len(gl))):
        w = wl[i] if i < len(wl) else "(end)"
        g = gl[i] if i < len(gl) else "(end)"
        if w != g and not row_mended(w, g):
            problems.append(f"{where} line {i + 1}: {g!r} instead of {w!r}")
            return


def compare_fres(want, got, marked, where, problems):
    wl, gl = want.split("\n"), got.split("\n")
    ok = len(wl) == len(gl)
    for row, (w, g) in enumerate(zip(wl, gl)):
        if not ok or w == g:
            continue
        wc, gc = w.split("; "), g.split("; ")
        # cells: name, then two per line
        ok = len(wc) == len(gc) and wc[0] == gc[0] and all(
            a == b or (b == "" and (row - 1, (k + 1) // 2) in marked)
            for k, (a, b) in enumerate(zip(wc[1:], gc[1:]), start=1))
    if not ok:
        i, w, g = first_difference(wl, gl)
        problems.append(f"{where} line {i + 1}: {g!r} instead of {w!r}")


def compare_summary(want, got, where, problems):
    """The batch summary's numbers, every digit: spectra, kinds, lines and
    their values; a line that gives no result in a later build (with its
    reason) is compared no further."""
    if got["exit"] != want["exit"]:
        problems.append(f"{where}: exit {got['exit']} instead of {want['exit']}")
    w, g = json.loads(want["out"]), json.loads(got["out"])
    for k in ("ana_file", "spectra_evaluated", "spectra_skipped", "stopped", "fits_shown", "error"):
        same_value(w[k], g.get(k), f"{where}.{k}", problems)
    same_value(w["lines_fitted"] + w["lines_failed"], g.get("lines_fitted", 0) + g.get("lines_failed", 0),
               f"{where}.lines evaluated", problems)
    if len(w["spectra"]) != len(g.get("spectra", [])):
        problems.append(f"{where}: {len(g.get('spectra', []))} spectra instead of {len(w['spectra'])}")
        return
    for i, (ws, gs) in enumerate(zip(w["spectra"], g["spectra"])):
        at = f"{where}.spectra[{i}]"
        same_value(ws["file"], gs["file"], at + ".file", problems)
        same_value(ws["kind"], gs["kind"], at + ".kind", problems)
        if len(ws["lines"]) != len(gs["lines"]):
            problems.append(f"{at}: {len(gs['lines'])} lines instead of {len(ws['lines'])}")
            continue
        for j, (wl, gl) in enumerate(zip(ws["lines"], gs["lines"])):
            if wl["fitted"] and not gl["fitted"] and gl.get("reason"):
                continue
            same_value(wl, gl, f"{at}.lines[{j}]", problems)


def compare_batch(want_dir, got_dir, folder, problems):
    read = lambda d, n: (d / n).read_bytes().decode("utf-8", "surrogateescape")
    fitres_w, fitres_g = read(want_dir, "fitres.txt"), read(got_dir, "fitres.txt")
    compare_fitres(fitres_w, fitres_g, f"batch {folder}/fitres.txt", problems)
    compare_fres(read(want_dir, "fres_exc.txt"), read(got_dir, "fres_exc.txt"),
                 no_result_lines(fitres_g.split("\n")), f"batch {folder}/fres_exc.txt", problems)
    compare_summary(json.loads(read(want_dir, "summary.json")), json.loads(read(got_dir, "summary.json")),
                    f"batch {folder}", problems)
    return 3


def check(cli, expected, work):
    problems = []
    work.mkdir(parents=True, exist_ok=True)
    sums = make_inputs(cli, work)
    want_sums = json.loads((expected / "inputs.json").read_text())
    for name, digest in want_sums.items():
        if sums.get(name) != digest:
            problems.append(f"input {name}: not the file the golden outputs were made from")
    actual = work / "actual"
    groups = {}
    for f in sorted((expected / "fit").glob("*.jsonl")):
        groups[f.stem] = [json.loads(l)["args"] for l in f.read_text().splitlines()]
    calibrations = [json.loads(l)["args"] for l in (expected / "calibrate.jsonl").read_text().splitlines()]
    run_all(cli, work, actual, groups, calibrations)
    compared = 0
    for f in sorted((expected / "fit").glob("*.jsonl")) + [expected / "calibrate.jsonl"]:
        got_file = actual / f.relative_to(expected)
        for w, g in zip(f.read_text().splitlines(), got_file.read_text().splitlines()):
            compare_run(json.loads(w), json.loads(g), f.stem, problems)
            compared += 1
    for folder, _, _ in BATCHES:
        compared += compare_batch(expected / "batch" / folder, actual / "batch" / folder, folder, problems)
    for p in problems[:100000]:
        print(p)
    if len(problems) > 60:
        print(f"... and {len(problems) - 60} more")
    print(f"{compared} golden outputs compared, {len(problems)} differences")
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("action", choices=("make", "check"))
    ap.add_argument("--cli", required=True, type=Path)
    ap.add_argument("--out", type=Path, default=HERE / "expected")
    ap.add_argument("--expected", type=Path, default=HERE / "expected")
    ap.add_argument("--work", type=Path, help="folder for the check's spectra and outputs (kept)")
    a = ap.parse_args()
    if a.action == "make":
        make(a.cli.resolve(), a.out.resolve())
        return 0
    if a.work:
        if a.work.exists():
            shutil.rmtree(a.work)
        return check(a.cli.resolve(), a.expected.resolve(), a.work.resolve())
    with tempfile.TemporaryDirectory() as tmp:
        return check(a.cli.resolve(), a.expected.resolve(), Path(tmp))


if __name__ == "__main__":
    sys.exit(main())
