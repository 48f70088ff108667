#!/usr/bin/env python3
"""Says which Python environment orvalis is installed into and run from. scripts/bootstrap and
the Makefile run it with the chosen interpreter ($PYTHON, else python3).

When that interpreter belongs to a virtual or conda environment, the environment is used as it
is. Otherwise the project keeps its own virtual environment in .venv, made from it: Debian's own
python3, for one, refuses installs into itself (PEP 668).

  python_environment.py           prints the environment's interpreter
  python_environment.py --check   the same, but fails with what to run when it is not set up
  python_environment.py --create  the same, after making .venv where it is missing or was made
                                  from another interpreter
"""

import os
import pathlib
import shlex
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
VENV = ROOT / ".venv"
VENV_PYTHON = VENV / "bin" / "python"

# Tells base interpreters apart; a virtual environment reports that of the one it was made from.
IDENTITY = "import sys; print(repr((sys.base_prefix, sys.version)))"


def own_environment():
    return sys.prefix != sys.base_prefix or (pathlib.Path(sys.prefix) / "conda-meta").is_dir()


def venv_made_from_here():
    try:
        made_from = subprocess.run([str(VENV_PYTHON), "-c", IDENTITY], capture_output=True, text=True)
    except OSError:
        return False
    return made_from.returncode == 0 and made_from.stdout.strip() == repr((sys.base_prefix, sys.version))


def make_venv():
    print(f"bootstrap: making the virtual environment {VENV} with {sys.executable}", file=sys.stderr)
    try:
        if VENV.exists():
            shutil.rmtree(VENV)
        # venv's own messages (such as what to install when it cannot work) go to standard error,
        # which keeps standard output for the interpreter's path.
        made = subprocess.run([sys.executable, "-m", "venv", str(VENV)], stdout=sys.stderr)
    except BaseException:
        shutil.rmtree(VENV, ignore_errors=True)
        raise
    if made.returncode != 0:
        # A half-made .venv (one without pip) would pass for a finished one next time.
        shutil.rmtree(VENV, ignore_errors=True)
        sys.exit(f"bootstrap: could not make {VENV} with {sys.executable}")


def bootstrap_command():
    chosen = os.environ.get("PYTHON", "python3")
    return "scripts/bootstrap" if chosen == "python3" else f"PYTHON={shlex.quote(chosen)} scripts/bootstrap"


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else None
    if mode not in (None, "--check", "--create"):
        sys.exit(f"usage: {sys.argv[0]} [--check | --create]")
    if own_environment():
        print(sys.executable)
        return
    if mode is not None and not venv_made_from_here():
        if mode == "--create":
            make_venv()
        else:
            if VENV.exists():
                sys.exit(f"{VENV} was not made with {sys.executable}: run {bootstrap_command()} to make it again.")
            sys.exit(f"No Python environment has been set up for orvalis yet: run {bootstrap_command()} "
                     f"(it makes {VENV} with {sys.executable}), or activate a virtual environment.")
    print(VENV_PYTHON)


if __name__ == "__main__":
    main()
