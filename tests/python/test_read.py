"""Reading spectrum files: the same counts as the command-line tool, errors
as exceptions naming the file and line."""

import os
import pathlib

import numpy as np
import pytest

import gammaeval as ge

REAL = sorted((pathlib.Path(__file__).resolve().parents[1] / "data" / "real").glob("*.mca"))


@pytest.mark.parametrize("path", REAL, ids=[p.name for p in REAL])
def test_real_spectra_read_the_same_counts_as_the_command_line_tool(path, cli):
    code, out, err = cli("read", path, "--counts")
    assert code == 0, err
    s = ge.read(path)
    assert s.format == out["filetip"] == "mca"
    assert s.counts.dtype == np.int32
    np.testing.assert_array_equal(s.counts, out["counts"])
    assert s.channel_count == out["chancount"]


def write(tmp_path, name, text):
    p = tmp_path / name
    p.write_bytes(text.encode())
    return p


TABLE = "<<PMCA SPECTRUM>>\n<<DATA>>\nChannel\tEnergy\tA\tB\n1\t0.5\t3\t4\n2\t1.0\t5\t6\n3\t1.5\t7\t8\n<<END>>\n"


@pytest.mark.parametrize(
    "name, text, kwargs, counts, fmt",
    [
        ("a.spm", "3\n1, 2 3\n", {}, [1, 2, 3], "spm"),
        ("A.SPM", "2\n-4\n5\n", {}, [-4, 5], "spm"),
        ("no_extension", "2\n7\n8\n", {"format": "spm"}, [7, 8], "spm"),
        ("scan.xds", "3\n1\n2\n3\n10.5\n0.25\n", {}, [1, 2, 3], "xds"),
        ("table.mca", TABLE, {}, [3, 5, 7], "mca"),
        ("table.mca", TABLE, {"spectrum": 1}, [4, 6, 8], "mca"),
        # The content tells a PMCA file whatever its name or the format asked.
        ("table.spm", TABLE, {"format": "xds"}, [3, 5, 7], "mca"),
    ],
)
def test_small_files_of_each_format(tmp_path, name, text, kwargs, counts, fmt):
    s = ge.read(write(tmp_path, name, text), **kwargs)
    assert list(s.counts) == counts
    assert s.format == fmt


def test_an_angle_scan_keeps_its_axis(tmp_path):
    s = ge.read(write(tmp_path, "scan.xds", "2\n1\n2\n10.5\n0.25\n"))
    assert s.scan_axis == (10.5, 0.25)


def test_paths_may_be_str_bytes_or_pathlib_and_hold_any_character(tmp_path):
    p = write(tmp_path, "mérés 1.spm", "1\n42\n")
    for given in (p, str(p), os.fsencode(p)):
        assert list(ge.read(given).counts) == [42]


@pytest.mark.parametrize(
    "name, text, kwargs, error, message",
    [
        ("missing.spm", None, {}, FileNotFoundError, r"cannot open the file: it does not exist"),
        ("short.spm", "3\n1\n2\n", {}, ValueError, r"short\.spm: file ends after 2 of 3 counts"),
        ("word.spm", "3\n1\nx\n", {}, ValueError, r"word\.spm: line 3: count \"x\" is not a number"),
        ("huge.spm", "30001\n", {}, ValueError, r"huge\.spm: line 1: channel count \"30001\" is not between 1 and 30000"),
        ("notes.dat", "hello\n", {}, ValueError, r"notes\.dat: nem ismert fajltípus \(not a spectrum file"),
        ("notes.txt", "hello\n", {}, ValueError, r"notes\.txt: file holds no rows of counts"),
        ("table.mca", TABLE, {"spectrum": 2}, ValueError, r"table\.mca: line 3: spectrum number \"3\""),
        ("a.spm", "1\n1\n", {"spectrum": -1}, ValueError, r"spectrum must be 0 or more, not -1"),
        ("a.spm", "1\n1\n", {"format": "wav"}, ValueError, r"unknown format \"wav\""),
    ],
)
def test_files_that_cannot_be_read_raise_with_the_file_and_line(tmp_path, name, text, kwargs, error, message):
    path = tmp_path / name if text is None else write(tmp_path, name, text)
    with pytest.raises(error, match=message) as caught:
        ge.read(path, **kwargs)
    if isinstance(caught.value, OSError):
        assert caught.value.filename == str(path)


def test_a_folder_is_no_file(tmp_path):
    with pytest.raises(IsADirectoryError, match="not a regular file"):
        ge.read(tmp_path)


def test_a_name_with_a_zero_byte_is_refused_before_anything_is_opened(tmp_path):
    write(tmp_path, "a.spm", "1\n1\n")
    with pytest.raises(ValueError, match="zero byte"):
        ge.read(str(tmp_path / "a.spm") + "\0.txt")


def test_undecodable_bytes_in_a_message_do_not_raise_a_decoding_error(tmp_path):
    p = tmp_path / "bad.spm"
    p.write_bytes(b"2\n1\n\xff\xfe\n")
    with pytest.raises(ValueError, match=r"bad\.spm: line 3: count"):
        ge.read(p)


FORMATS = pathlib.Path(__file__).resolve().parents[1] / "data" / "formats"


@pytest.mark.parametrize("stem", ["halfmoonbay", "mendocino", "alcatraz"])
def test_one_spectrum_in_every_format_reads_the_same(stem):
    # The CNF sample holds the same counts one channel earlier, with its
    # calibration offset one channel further: its energies agree, its
    # channel numbers do not, so it is left out here.
    files = sorted(p for p in FORMATS.glob(stem + ".*") if p.suffix != ".cnf")
    assert len(files) >= 4
    spectra = {p.suffix[1:]: ge.read(p) for p in files}
    for name, s in spectra.items():
        assert s.format == name
        np.testing.assert_array_equal(s.counts, spectra["spe"].counts, err_msg=name)
    timed = [s for s in spectra.values() if s.live_time is not None]
    assert len({round(s.live_time, 2) for s in timed}) == 1


def test_a_pmca_file_gives_its_header_times_calibration_and_start():
    s = ge.read(FORMATS.parent / "real" / "sdd_minix_xray_px5_2048ch_cal_roi.mca")
    assert s.live_time == pytest.approx(8994.994673)
    assert s.real_time == pytest.approx(9252.206)
    assert s.start_time.year == 2024
    assert len(s.calibration) >= 2 and s.calibration[1] > 0
    assert s.regions and all(1 <= r.first <= r.last <= 2048 for r in s.regions)
