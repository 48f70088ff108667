"""The dataset submodule: Miplib and Qplib over a cache prepared by the tests (no network)."""

import csv
import math
import os
import pathlib
import shutil
import sys

import numpy as np
import pytest

import _orvalis
import orvalis as ov
from _dataset_helpers import DATA, MPS_SAMPLES, QPLIB_SAMPLES, cache_root, populate, xdg  # noqa: F401

STATS = pathlib.Path(__file__).parent.parent / "dataset_library" / "statistics"

CLASSES = {"miplib": ov.dataset.Miplib, "qplib": ov.dataset.Qplib}
SUFFIX = {"miplib": ".mps.gz", "qplib": ".qplib"}
FIELDS = {
    "miplib": ["variable", "constraint", "binary", "integer", "continuous", "non_zero"],
    "qplib": ["variables", "constraints", "binary", "integer", "continuous", "non_zero"],
}


@pytest.fixture(params=["miplib", "qplib"])
def collection(request):
    return request.param


@pytest.fixture
def cached(xdg, collection):  # noqa: F811
    """A constructed object of the collection's class over the sample files."""
    populate(xdg, collection)
    return CLASSES[collection](verbose=False)


# ---------------------------------------------------------------------------------------------
# Module surface


def test_submodule():
    assert _orvalis.__all__[-3:] == ["experimental", "dataset", "range"]
    assert _orvalis.dataset.__name__ == "dataset"
    assert _orvalis.dataset.__all__ == ["Miplib", "Qplib"]
    assert ov.dataset is _orvalis.dataset
    import orvalis.dataset

    assert orvalis.dataset is _orvalis.dataset
    assert "dataset" not in sys.modules


@pytest.mark.parametrize(
    "cls, label, sizes, example",
    [
        (ov.dataset.Miplib, "MIPLIB", "~300MB download, ~600MB extracted", "unitcal_7"),
        (ov.dataset.Qplib, "QPLIB", "~700MB download, ~1.5GB extracted", "QPLIB_2205"),
    ],
)
def test_class_documentation(cls, label, sizes, example):
    assert cls.__module__ == "orvalis.dataset"
    assert cls.__text_signature__ == "(verbose=True)"
    doc = cls.__doc__
    assert doc.startswith(
        f"Automatically load problems from the {label} dataset.\n\n"
        "Warning: the whole dataset is downloaded and cached in your filesystem when\n"
        f"first used. It is quite large ({sizes}), so the\n"
        "time it takes to download will likely be significant. We recommend first\n"
        "trying to use this class in a REPL to assure the dataset has been cached.\n"
    )
    assert f"orvalis/dataset/{label.lower()}" in doc
    for platform in ("Linux", "macOS", "Windows", "$XDG_DATA_HOME", "%AppData%"):
        assert platform in doc
    assert "Examples" in doc and example in doc
    assert cls.load.__text_signature__ == "($self, name)"
    assert cls.load.__doc__ == f"Load a problem from the {label} dataset."
    assert cls.available_names.__doc__ == "List of available problem names."
    assert cls.instance_statistics.__doc__ == (
        "Dict of name to problem size, i.e. number of binary/integer/real variable and number of "
        "equality/inequality constraints"
    )


def test_members_and_type_properties(cached, collection):
    cls = CLASSES[collection]
    assert {n for n in dir(cls) if not n.startswith("_")} == {"load", "available_names", "instance_statistics"}
    with pytest.raises(AttributeError):
        cached.available_names = []
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(TypeError):
        cached[0]


# ---------------------------------------------------------------------------------------------
# Construction


def test_a_cached_collection_is_used_without_any_download(cached, collection, xdg):  # noqa: F811
    # The download address is a closed local port: reaching it would fail the construction.
    again = CLASSES[collection]()
    assert sorted(again.available_names) == sorted(cached.available_names)
    assert sorted(os.listdir(cache_root(xdg))) == [collection]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"verbose": 1}, "argument 'verbose': 'int' object cannot be converted to 'PyBool'"),
        ({"verbose": None}, "argument 'verbose': 'NoneType' object cannot be converted to 'PyBool'"),
        ({"verbose": "yes"}, "argument 'verbose': 'str' object cannot be converted to 'PyBool'"),
    ],
)
def test_verbose_must_be_a_bool(xdg, collection, kwargs, message):  # noqa: F811
    populate(xdg, collection)
    with pytest.raises(TypeError) as e:
        CLASSES[collection](**kwargs)
    assert str(e.value) == message


