"""Where scripts/bootstrap installs and the Makefile runs: the chosen interpreter's own virtual
or conda environment, else the project's .venv made from that interpreter."""

import os
import pathlib
import shutil
import subprocess
import sys
import venv

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "python_environment.py"
# An interpreter of no environment: the one the running interpreter stems from.
BASE = pathlib.Path(sys.base_prefix, "bin", f"python{sys.version_info[0]}.{sys.version_info[1]}")
needs_base = pytest.mark.skipif(not BASE.is_file() or (BASE.parent.parent / "conda-meta").is_dir(),
                                reason="the running interpreter stems from no interpreter outside an environment")


@pytest.fixture
def project(tmp_path):
    """A project tree of its own, so that its .venv is the test's."""
    (tmp_path / "scripts").mkdir()
    shutil.copy(SCRIPT, tmp_path / "scripts")
    return tmp_path


def choose(python, project, *mode, chosen=None):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHON", "VIRTUAL_ENV", "CONDA_PREFIX")}
    if chosen is not None:
        env["PYTHON"] = chosen
    return subprocess.run([str(python), str(project / "scripts" / "python_environment.py"), *mode],
                          capture_output=True, text=True, env=env, timeout=120)


@pytest.mark.parametrize("mode", [(), ("--check",), ("--create",)])
def test_a_virtual_environment_is_used_as_it_is(project, mode):
    env = project / "env"
    venv.create(env, with_pip=False)
    result = choose(env / "bin" / "python", project, *mode)
    assert (result.returncode, result.stdout, result.stderr) == (0, f"{env / 'bin' / 'python'}\n", "")
    assert not (project / ".venv").exists()


@needs_base
@pytest.mark.parametrize("chosen, run", [
    (None, "scripts/bootstrap"),
    ("python3", "scripts/bootstrap"),
    ("/opt/my python/python3", "PYTHON='/opt/my python/python3' scripts/bootstrap"),
])
def test_without_an_environment_the_check_says_what_to_run(project, chosen, run):
    assert choose(BASE, project).stdout == f"{project / '.venv' / 'bin' / 'python'}\n"
    result = choose(BASE, project, "--check", chosen=chosen)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == (f"No Python environment has been set up for orvalis yet: run {run} "
                             f"(it makes {project / '.venv'} with {BASE}), or activate a virtual environment.\n")
    assert not (project / ".venv").exists()


@needs_base
def test_the_project_venv_is_made_from_the_chosen_interpreter_once(project):
    own = project / ".venv"
    python = own / "bin" / "python"
    # A .venv of another interpreter.
    python.parent.mkdir(parents=True)
    python.write_text("#!/bin/sh\necho other\n")
    python.chmod(0o755)
    result = choose(BASE, project, "--check")
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == f"{own} was not made with {BASE}: run scripts/bootstrap to make it again.\n"

    result = choose(BASE, project, "--create")
    assert (result.returncode, result.stdout) == (0, f"{python}\n")
    assert result.stderr == f"bootstrap: making the virtual environment {own} with {BASE}\n"
    made = subprocess.run([str(python), "-c", "import sys, pip; print(sys.prefix, sys.base_prefix)"],
                          capture_output=True, text=True, check=True).stdout
    assert made == f"{own} {sys.base_prefix}\n"

    made_at = [(p.stat().st_ino, p.stat().st_mtime_ns) for p in (own, own / "pyvenv.cfg")]
    for mode in (("--create",), ("--check",)):
        result = choose(BASE, project, *mode)
        assert (result.returncode, result.stdout, result.stderr) == (0, f"{python}\n", "")
    assert [(p.stat().st_ino, p.stat().st_mtime_ns) for p in (own, own / "pyvenv.cfg")] == made_at
