"""Counts from Python and spectra made in memory."""

import datetime

import numpy as np
import pytest

import gammaeval as ge


@pytest.mark.parametrize(
    "given",
    [
        pytest.param([0, 5, 2147483647, -2147483648], id="list"),
        pytest.param(np.array([0, 5, 2147483647, -2147483648], dtype=np.int64), id="int64"),
        pytest.param(np.array([0, 5, 2147483647, -2147483648], dtype=">i4"), id="big-endian"),
        pytest.param(np.array([0, 5, 2147483647, -2147483648], dtype=float), id="whole floats"),
        pytest.param(np.array([[0, 9], [5, 9], [2147483647, 9], [-2147483648, 9]], dtype=np.int32)[:, 0],
                     id="strided int32"),
        pytest.param(np.array([-2147483648, 2147483647, 5, 0], dtype=np.int32)[::-1], id="reversed view"),
    ],
)
def test_any_array_of_whole_numbers_becomes_int32_counts(given):
    got = ge.as_counts(given)
    assert got.dtype == np.int32
    assert got.flags.c_contiguous
    np.testing.assert_array_equal(got, [0, 5, 2147483647, -2147483648])


def test_unsigned_and_small_integer_types_are_taken():
    for dtype in (np.uint8, np.int8, np.uint16, np.int16, np.uint32, np.uint64, np.float32):
        np.testing.assert_array_equal(ge.as_counts(np.array([3, 0, 7], dtype=dtype)), [3, 0, 7])


@pytest.mark.parametrize(
    "given, error, message",
    [
        ([1, 2.5, 3], ValueError, r"counts\[1\] \(channel 2\) is 2.5: counts must be whole numbers"),
        ([1, 2, float("nan")], ValueError, r"counts\[2\] \(channel 3\) is nan: counts must be finite"),
        ([float("inf")], ValueError, r"counts\[0\] \(channel 1\) is inf: counts must be finite"),
        ([0, 2**31], ValueError, r"counts\[1\] \(channel 2\) is 2147483648: counts must be within 32 bits"),
        (np.array([2**63], dtype=np.uint64), ValueError, r"is 9223372036854775808: counts must be within"),
        ([0, -2.0**31 - 1], ValueError, r"counts\[1\] .* must be within 32 bits"),
        ([[1, 2], [3, 4]], ValueError, r"counts must be one-dimensional, not of 2 dimensions"),
        (7, ValueError, r"counts must be one-dimensional, not of 0 dimensions"),
        (["1", "2"], TypeError, r"counts must be whole numbers, not an array of <U1"),
        ([True, False], TypeError, r"counts must be whole numbers, not an array of bool"),
        ([1 + 2j], TypeError, r"counts must be whole numbers, not an array of complex128"),
        ([object()], TypeError, r"not an array of object"),
        (None, TypeError, r"counts must be an array of whole numbers, not None"),
    ],
)
def test_counts_that_are_not_whole_32_bit_numbers_are_refused_naming_the_element(given, error, message):
    with pytest.raises(error, match=message):
        ge.as_counts(given)


def test_an_int32_array_is_copied_not_shared():
    source = np.arange(5, dtype=np.int32)
    spectrum = ge.Spectrum.from_counts(source)
    source[0] = 99
    assert spectrum.counts[0] == 0


def test_from_counts_keeps_what_it_is_given():
    start = datetime.datetime(2024, 5, 17, 9, 30, 0)
    s = ge.Spectrum.from_counts(
        [1, 2, 3], live_time=100, real_time=101.5, start_time=start, calibration=[0.5, 2],
        fwhm_calibration=[1.2], title="sample", detector="HPGe")
    assert s.counts.dtype == np.int32 and list(s.counts) == [1, 2, 3]
    assert (s.live_time, s.real_time, s.start_time) == (100.0, 101.5, start)
    assert s.calibration == (0.5, 2.0) and s.fwhm_calibration == (1.2,)
    assert (s.title, s.detector, s.format, s.warnings, s.regions) == ("sample", "HPGe", "", [], [])
    assert s.channel_count == 3


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(counts=[]), ValueError, r"counts must have 1 to 30000 channels, not 0"),
        (dict(counts=np.zeros(30001, dtype=np.int32)), ValueError, r"1 to 30000 channels, not 30001"),
        (dict(counts=[1], live_time=-1), ValueError, r"live_time must be a finite number of seconds >= 0"),
        (dict(counts=[1], real_time=float("nan")), ValueError, r"real_time must be a finite number"),
        (dict(counts=[1], calibration=[1.0]), ValueError, r"calibration needs at least 2 coefficients, not 1"),
        (dict(counts=[1], calibration=[0, float("inf")]), ValueError, r"calibration must hold finite numbers"),
        (dict(counts=[1], start_time="2024-05-17"), TypeError, r"start_time must be a datetime, not str"),
    ],
)
def test_from_counts_refuses_what_a_spectrum_cannot_hold(kwargs, error, message):
    with pytest.raises(error, match=message):
        ge.Spectrum.from_counts(**kwargs)


def test_energies_follow_the_calibration_of_the_index():
    # E = 1 + 2k + 0.5k^2 with k = channel - 1: channel 1 is 1 keV, channel 3 is 7 keV.
    s = ge.Spectrum.from_counts([0, 0, 0], calibration=(1, 2, 0.5))
    np.testing.assert_array_equal(s.energies(), [1.0, 3.5, 7.0])
    with pytest.raises(ValueError, match="no energy calibration"):
        ge.Spectrum.from_counts([0]).energies()