def test_argument_counts(xdg, collection):  # noqa: F811
    populate(xdg, collection)
    cls = CLASSES[collection]
    name = cls.__name__
    with pytest.raises(TypeError) as e:
        cls(False, True)
    assert str(e.value) == f"{name}.__new__() takes from 0 to 1 positional arguments but 2 were given"
    with pytest.raises(TypeError) as e:
        cls(quiet=True)
    assert str(e.value) == f"{name}.__new__() got an unexpected keyword argument 'quiet'"


@pytest.mark.parametrize("verbose", [False, np.bool_(False), True, np.bool_(True)])
def test_verbose_forms(xdg, collection, verbose, capfd):  # noqa: F811
    populate(xdg, collection)
    CLASSES[collection](verbose)
    CLASSES[collection](verbose=verbose)
    assert capfd.readouterr().out == ""


class RaisingStdout:
    def isatty(self):
        raise RuntimeError("isatty was called")

    def write(self, text):
        return len(text)

    def flush(self):
        pass


def test_verbose_false_never_asks_the_terminal(xdg, collection, monkeypatch):  # noqa: F811
    populate(xdg, collection)
    monkeypatch.setattr(sys, "stdout", RaisingStdout())
    CLASSES[collection](verbose=False)
    with pytest.raises(RuntimeError) as e:
        CLASSES[collection]()
    assert str(e.value) == "isatty was called"


def test_a_missing_stdout_propagates(xdg, collection, monkeypatch):  # noqa: F811
    populate(xdg, collection)
    monkeypatch.setattr(sys, "stdout", None)
    with pytest.raises(AttributeError) as e:
        CLASSES[collection]()
    assert str(e.value) == "'NoneType' object has no attribute 'isatty'"


def test_a_file_in_place_of_the_folder_counts_as_present(xdg, collection):  # noqa: F811
    root = cache_root(xdg)
    root.mkdir(parents=True)
    (root / collection).write_text("not a folder")
    obj = CLASSES[collection](verbose=False)
    with pytest.raises(ValueError) as e:
        obj.available_names
    assert str(e.value) == os.strerror(20)  # ENOTDIR
    with pytest.raises(ValueError) as e:
        obj.load("x")
    assert str(e.value) == os.strerror(20)


def test_the_cache_root_follows_the_data_home(tmp_path, monkeypatch, collection):
    monkeypatch.setenv("ORVALIS_TEST_" + collection.upper() + "_URL", "https://127.0.0.1:1/x.zip")
    home = tmp_path / "home"
    monkeypatch.delenv("XDG_DATA_HOME", raising=False)
    monkeypatch.setenv("HOME", str(home))
    populate(home / ".local" / "share", collection)
    CLASSES[collection](verbose=False)
    # A relative XDG_DATA_HOME is not a data home; the home folder's is used.
    monkeypatch.setenv("XDG_DATA_HOME", "relative/path")
    CLASSES[collection](verbose=False)
    assert not (tmp_path / "relative").exists()


def test_setup_failure_leaves_no_collection(xdg, collection):  # noqa: F811
    cls = CLASSES[collection]
    with pytest.raises(ValueError) as e:
        cls(verbose=False)
    label = collection.upper()
    assert str(e.value).startswith(f"Failed to setup {label} dataset: Failed to connect to 127.0.0.1 port 1")
    assert os.listdir(cache_root(xdg)) == []


# ---------------------------------------------------------------------------------------------
# Cached instances


def test_available_names(cached, collection):
    names = cached.available_names
    expected = MPS_SAMPLES if collection == "miplib" else QPLIB_SAMPLES
    assert sorted(names) == sorted(expected)
    assert names is not cached.available_names


