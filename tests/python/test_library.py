"""The nuclide library from Python: a user file merged over the shipped one
for every later call, its located refusal, and the energy search."""

import gammaeval as ge
import pytest


@pytest.fixture(autouse=True)
def shipped_library_after():
    yield
    ge.use_library(None)


def test_shipped_library_names_its_source():
    assert "DDEP" in ge.library_source()


def test_search_finds_the_lines_near_an_energy_nearest_first():
    near = ge.library_search(351.93, 1.0)
    assert near[0]["nuclide"] == "Pb-214"
    assert any(m["nuclide"] == "Bi-211" for m in near)
    assert all(abs(m["distance_kev"]) <= 1.0 for m in near)
    with pytest.raises(ValueError):
        ge.library_search(-1.0)


def test_user_file_adds_a_nuclide_for_later_calls(tmp_path):
    f = tmp_path / "mine.txt"
    f.write_text("source lab 2026\nnuclide Xx-999 2 0.1 h\n  123.4 0.1 50 2 g\n", encoding="utf-8")
    source = ge.use_library(f)
    assert "lab 2026" in source and "DDEP" in source
    assert ge.library_search(123.4, 0.01)[0]["nuclide"] == "Xx-999"
    ge.use_library(None)
    assert ge.library_search(123.4, 0.01) == [] or all(m["nuclide"] != "Xx-999" for m in ge.library_search(123.4, 0.01))


def test_bad_user_file_is_refused_with_its_line_and_changes_nothing(tmp_path):
    good = tmp_path / "good.txt"
    good.write_text("source lab\nnuclide Xx-999 2 0.1 h\n  123.4 0.1 50 2 g\n", encoding="utf-8")
    ge.use_library(good)
    bad = tmp_path / "bad.txt"
    bad.write_text("source lab\nnuclide Yy-1 2 0.1 h\n  123.4 0.1 fifty 2 g\n", encoding="utf-8")
    with pytest.raises(ValueError, match=r"bad\.txt:3: bad emission probability 'fifty'"):
        ge.use_library(bad)
    assert "lab" in ge.library_source()
    assert ge.library_search(123.4, 0.01)[0]["nuclide"] == "Xx-999"
