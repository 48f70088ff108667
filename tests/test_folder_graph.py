"""The C++ sources' folders include each other without a cycle (scripts/folder_graph.py)."""

import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "folder_graph.py"


def run_graph(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True, timeout=120)


def test_source_tree_has_no_folder_cycle():
    result = run_graph(ROOT)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "cycles: none" in result.stdout
    # The floors the layout rests on: the model and the printer below everything that uses them.
    graph = dict(line.split(": ", 1) for line in result.stdout.splitlines() if line.startswith("src"))
    assert graph["src/util"] == "src/error"
    assert graph["src/model"] == "src/error, src/util"
    assert graph["src/print"] == "src/model, src/util"


def write(root, path, *includes):
    file = root / path
    file.parent.mkdir(parents=True, exist_ok=True)
    file.write_text("".join(f'#include "{inc}"\n' for inc in includes))


@pytest.mark.parametrize(
    ("files", "returncode", "expected"),
    [
        # Two core folders that include each other.
        ({"src/a/x.hpp": ["b/y.hpp"], "src/b/y.hpp": ["a/x.hpp"]}, 1,
         "cycles: [['src/a', 'src/b']]\n  src/a -> src/b: 1 includes, e.g. ['src/a/x.hpp -> b/y.hpp']\n"
         "  src/b -> src/a: 1 includes, e.g. ['src/b/y.hpp -> a/x.hpp']\n"),
        # A Python face may include a folder above its own.
        ({"src/a/x_py.cpp": ["b/y.hpp"], "src/a/x.hpp": [], "src/b/y.hpp": ["a/x.hpp"]}, 0, "cycles: none\n"),
        ({"src/a/python/x.cpp": ["b/y.hpp"], "src/a/x.hpp": [], "src/b/y.hpp": ["a/x.hpp"]}, 0, "cycles: none\n"),
        # A file at the top of src/ is the node `src`.
        ({"src/top.hpp": ["a/x.hpp"], "src/a/x.hpp": ["top.hpp"]}, 1,
         "cycles: [['src', 'src/a']]\n  src -> src/a: 1 includes, e.g. ['src/top.hpp -> a/x.hpp']\n"
         "  src/a -> src: 1 includes, e.g. ['src/a/x.hpp -> top.hpp']\n"),
        # System headers and includes of files that do not exist are not edges.
        ({"src/a/x.hpp": ["missing/z.hpp"], "src/b/y.hpp": ["a/x.hpp"]}, 0, "cycles: none\n"),
    ],
)
def test_cycles_are_found_and_reported(tmp_path, files, returncode, expected):
    for path, includes in files.items():
        write(tmp_path, path, *includes)
    result = run_graph(tmp_path)
    assert result.returncode == returncode
    assert result.stdout.endswith(expected)