def test_available_names_rules(cached, collection, xdg):  # noqa: F811
    folder = cache_root(xdg) / collection
    for name in list(folder.iterdir()):
        name.unlink()
    suffix = SUFFIX[collection]
    (folder / "notes.txt").write_text("")
    (folder / ("x" + suffix)).mkdir()  # folders count too
    (folder / suffix).write_text("")  # just the suffix: the empty name
    (folder / ("UPPER" + suffix.upper())).write_text("")  # the suffix is case-sensitive
    (folder / ("a" + suffix + ".bak")).write_text("")
    os.close(os.open(os.fsencode(folder) + b"/bad\xff" + suffix.encode(), os.O_CREAT | os.O_WRONLY))
    names = cached.available_names
    assert sorted(names) == ["", "bad\ufffd", "x"]
    # The operating system's listing order, filtered.
    listing = [n[: -len(suffix)] for n in os.listdir(folder) if n.endswith(suffix)]
    assert names == [n.encode("utf-8", "surrogateescape").decode("utf-8", "replace") for n in listing]


def test_the_folder_is_listed_anew(cached, collection, xdg):  # noqa: F811
    folder = cache_root(xdg) / collection
    (folder / ("new" + SUFFIX[collection])).write_text("")
    assert "new" in cached.available_names
    shutil.rmtree(folder)
    with pytest.raises(ValueError) as e:
        cached.available_names
    assert str(e.value) == os.strerror(2)


def same_instance_data(a, b):
    assert list(a) == list(b)
    for key in a:
        if isinstance(a[key], np.ndarray):
            np.testing.assert_array_equal(a[key], b[key])
        else:
            assert a[key] == b[key]


@pytest.mark.parametrize("name", MPS_SAMPLES)
def test_miplib_load_is_load_mps(xdg, name):  # noqa: F811
    folder = populate(xdg, "miplib")
    problem, data = ov.dataset.Miplib(verbose=False).load(name)
    expected_problem, expected_data = ov.load_mps(str(folder / f"{name}.mps.gz"))
    assert ov.is_same(problem, expected_problem)
    same_instance_data(data, expected_data)


@pytest.mark.parametrize("name", QPLIB_SAMPLES)
def test_qplib_load_is_load_qplib(xdg, name):  # noqa: F811
    folder = populate(xdg, "qplib")
    result = ov.dataset.Qplib(verbose=False).load(name=name)
    assert len(result) == 2
    expected_problem, expected_data = ov.load_qplib(str(folder / f"{name}.qplib"))
    assert ov.is_same(result[0], expected_problem)
    same_instance_data(result[1], expected_data)


# Two continuous variables, one linear constraint; sides beyond the infinity 1e20 and an
# upper bound at it.
INFINITE_VALUES = """\
inf_values
LCL
minimize
2
1
0.0
0
1.0
1
1 1 1.0
1e20
-1e21
0
1e21
0
0.0
0
1e20
1
2 5.0
0.0
0
0.0
0
0.0
0
0
0
"""


def test_qplib_load_keeps_values_beyond_the_infinity(xdg):  # noqa: F811
    folder = populate(xdg, "qplib")
    (folder / "inf_values.qplib").write_text(INFINITE_VALUES)
    problem, data = ov.dataset.Qplib(verbose=False).load("inf_values")
    expected_problem, expected_data = ov.load_qplib(str(folder / "inf_values.qplib"))
    assert ov.is_same(problem, expected_problem)
    assert (data["constr_c_l"], expected_data["constr_c_l"]) == ([-1e21], [-math.inf])
    assert (data["constr_c_u"], expected_data["constr_c_u"]) == ([1e21], [math.inf])
    assert (data["ur"], expected_data["ur"]) == ([1e20, 5.0], [math.inf, 5.0])
    differing = {k for k in data if data[k] != expected_data[k]}
    assert differing == {"constr_c_l", "constr_c_u", "ur"}


def test_loaded_instance_evaluates(xdg):  # noqa: F811
    populate(xdg, "miplib")
    problem, data = ov.dataset.Miplib(verbose=False).load("flugpl")
    instance = ov.Interpreter(data).eval_problem(problem)
    assert len(instance.decision_variables) == 18


def test_load_of_a_missing_instance(cached):
    with pytest.raises(ValueError) as e:
        cached.load("no_such_instance")
    assert str(e.value) == os.strerror(2)


@pytest.mark.parametrize("name", ["../miplib/flugpl", "sub/flugpl", "/etc/passwd", "a\\b", "../../x"])
def test_load_refuses_names_that_leave_the_folder(cached, name):
    with pytest.raises(ValueError) as e:
        cached.load(name)
    assert str(e.value) == f"Invalid instance name {name!r}: an instance name cannot contain a path separator"


