"""Writing spectra: what each format holds comes back from read, and an
existing file is replaced only by a complete new one."""

import datetime

import numpy as np
import pytest

import gammaeval as ge


def sample():
    return ge.Spectrum.from_counts(
        np.array([0, 3, 17, 250, 1200, 240, 16, 2, 0, 1], dtype=np.int32),
        live_time=299.5, real_time=300.25, start_time=datetime.datetime(2023, 4, 5, 6, 7, 8),
        calibration=(1.5, 0.75), title="soil 12", detector="HPGe")


@pytest.mark.parametrize(
    "name, fmt, keeps",
    [
        ("a.n42", None, {"times", "start", "calibration", "title"}),
        ("a.xml", None, {"times", "start", "calibration", "title"}),
        ("a.spe", None, {"times", "start", "calibration", "title"}),
        ("a.csv", None, {"times", "start", "calibration", "title"}),
        ("a.spm", None, set()),
        ("spectrum.out", "spe", {"times", "start", "calibration", "title"}),
    ],
)
def test_what_a_format_holds_comes_back(tmp_path, name, fmt, keeps):
    s = sample()
    path = tmp_path / name
    ge.write(s, path, format=fmt)
    back = ge.read(path, format=fmt)
    np.testing.assert_array_equal(back.counts, s.counts)
    if "times" in keeps:
        assert (back.live_time, back.real_time) == (s.live_time, s.real_time)
    if "start" in keeps:
        assert back.start_time == s.start_time
    if "calibration" in keeps:
        np.testing.assert_allclose(back.calibration[:2], s.calibration, rtol=1e-12)
    if "title" in keeps:
        assert back.title == s.title
    assert not list(tmp_path.glob(".*partial")) and not list(tmp_path.glob("*.new"))


def test_a_spectrum_read_is_written_in_another_format(tmp_path, data):
    s = ge.read(data / "formats" / "halfmoonbay.chn")
    ge.write(s, tmp_path / "h.n42")
    back = ge.read(tmp_path / "h.n42")
    np.testing.assert_array_equal(back.counts, s.counts)
    assert back.live_time == s.live_time and back.start_time == s.start_time


@pytest.mark.parametrize(
    "name, kwargs, error, message",
    [
        ("a.wav", {}, ValueError, r"a\.wav: the file name's extension names no format written \(n42, spe, csv, spm\)"),
        ("a.spe", {"format": "chn"}, ValueError, r"cannot write format \"chn\"; formats written: n42, spe, csv, spm"),
        ("no/such/folder/a.spe", {}, FileNotFoundError, r""),
    ],
)
def test_a_write_that_cannot_be_made_raises_and_leaves_the_folder_as_it_was(tmp_path, name, kwargs, error, message):
    before = sorted(tmp_path.iterdir())
    with pytest.raises(error, match=message):
        ge.write(sample(), tmp_path / name, **kwargs)
    assert sorted(tmp_path.iterdir()) == before


def test_an_existing_file_is_kept_when_the_spectrum_cannot_be_written(tmp_path):
    path = tmp_path / "kept.spe"
    path.write_bytes(b"what was there")
    broken = sample()
    broken.counts = np.array([1.5, 2.0])
    with pytest.raises(ValueError, match=r"counts\[0\] \(channel 1\) is 1\.5"):
        ge.write(broken, path)
    assert path.read_bytes() == b"what was there"
    ge.write(sample(), path)
    assert ge.read(path).title == "soil 12"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.spe"]
