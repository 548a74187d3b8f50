"""The Python example runs as the README shows it."""

import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "python" / "fit_peak.py"


def run(tmp_path, *prefix):
    env = dict(os.environ, MPLCONFIGDIR=str(tmp_path))
    return subprocess.run([sys.executable, *prefix, str(EXAMPLE), "--plot", str(tmp_path / "fit.png")],
                          capture_output=True, text=True, env=env, check=False)


def test_the_example_fits_the_k40_peak_and_draws_it(tmp_path):
    done = run(tmp_path)
    assert done.returncode == 0, done.stderr
    assert "256 channels, format mca" in done.stdout
    assert "region 169..202 (grown from 175..195), settled after 5 iterations" in done.stdout
    assert "area 1431.1 ± 8.7, net area 1389.4 ± 70.2" in done.stdout
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "no plot" in done.stdout
    else:
        assert (tmp_path / "fit.png").stat().st_size > 1000


def test_without_matplotlib_the_plot_is_skipped(tmp_path):
    hide = "import sys, runpy; sys.modules['matplotlib'] = None; sys.argv = sys.argv[1:]; " \
           "runpy.run_path(sys.argv[0], run_name='__main__')"
    done = run(tmp_path, "-c", hide)
    assert done.returncode == 0, done.stderr
    assert "matplotlib is not installed: no plot" in done.stdout
    assert not (tmp_path / "fit.png").exists()