def test_load_argument_errors(cached, collection):
    name = CLASSES[collection].__name__
    with pytest.raises(TypeError) as e:
        cached.load(1)
    assert str(e.value) == "argument 'name': 'int' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError) as e:
        cached.load()
    assert str(e.value) == f"{name}.load() missing 1 required positional argument: 'name'"


def test_load_reports_reader_errors(cached, collection, xdg):  # noqa: F811
    folder = cache_root(xdg) / collection
    if collection == "miplib":
        import gzip

        (folder / "bad.mps.gz").write_bytes(gzip.compress(b"NAME x\nROWS\n Q r\n"))
        message = "Invalid row type: Q"
    else:
        (folder / "bad.qplib").write_text("bad\nXYZ\n")
        message = "Invalid problem type: XYZ (at line 2)"
    with pytest.raises(ValueError) as e:
        cached.load("bad")
    assert str(e.value) == message


# ---------------------------------------------------------------------------------------------
# Instance statistics


def read_csv(collection):
    file = "miplib2017-benchmark.csv" if collection == "miplib" else "qplib.csv"
    with open(STATS / file, newline="") as f:
        rows = list(csv.DictReader(f))
    columns = ["variables", "constraints", "binaries", "integers", "continuous", "nonzeros"]
    return {r["name"]: dict(zip(FIELDS[collection], (int(r[c]) for c in columns))) for r in rows}


def test_statistics_are_the_published_tables(cached, collection):
    stats = cached.instance_statistics
    expected = read_csv(collection)
    assert len(stats) == (240 if collection == "miplib" else 453)
    assert stats == expected
    for row in stats.values():
        assert list(row) == FIELDS[collection]
        assert row[FIELDS[collection][0]] == row["binary"] + row["integer"] + row["continuous"]


@pytest.mark.parametrize(
    "collection, name, counts",
    [
        ("miplib", "tr12-30", [1080, 750, 360, 0, 720, 2508]),
        ("miplib", "unitcal_7", [25755, 48939, 2856, 0, 22899, 127595]),
        ("miplib", "pg", [2700, 125, 100, 0, 2600, 5200]),
        ("miplib", "gen-ip054", [30, 27, 0, 30, 0, 532]),
        ("miplib", "square47", [95030, 61591, 94987, 43, 0, 27329856]),
        ("qplib", "QPLIB_0018", [50, 1, 0, 0, 50, 100]),
        ("qplib", "QPLIB_2205", [2884, 2874, 958, 0, 1926, 13013]),
        ("qplib", "QPLIB_1976", [152, 152, 152, 0, 0, 694]),
        ("qplib", "QPLIB_2894", [17, 209, 0, 0, 17, 1264]),
        ("qplib", "QPLIB_9008", [1009306, 989604, 0, 0, 1009306, 9653690]),
        ("qplib", "QPLIB_3506", [496, 0, 496, 0, 0, 496]),
    ],
)
def test_telling_rows(cached, collection, name, counts):
    row = cached.instance_statistics[name]
    assert list(row.items()) == list(zip(FIELDS[collection], counts))


def test_statistics_extremes(cached, collection):
    stats = cached.instance_statistics
    largest = max(v for row in stats.values() for v in row.values())
    assert largest == (27329856 if collection == "miplib" else 9653690)
    fewest = min(stats, key=lambda n: stats[n][FIELDS[collection][0]])
    assert fewest == ("gen-ip054" if collection == "miplib" else "QPLIB_2894")
    if collection == "qplib":
        assert sum(1 for row in stats.values() if row["constraints"] == 0) == 26
        assert all("variable" not in row and "constraint" not in row for row in stats.values())


def test_statistics_are_new_on_every_access(cached):
    a = cached.instance_statistics
    b = cached.instance_statistics
    assert a == b and a is not b
    name = next(iter(a))
    a[name]["binary"] = -1
    assert cached.instance_statistics[name]["binary"] != -1


def test_statistics_do_not_depend_on_the_cache(cached, collection, xdg):  # noqa: F811
    shutil.rmtree(cache_root(xdg) / collection)
    assert len(cached.instance_statistics) == (240 if collection == "miplib" else 453)
