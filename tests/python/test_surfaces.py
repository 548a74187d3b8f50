"""The Python module against hostile surroundings and hostile numbers: read
and write go through the engine's one read path and the file-system port's
replace (no link followed, no FIFO waited on or replaced, the mode kept,
concurrent writers never mixed), and numbers that cannot be results are
refused instead of coming back empty."""

import datetime
import math
import os
import stat
import threading

import numpy as np
import pytest

import gammaeval as ge

START = datetime.datetime(2024, 3, 1, 12, 0, 0)
LIVE = 3600.0


def spectrum(fill=7, channels=64):
    return ge.Spectrum.from_counts(np.full(channels, fill, dtype=np.int32), live_time=100.0, real_time=101.0)


def test_write_follows_no_link_planted_at_any_name_beside_it(tmp_path):
    victim = tmp_path / "victim"
    victim.write_text("keep me")
    for name in (".out.spe.partial", "out.spe.new", ".out.spe.new", "out.spe.tmp"):
        os.symlink(victim, tmp_path / name)
    ge.write(spectrum(), tmp_path / "out.spe")
    assert victim.read_text() == "keep me"
    assert not (tmp_path / "out.spe").is_symlink()
    assert ge.read(tmp_path / "out.spe").counts[0] == 7


@pytest.mark.parametrize("kind", ["fifo", "link", "folder"])
def test_write_never_replaces_what_is_no_regular_file(tmp_path, kind):
    target = tmp_path / "out.spe"
    victim = tmp_path / "victim"
    victim.write_text("keep me")
    if kind == "fifo":
        os.mkfifo(target)
    elif kind == "link":
        os.symlink(victim, target)
    else:
        target.mkdir()
    with pytest.raises(OSError):
        ge.write(spectrum(), target)
    assert {"fifo": stat.S_ISFIFO, "link": stat.S_ISLNK, "folder": stat.S_ISDIR}[kind](os.lstat(target).st_mode)
    assert victim.read_text() == "keep me"
    assert not list(tmp_path.glob("*.new"))


def test_write_keeps_the_mode_of_the_file_it_replaces(tmp_path):
    target = tmp_path / "private.spe"
    target.write_text("old")
    os.chmod(target, 0o600)
    ge.write(spectrum(), target)
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600


def test_concurrent_writes_of_one_name_leave_one_whole_file(tmp_path):
    target = tmp_path / "shared.spe"
    errors, seen = [], set()

    def writer(fill):
        try:
            for _ in range(40):
                ge.write(spectrum(fill), target)
        except Exception as e:  # noqa: BLE001 - any failure is the fault shown
            errors.append(e)

    def reader(stop):
        while not stop.is_set():
            if target.exists():
                counts = ge.read(target).counts
                seen.add(len(set(counts.tolist())))

    stop = threading.Event()
    watching = threading.Thread(target=reader, args=(stop,))
    watching.start()
    threads = [threading.Thread(target=writer, args=(fill,)) for fill in (1, 2, 3, 4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    stop.set()
    watching.join()
    assert errors == []
    assert seen <= {1}, "a file read always holds one writer's counts"
    assert set(ge.read(target).counts.tolist()) < {1, 2, 3, 4}
    assert [p.name for p in tmp_path.iterdir()] == ["shared.spe"]


def test_read_of_a_fifo_or_a_link_to_a_device_raises_at_once(tmp_path):
    os.mkfifo(tmp_path / "pipe.spe")
    os.symlink("/dev/zero", tmp_path / "zero.spe")
    for name in ("pipe.spe", "zero.spe"):
        with pytest.raises(OSError, match="not a regular file"):
            ge.read(tmp_path / name)
    with pytest.raises(OSError, match="not a regular file"):
        ge.efficiency([(661.66, 100, 10)], tmp_path / "pipe.spe", live_time=LIVE, start=START)


def true_efficiency(e):
    return 0.05 * (e / 100.0) ** -0.8


EU152 = [(121.78, 0.2853), (244.70, 0.0755), (344.28, 0.2659), (778.90, 0.1293), (964.08, 0.1451),
         (1112.08, 0.1367), (1408.01, 0.2087)]


def peaks(lines, bq):
    out = []
    for e, p in lines:
        area = LIVE * bq * p * true_efficiency(e)
        out.append((e, area, math.sqrt(area)))
    return out


@pytest.fixture(scope="module")
def curve():
    return ge.efficiency(peaks(EU152, 5000.0), [("Eu-152", 5000.0, 25.0, START)], live_time=LIVE, start=START,
                         order=2)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"live_time": 1e-300}, r"the live time 1e-300 s is outside"),
        ({"live_time": 1e300}, r"the live time 1e\+300 s is outside"),
        ({"nuclides": ["Xx-999"]}, r"none of the nuclides asked for"),
        ({"match_tolerance": float("nan")}, r"match_tolerance nan keV is outside"),
        ({"mass_kg": 1e-300}, r"mass_kg 1e-300 kg is outside"),
        ({"reference_time": datetime.datetime(2024, 6, 1)}, r"the reference date is after the start of the count \(2024-06-01 > 2024-03-01\)"),
        ({"start": datetime.datetime(1850, 1, 1)}, r"start 1850-01-01 is before 1900"),
        ({"start": datetime.datetime(2999, 1, 1)}, r"start 2999-01-01 is in the future"),
        ({"background": [(661.66, 1, 1)], "background_live_time": 1e-300}, r"background_live_time"),
    ],
)
def test_activities_that_cannot_be_results_are_refused(curve, kwargs, message):
    args = dict(live_time=LIVE, start=START)
    args.update(kwargs)
    with pytest.raises(ValueError, match="activity refused: " + message):
        ge.activity(peaks([(661.66, 0.851)], 40.0), curve, **args)


@pytest.mark.parametrize(
    "date, message",
    [
        (datetime.datetime(2024, 6, 1), r"Eu-152's reference date is after the start of the count \(2024-06-01 > 2024-03-01\)"),
        (datetime.datetime(1899, 1, 1), r"Eu-152's reference date 1899-01-01 is before 1900"),
    ],
)
def test_certificates_with_impossible_dates_give_no_curve(date, message):
    with pytest.raises(ValueError, match="efficiency refused: " + message):
        ge.efficiency(peaks(EU152, 5000.0), [("Eu-152", 5000.0, 25.0, date)], live_time=LIVE, start=START, order=2)


def test_limits_refuse_a_counting_time_beyond_its_bounds():
    with pytest.raises(ValueError, match="live_time 1e-300 s is outside"):
        ge.limits(gross=100, live_time=1e-300, continuum=50, width_ratio=2.0)
