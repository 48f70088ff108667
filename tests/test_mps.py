"""load_mps: MPS files, gzip-compressed or plain, into a Problem and its instance data."""

import bz2
import errno
import gzip
import math
import os
import pathlib
import subprocess
import sys
import zlib

import numpy as np
import pytest

import orvalis as ov

DATA = pathlib.Path(__file__).parent / "data"
INF = math.inf


def write(tmp_path, text, name="model.mps.gz", compress=True):
    path = tmp_path / name
    raw = text.encode() if isinstance(text, str) else text
    path.write_bytes(gzip.compress(raw, mtime=0) if compress else raw)
    return str(path)


@pytest.fixture
def load(tmp_path):
    def load(text):
        return ov.load_mps(write(tmp_path, text))

    return load


def data_of(load, text):
    return load(text)[1]


def plain(d):
    """The dictionary with NumPy arrays as lists, for exact comparisons."""
    return {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in d.items()}


EMPTY = {"ni": 0, "nb": 0, "nr": 0, "b": [], "eq_idx": [], "lte_idx": [], "gte_idx": []}


# ---------------------------------------------------------------------------------------------
# The function


def test_signature_and_doc():
    assert ov.load_mps.__text_signature__ == "(path)"
    assert ov.load_mps.__doc__ == "Load a MPS file as a set of `Problem` and dictionary for instance data"
    assert "load_mps" in ov.__all__


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: ov.load_mps(), "load_mps() missing 1 required positional argument: 'path'"),
        (lambda: ov.load_mps(pathlib.Path("x")), "argument 'path': 'PosixPath' object cannot be converted to 'PyString'"),
        (lambda: ov.load_mps(b"x"), "argument 'path': 'bytes' object cannot be converted to 'PyString'"),
        (lambda: ov.load_mps("x", "y"), "load_mps() takes 1 positional argument but 2 were given"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_path_by_keyword_and_str_subclass():
    class Path(str):
        pass

    p1, d1 = ov.load_mps(path=str(DATA / "smalllp.mps.gz"))
    p2, d2 = ov.load_mps(Path(DATA / "smalllp.mps.gz"))
    assert p1.name == p2.name == "TESTPROB"
    assert plain(d1) == plain(d2)


def test_open_failures(tmp_path):
    with pytest.raises(ValueError) as e:
        ov.load_mps(str(tmp_path / "missing.mps.gz"))
    assert str(e.value) == os.strerror(errno.ENOENT)
    # A directory opens on POSIX systems but is no file to read.
    with pytest.raises(ValueError) as e:
        ov.load_mps(str(tmp_path))
    assert str(e.value) == os.strerror(errno.EISDIR)
    # The path is never cut short at a NUL byte.
    write(tmp_path, "NAME x\n", name="a")
    with pytest.raises(ValueError, match="^file name contained an unexpected NUL byte$"):
        ov.load_mps(str(tmp_path / "a") + "\0.mps.gz")


# ---------------------------------------------------------------------------------------------
# Input: gzip, lines


def outcome(path):
    """What loading gives: the problem's text forms and the plain dictionary, or the error."""
    try:
        problem, d = ov.load_mps(str(path))
    except ValueError as e:
        return "ValueError", str(e)
    return problem.name, problem.sense, problem._repr_latex_(), plain(d)


@pytest.mark.parametrize("file", sorted(p.name for p in DATA.glob("*.mps.gz")))
def test_a_plain_file_reads_like_its_gzip_form(tmp_path, file):
    plain_path = tmp_path / file.removesuffix(".gz")
    plain_path.write_bytes(gzip.decompress((DATA / file).read_bytes()))
    assert outcome(plain_path) == outcome(DATA / file)


AFIRO_GZ = (DATA / "afiro.mps.gz").read_bytes()
AFIRO_TEXT = gzip.decompress(AFIRO_GZ)
AFIRO_LINES = AFIRO_TEXT.count(b"\n")


def flip(data, at, mask=1):
    out = bytearray(data)
    out[at] ^= mask
    return bytes(out)


def lines_before_the_cut(data):
    """The lines that a gzip stream cut short still holds whole."""
    return zlib.decompressobj(wbits=31).decompress(data).count(b"\n")


@pytest.mark.parametrize(
    "content, message",
    [
        (AFIRO_GZ[: len(AFIRO_GZ) // 2],
         "the gzip data ends before its end-of-stream marker (at line %d)"
         % (lines_before_the_cut(AFIRO_GZ[: len(AFIRO_GZ) // 2]) + 1)),
        (AFIRO_GZ[:-1], "the gzip data ends before its end-of-stream marker (at line %d)" % (AFIRO_LINES + 1)),
        (AFIRO_GZ[:10], "the gzip data ends before its end-of-stream marker (at line 1)"),
        (AFIRO_GZ[:2], "the gzip data ends before its end-of-stream marker (at line 1)"),
        # The checksum and the length in the trailer.
        (flip(AFIRO_GZ, -8), "the gzip data is corrupt: incorrect data check (at line %d)" % (AFIRO_LINES + 1)),
        (flip(AFIRO_GZ, -2), "the gzip data is corrupt: incorrect length check (at line %d)" % (AFIRO_LINES + 1)),
        (flip(AFIRO_GZ, 2), "the gzip data is corrupt: unknown compression method (at line 1)"),
        # Bytes after the last member that are neither a member nor padding.
        (AFIRO_GZ + b"junk", "the gzip data is corrupt: incorrect header check (at line %d)" % (AFIRO_LINES + 1)),
        # A line that is not UTF-8, in either form; comments may hold any bytes.
        (gzip.compress(b"NAME x\nROWS\n N obj\n E c1\n G c\xff2\n L c3\n", mtime=0), "the line is not valid UTF-8 (at line 5)"),
        (b"NAME x\nROWS\n N obj\n E c1\n G c\xff2\n L c3\n", "the line is not valid UTF-8 (at line 5)"),
        (b"NAME caf\xe9\nROWS\n", "the line is not valid UTF-8 (at line 1)"),
        (b"* ok\n\xff\n", "the line is not valid UTF-8 (at line 2)"),
        # Other compressed forms are not gzip, so they are read as text.
        (bz2.compress(AFIRO_TEXT), "the line is not valid UTF-8 (at line 1)"),
        (b"\x1f", "Invalid header line: \x1f"),
    ],
)
def test_input_that_cannot_be_read_whole_is_refused(tmp_path, content, message):
    path = tmp_path / "m.mps.gz"
    path.write_bytes(content)
    with pytest.raises(ValueError) as e:
        ov.load_mps(str(path))
    assert str(e.value) == message


def test_a_corrupt_block_is_refused_where_it_shows(tmp_path):
    path = tmp_path / "m.mps.gz"
    path.write_bytes(flip(AFIRO_GZ, len(AFIRO_GZ) // 2, 0x55))
    with pytest.raises(ValueError, match=r"^the gzip data is corrupt: .+ \(at line (\d+)\)$") as e:
        ov.load_mps(str(path))
    line = int(str(e.value).rsplit(" ", 1)[1][:-1])
    assert 1 < line <= AFIRO_LINES


@pytest.mark.parametrize(
    "content",
    [
        AFIRO_TEXT,
        AFIRO_TEXT.replace(b"\n", b"\r\n"),
        AFIRO_GZ + b"\0" * 1000,  # zero padding after the last member
        gzip.compress(AFIRO_TEXT[:1000], mtime=0) + gzip.compress(AFIRO_TEXT[1000:], mtime=0),
        # A comment line is skipped whatever bytes it holds.
        gzip.compress(b"* caf\xe9 \xff\xfe\n" + AFIRO_TEXT, mtime=0),
        b"*\x80\r\n" + AFIRO_TEXT.replace(b"\nROWS\n", b"\n* Latin-1: \xe9\nROWS\n"),
    ],
)
def test_every_form_of_a_file_gives_the_whole_model(tmp_path, content):
    path = tmp_path / "afiro.mps"
    path.write_bytes(content)
    assert outcome(path) == outcome(DATA / "afiro.mps.gz")
    _, d = ov.load_mps(str(path))
    assert (d["nr"], len(d["b"])) == (32, 28)


def test_an_empty_file_is_an_empty_model(tmp_path):
    path = tmp_path / "m.mps"
    path.write_bytes(b"")
    problem, d = ov.load_mps(str(path))
    assert problem.name == ""
    assert problem.sense == ov.ProblemSense.MINIMIZE
    assert isinstance(problem.objective, ov.NumberLit) and problem.objective.value == 0
    assert problem.constraints == {}
    assert list(d) == list(EMPTY) and d == EMPTY


@pytest.mark.skipif(not os.path.exists("/proc/self/mem"), reason="needs a file whose reading fails")
def test_a_read_error_is_raised():
    # Reading the process's own memory at offset 0 fails with EIO.
    with pytest.raises(ValueError) as e:
        ov.load_mps("/proc/self/mem")
    assert str(e.value) == os.strerror(errno.EIO)


def test_several_gzip_members_are_one_text(tmp_path):
    path = tmp_path / "multi.mps.gz"
    path.write_bytes(gzip.compress(b"NAME two\nROWS\n N obj\n", mtime=0) + gzip.compress(b" E c1\n L c2\n", mtime=0))
    _, d = ov.load_mps(str(path))
    assert d["eq_idx"] == [1] and d["lte_idx"] == [2]


def test_line_endings_comments_and_blank_lines(load):
    text = "* comment\r\nNAME   crlf   \r\n\r\n   \t \r\nROWS\r\n N obj\r\n* N other\r\n E c1\r\nCOLUMNS\r\n x obj 1 c1 2\r\n"
    problem, d = load(text)
    assert problem.name == "crlf"
    assert plain(d) == {"ni": 0, "nb": 0, "nr": 1, "b": [0.0, 0.0], "ur": [INF], "lr": [0.0], "cr": [1.0],
                        "er": [[], [2.0]], "colr": [[], [0]], "eq_idx": [1], "lte_idx": [], "gte_idx": []}


def test_fields_are_separated_by_any_unicode_white_space(load):
    problem, d = load("NAME\u3000wide\u00a0\nROWS\n N obj\n E\u00a0c1\u2003\n")
    assert problem.name == "wide"
    assert d["eq_idx"] == [1]


def test_row_type_that_is_no_white_space(load):
    # U+001C is no white space: the line has the fields "G\x1cc2\x1c" and "x".
    with pytest.raises(ValueError, match="^Invalid row type: G\x1cc2\x1c$"):
        load("ROWS\n N obj\n G\x1cc2\x1c x\n")


def test_name_lines(load):
    assert load("NAME first\nNAME   second one  \n")[0].name == "second one"
    # Any header line starting with NAME is a name line.
    assert load("NAMES\n")[0].name == "S"


# ---------------------------------------------------------------------------------------------
# Errors


HEAD = "NAME e\nROWS\n N obj\n E c1\n L c2\n"


@pytest.mark.parametrize(
    "text, message",
    [
        (" N obj\n", "Invalid header line:  N obj"),
        ("NAME x\n   ROWS x\n", "Invalid header line:    ROWS x"),
        ("rows\n", "Invalid header line: rows"),
        ("\tN  obj\n", "Invalid header line: N  obj"),
        ("QSECTION obj\n", "Invalid header line: QSECTION obj"),
        ("OBJSENSE MAXIMIZE\n", "Invalid OBJSENSE: MAXIMIZE"),
        ("OBJSENSE\n MINIMIZE\n", "Invalid OBJSENSE: MINIMIZE"),
        ("OBJSENSE\nROWS\n N obj\n", "Invalid OBJSENSE: N"),
        ("OBJSENSE max\n", "Invalid OBJSENSE: max"),
        ("ROWS\n X c1\n", "Invalid row type: X"),
        ("ROWS\n n c1\n", "Invalid row type: n"),
        ("ROWS\n NE c1\n", "Invalid row type: NE"),
        ("ROWS\n N\n", "a ROWS line needs 2 fields, but this one has 1 field"),
        ("ROWS\n N  COST $Comment\n", "a ROWS line needs 2 fields, but this one has 3 fields"),
        (HEAD + "COLUMNS\n x c1\n", "assertion failed: fields.len() == 3 || fields.len() == 5"),
        (HEAD + "COLUMNS\n x c1 1 c2\n", "assertion failed: fields.len() == 3 || fields.len() == 5"),
        (HEAD + "COLUMNS\n x c1 1 c2 2 c3\n", "assertion failed: fields.len() == 3 || fields.len() == 5"),
        (HEAD + "COLUMNS\n x c1 1 zz 2\n", "Unknown row name: zz"),
        (HEAD + "COLUMNS\n m 'MARKER' 'INTBEG'\n", "Invalid marker in COLUMN section: 'INTBEG'"),
        # the value is read before the row is looked up
        (HEAD + "COLUMNS\n m MARKER INTORG\n", "invalid float literal"),
        (HEAD + "COLUMNS\n m MARKER 1\n", "Unknown row name: MARKER"),
        (HEAD + "COLUMNS\n x c1 one\n", "invalid float literal"),
        (HEAD + "RHS\n rhs c1\n", "assertion failed: fields.len() == 3 || fields.len() == 5"),
        (HEAD + "RHS\n rhs c1 1.2.3\n", "invalid float literal"),
        (HEAD + "RANGES\n rng c1 0\n", "RANGES with 0.0 is not supported"),
        (HEAD + "RANGES\n rng c1 -0.0\n", "RANGES with 0.0 is not supported"),
        (HEAD + "RANGES\n rng zz 1\n", "Unknown row name: zz"),
        (HEAD + "RANGES\n rng c1 1 c2\n", "assertion failed: fields.len() == 3 || fields.len() == 5"),
        (HEAD + "BOUNDS\n SC bnd x 10\n", "Invalid bound type: SC"),
        (HEAD + "BOUNDS\n up bnd x 10\n", "Invalid bound type: up"),
        (HEAD + "BOUNDS\n UPP bnd x 10\n", "Invalid bound type: UPP"),
        (HEAD + "BOUNDS\n UP bnd x\n", "a BOUNDS line of type UP needs 4 fields, but this one has 3"),
        (HEAD + "BOUNDS\n MI bnd\n", "a BOUNDS line of type MI needs 3 fields, but this one has 2"),
        (HEAD + "BOUNDS\n BV bnd\n", "a BOUNDS line of type BV needs 3 fields, but this one has 2"),
        (HEAD + "BOUNDS\n LO bnd x e5\n", "invalid float literal"),
    ],
)
def test_errors(load, text, message):
    with pytest.raises(ValueError) as e:
        load(text)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "file, message",
    [
        ("comment", "a ROWS line needs 2 fields, but this one has 3 fields"),
        ("semi-continuous", "Invalid bound type: SC"),
        ("semi-integer", "Invalid bound type: SI"),
        ("warnings", "Unknown row name: R11"),
    ],
)
def test_errors_of_sample_files(file, message):
    with pytest.raises(ValueError) as e:
        ov.load_mps(str(DATA / f"{file}.mps.gz"))
    assert str(e.value) == message


@pytest.mark.parametrize(
    "value, expected",
    [
        ("1.", 1.0), (".5", 0.5), ("+1e3", 1000.0), ("-2.5E-1", -0.25), ("007", 7.0), ("1e400", INF),
        ("-1e400", -INF), ("1e-400", 0.0), ("inf", INF), ("-Infinity", -INF), ("INF", INF), ("+inf", INF),
    ],
)
def test_numbers(load, value, expected):
    _, d = load(HEAD + f"RHS\n rhs c1 {value}\n")
    assert d["b"] == [0.0, expected, 0.0]


def test_nan_is_a_number(load):
    _, d = load(HEAD + "RHS\n rhs c1 NaN\n")
    assert math.isnan(d["b"][1])


@pytest.mark.parametrize("value", ["1e", "e5", ".", "-", "1.2.3", "0x10", "1_000", "1,5", "infin", "1e+", "--1", "1d3"])
def test_invalid_numbers(load, value):
    with pytest.raises(ValueError, match="^invalid float literal$"):
        load(HEAD + f"RHS\n rhs c1 {value}\n")


def test_the_first_error_ends_the_reading(load):
    # Errors carry no line number and nothing of the model survives.
    with pytest.raises(ValueError, match="^Unknown row name: a$"):
        load(HEAD + "COLUMNS\n x a 1\n y b 1\n")


# ---------------------------------------------------------------------------------------------
# Sense, sections


@pytest.mark.parametrize(
    "text, sense",
    [
        ("OBJSENSE MAX\n", ov.ProblemSense.MAXIMIZE),
        ("OBJSENSE    MAX   \n", ov.ProblemSense.MAXIMIZE),
        ("OBJSENSE\n MAX\n", ov.ProblemSense.MAXIMIZE),
        ("OBJSENSE\n  MAX  ignored\n", ov.ProblemSense.MAXIMIZE),
        ("OBJSENSE MAX\nOBJSENSE MIN\n", ov.ProblemSense.MINIMIZE),
        # The pending sense waits across header lines for the next data line.
        ("OBJSENSE\nNAME n\n MAX\n", ov.ProblemSense.MAXIMIZE),
        ("", ov.ProblemSense.MINIMIZE),
    ],
)
def test_objective_sense(load, text, sense):
    problem, _ = load(text + "ROWS\n N obj\nCOLUMNS\n x obj -2\n")
    assert problem.sense == sense
    assert load(text + "ROWS\n N obj\nCOLUMNS\n x obj -2\n")[1]["cr"].tolist() == [-2.0]


def test_pending_sense_takes_the_data_line_whatever_the_section(load):
    problem, d = load("ROWS\n N obj\nENDATA\nOBJSENSE\n MAX\nCOLUMNS\n x obj 1\n")
    assert problem.sense == ov.ProblemSense.MAXIMIZE
    assert d["nr"] == 1


def test_endata(load):
    # The first data line after ENDATA ends the reading.
    _, d = load("ROWS\n N obj\n E c1\nENDATA\n G c2\nROWS\n L c3\n")
    assert d["b"] == [0.0, 0.0] and d["gte_idx"] == [] and d["lte_idx"] == []
    # A header line after ENDATA reopens that section; ENDATA is not required.
    _, d = load("ROWS\n N obj\n E c1\nENDATA\nROWS\n L c3\nRHS\n r c3 4\n")
    assert d["b"] == [0.0, 0.0, 4.0] and d["lte_idx"] == [2]


def test_sections_repeat_in_any_order(load):
    _, d = load("RHS\n r c1 3\nROWS\n N obj\n E c1\nCOLUMNS\n x c1 2\nROWS\n G c2\nCOLUMNS\n y c2 5\n")
    assert plain(d)["er"] == [[], [2.0], [5.0]] and d["b"] == [0.0, 3.0, 0.0]


# ---------------------------------------------------------------------------------------------
# Standard form, seen through the instance data


WORKED = """NAME worked
ROWS
 N obj
 L c1
 E c2
 G c3
COLUMNS
    x  obj 1.0  c1 2.0
    m1 'MARKER' 'INTORG'
    y  c2 3.0   c3 4.0
    m2 'MARKER' 'INTEND'
    z  c3 5.0
RHS
    rhs c1 10.0 c2 7.0
BOUNDS
 UP bnd y 5.0
 UP bnd z -1.0
ENDATA
"""


def test_worked_example(load):
    problem, d = load(WORKED)
    assert list(d) == ["ni", "nb", "nr", "b", "ui", "li", "ei", "coli", "ur", "lr", "cr", "er", "colr",
                       "eq_idx", "lte_idx", "gte_idx"]
    assert plain(d) == {
        "ni": 1, "nb": 0, "nr": 2,
        "b": [0.0, 10.0, 7.0, 0.0],
        "ui": [5.0], "li": [0.0],
        "ei": [[], [], [3.0], [4.0]], "coli": [[], [], [0], [0]],
        "ur": [INF, -1.0], "lr": [0.0, -INF], "cr": [1.0, 0.0],
        "er": [[], [2.0], [], [5.0]], "colr": [[], [0], [], [1]],
        "eq_idx": [2], "lte_idx": [1], "gte_idx": [3],
    }
    for key in ["ui", "li", "ur", "lr", "cr"]:
        assert type(d[key]) is np.ndarray and d[key].dtype == np.float64 and d[key].ndim == 1
    assert all(type(v) is float for v in d["b"])
    assert all(type(v) is int for row in d["coli"] for v in row)
    assert problem.name == "worked"


def test_all_classes_key_order(load):
    text = """ROWS
 N obj
 E c1
COLUMNS
 r obj 1 c1 1
 m 'MARKER' 'INTORG'
 i obj 2 c1 1
 b obj 3 c1 1
 m 'MARKER' 'INTEND'
BOUNDS
 UP bnd b 1
"""
    _, d = load(text)
    assert list(d) == ["ni", "nb", "nr", "b", "ui", "li", "ci", "ei", "coli", "cb", "eb", "colb", "ur", "lr", "cr",
                       "er", "colr", "eq_idx", "lte_idx", "gte_idx"]
    assert plain(d) == {"ni": 1, "nb": 1, "nr": 1, "b": [0.0, 0.0], "ui": [INF], "li": [0.0], "ci": [2.0],
                        "ei": [[], [1.0]], "coli": [[], [0]], "cb": [3.0], "eb": [[], [1.0]], "colb": [[], [0]],
                        "ur": [INF], "lr": [0.0], "cr": [1.0], "er": [[], [1.0]], "colr": [[], [0]],
                        "eq_idx": [1], "lte_idx": [], "gte_idx": []}


def test_second_n_row_is_an_ordinary_row(load):
    _, d = load("ROWS\n N obj\n N free\n L c1\nCOLUMNS\n x obj 1 free 2\n x c1 3\nRHS\n r obj 9 free 8\n")
    assert plain(d)["er"] == [[], [2.0], [3.0]]
    assert d["cr"].tolist() == [1.0]
    # The objective's right-hand side lands in b at the objective row; no index lists it.
    assert d["b"] == [9.0, 8.0, 0.0]
    assert (d["eq_idx"], d["lte_idx"], d["gte_idx"]) == ([], [2], [])


def test_rhs_of_undeclared_rows_is_ignored(load):
    _, d = load("ROWS\n N obj\n E c1\nRHS\n r nope 3 c1 4\n")
    assert d["b"] == [0.0, 4.0]


def test_repeated_entries_replace_and_keep_position(load):
    _, d = load("ROWS\n N obj\n E c1\nCOLUMNS\n x c1 1\n y c1 2\n x c1 3\nRHS\n r c1 1 c1 5\n")
    assert plain(d)["er"] == [[], [3.0, 2.0]] and plain(d)["colr"] == [[], [0, 1]] and d["b"] == [0.0, 5.0]


def test_row_declared_twice(load):
    # Redeclaring drops the row's coefficients; its position stays; E wins over L.
    _, d = load("ROWS\n N obj\n E c1\n G c2\nCOLUMNS\n x c1 1\nROWS\n L c1\n")
    assert d["b"] == [0.0, 0.0, 0.0]
    assert (d["eq_idx"], d["lte_idx"], d["gte_idx"]) == ([1], [], [2])
    assert plain(d)["er"] == [[], [], []]


@pytest.mark.parametrize(
    "row_type, r, row_lists, copy_lists, copy_rhs",
    [
        # (eq_idx, lte_idx, gte_idx) of the row (index 1) and of its copy (index 2)
        ("E", 3.0, (False, False, True), (False, True, False), 13.0),
        ("E", -3.0, (False, True, False), (False, False, True), 7.0),
        ("G", 3.0, (False, False, True), (False, True, False), 13.0),
        ("G", -3.0, (False, False, True), (False, True, False), 13.0),
        ("L", 3.0, (False, True, False), (False, False, True), 7.0),
        ("L", -3.0, (False, True, False), (False, False, True), 7.0),
    ],
)
def test_ranges(load, row_type, r, row_lists, copy_lists, copy_rhs):
    _, d = load(f"ROWS\n N obj\n {row_type} c1\nCOLUMNS\n x c1 2\nRHS\n rhs c1 10\nRANGES\n rng c1 {r}\n")
    assert d["b"] == [0.0, 10.0, copy_rhs]
    lists = (d["eq_idx"], d["lte_idx"], d["gte_idx"])
    assert tuple(1 in l for l in lists) == row_lists
    assert tuple(2 in l for l in lists) == copy_lists
    assert plain(d)["er"] == [[], [2.0], [2.0]]


def test_ranges_of_an_n_row_and_without_rhs(load):
    _, d = load("ROWS\n N obj\n N free\n G c1\nCOLUMNS\n x free 1 c1 1\nRANGES\n rng free 2 c1 4\n")
    # free's copy (index 3) is in no list and has no rhs; c1 has rhs 0.0, its copy 4.0.
    assert d["b"] == [0.0, 0.0, 0.0, 0.0, 4.0]
    assert (d["eq_idx"], d["lte_idx"], d["gte_idx"]) == ([], [4], [2])
    assert plain(d)["er"] == [[], [1.0], [1.0], [1.0], [1.0]]


def test_range_copies_take_the_first_free_name(load):
    # c1_ exists, so the copy is c1__: a later RHS entry for c1__ reaches the copy.
    _, d = load("ROWS\n N obj\n G c1\n L c1_\nRANGES\n rng c1 4\nRHS\n r c1__ 99\n")
    assert d["b"] == [0.0, 0.0, 0.0, 99.0]
    # Ranging one row repeatedly makes c1_, c1__, c1___ ...
    _, d = load("ROWS\n N obj\n G c1\nRANGES\n rng c1 1\n rng c1 2\n rng c1 3\nRHS\n r c1___ 7\n")
    assert d["b"] == [0.0, 0.0, 1.0, 2.0, 7.0]


def test_range_copies_are_limited(load):
    # Copies of copies of a wide row grow with the square of the file; a tiny file may not
    # make them take gigabytes.
    cols = "".join(f" x{k} c1 1\n" for k in range(5000))
    ranges = " rng c1 1\n" * 20000
    with pytest.raises(ValueError, match="^RANGES copies need too much memory for a file of this size$"):
        load("ROWS\n N obj\n G c1\nCOLUMNS\n" + cols + "RANGES\n" + ranges)


def test_a_line_longer_than_a_mebibyte_is_refused(load):
    with pytest.raises(ValueError, match="^a line is longer than 1048576 bytes$"):
        load("ROWS\n N " + "x" * (1 << 21) + "\n")
    # A compressed stream of zeros without line feeds ends the same way.
    with pytest.raises(ValueError, match="^a line is longer than 1048576 bytes$"):
        load(b"\0" * (1 << 24))


@pytest.mark.parametrize(
    "bounds, ui, li",
    [
        # an upper bound of 1 without a lower bound (or with 0) makes an integer column binary
        (" UP b c 1\n", None, None),
        (" UP b c 1\n LO b c 0\n", None, None),
        (" UP b c 1\n LO b c -0.0\n", None, None),
        (" UP b c 1\n LO b c -1\n", [1.0], [-1.0]),
        (" UP b c 1.0000001\n", [1.0000001], [0.0]),
        (" UP b c 2\n", [2.0], [0.0]),
    ],
)
def test_promotion_to_binary(load, bounds, ui, li):
    _, d = load("ROWS\n N obj\nCOLUMNS\n m 'MARKER' 'INTORG'\n c obj 1\n m 'MARKER' 'INTEND'\nBOUNDS\n" + bounds)
    if ui is None:
        assert (d["ni"], d["nb"]) == (0, 1) and d["cb"].tolist() == [1.0]
    else:
        assert (d["ni"], d["nb"]) == (1, 0) and d["ui"].tolist() == ui and d["li"].tolist() == li


def test_real_columns_are_never_promoted(load):
    _, d = load("ROWS\n N obj\nCOLUMNS\n c obj 1\nBOUNDS\n UP b c 1\n")
    assert (d["nr"], d["nb"]) == (1, 0) and d["ur"].tolist() == [1.0]


INTEGERS = "ROWS\n N obj\n E c1\nCOLUMNS\n m 'MARKER' 'INTORG'\n a c1 1\n b c1 2\n c c1 3\n d c1 4\n m 'MARKER' 'INTEND'\n"


def test_bv_moves_the_last_integer_column_into_the_freed_place(load):
    _, d = load(INTEGERS + "BOUNDS\n BV bnd b\n")
    # integer set [a, d, c]; binary set [b]
    assert plain(d)["ei"] == [[], [1.0, 3.0, 4.0]] and plain(d)["coli"] == [[], [0, 2, 1]]
    assert plain(d)["eb"] == [[], [2.0]] and plain(d)["colb"] == [[], [0]]


def test_promotion_order_follows_the_upper_bounds(load):
    _, d = load(INTEGERS + "BOUNDS\n UP bnd c 1\n BV bnd d ignored\n UP bnd a 1\n")
    # BV d first, then c and a promoted in upper-bound order: binary [d, c, a]; b stays integer.
    assert plain(d)["eb"] == [[], [1.0, 3.0, 4.0]] and plain(d)["colb"] == [[], [2, 1, 0]]
    assert plain(d)["ei"] == [[], [2.0]] and plain(d)["coli"] == [[], [0]]
    assert d["ni"] == 1 and d["nb"] == 3


@pytest.mark.parametrize(
    "bound, lr, ur",
    [
        (" LO b x 2\n", [2.0], [INF]),
        (" UP b x 3\n", [0.0], [3.0]),
        (" UP b x 0\n", [-INF], [0.0]),
        (" UP b x 0.5\n", [0.0], [0.5]),
        (" UP b x -1\n LO b x -5\n", [-5.0], [-1.0]),
        (" FX b x 4\n", [4.0], [4.0]),
        (" MI b x\n", [-INF], [INF]),
        (" MI b x 7\n UP b x 1\n", [-INF], [1.0]),
        (" FR b x\n", [-INF], [INF]),
        (" PL\n", [0.0], [INF]),
        (" LO b x -inf\n", [-INF], [INF]),
        (" LO b y 2\n", [0.0], [INF]),
    ],
)
def test_bounds_of_real_columns(load, bound, lr, ur):
    _, d = load("ROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n" + bound)
    assert d["lr"].tolist() == lr and d["ur"].tolist() == ur


def real(lower, upper):
    return {"nr": 1, "ni": 0, "nb": 0, "lr": [lower], "ur": [upper]}


def integer(lower, upper, nb=0):
    return {"nr": 0, "ni": 1, "nb": nb, "li": [lower], "ui": [upper]}


BINARY = {"nr": 0, "ni": 0, "nb": 1}


@pytest.mark.parametrize(
    "declared_integer, bounds, expected",
    [
        # Each row differs from what its first line alone gives, and where the lines set the
        # same bound, from keeping the first value.
        (False, "LO 2, LO 3", real(3.0, INF)),
        (False, "UP 4, UP 0", real(-INF, 0.0)),
        (False, "UP 0, UP 3", real(0.0, 3.0)),
        (False, "UP 5, LO 2", real(2.0, 5.0)),
        (False, "UP -1, LO 0", real(0.0, -1.0)),
        (False, "FX 3, UP 5", real(3.0, 5.0)),
        (False, "FX 3, LO 1", real(1.0, 3.0)),
        (False, "UP 4, FX 2", real(2.0, 2.0)),
        (False, "LO 5, FX 2", real(2.0, 2.0)),
        (False, "FX 2, FX 3", real(3.0, 3.0)),
        (False, "MI, LO 2", real(2.0, INF)),
        (False, "LO 2, MI", real(-INF, INF)),
        (False, "FX 3, MI", real(-INF, 3.0)),
        (False, "FR, UP 4", real(-INF, 4.0)),
        (False, "FR, LO 2", real(2.0, INF)),
        (False, "UP 4, FR", real(-INF, INF)),
        (False, "FX 3, FR", real(-INF, INF)),
        (False, "UP 4, UP 6, PL", real(0.0, 6.0)),
        (False, "LO 1, PL, LO 2", real(2.0, INF)),
        # Promotion looks at the bounds as they stand after the last line.
        (True, "UP 1, UP 2", integer(0.0, 2.0)),
        (True, "UP 2, UP 1", BINARY),
        (True, "UP 1, UI 3", integer(0.0, 3.0)),
        (True, "UI 3, UP 1", BINARY),
        (True, "LI 0, UI 1, LO -1", integer(-1.0, 1.0)),
        (True, "LO 2, UI 1, LI 0", BINARY),
        (False, "UP 2, UI 1", BINARY),
        (False, "UI 1, UP 2", integer(0.0, 2.0)),
        (False, "LO 3, LI -1", integer(-1.0, INF)),
        # BV keeps the bounds and ignores its value; UI and LI add the column to the integer
        # class without taking it out of the binary one.
        (True, "UI 3, BV, UI 5", integer(0.0, 5.0, nb=1)),
        (False, "UP 3, LO 1, BV 9, LI 2", integer(2.0, 3.0, nb=1)),
    ],
)
def test_bounds_in_sequence_on_one_column(load, declared_integer, bounds, expected):
    column = " m 'MARKER' 'INTORG'\n c obj 1\n m 'MARKER' 'INTEND'\n" if declared_integer else " c obj 1\n"
    lines = "".join(f" {kind} bnd c {value}\n" for kind, _, value in (b.partition(" ") for b in bounds.split(", ")))
    _, d = load("ROWS\n N obj\nCOLUMNS\n" + column + "BOUNDS\n" + lines)
    assert {k: plain(d)[k] for k in ["nr", "ni", "nb", "lr", "ur", "li", "ui"] if k in d} == expected


def test_nan_upper_bound_keeps_lower_zero(load):
    _, d = load("ROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n UP b x nan\n")
    assert d["lr"].tolist() == [0.0] and math.isnan(d["ur"][0])


def test_ui_and_li_make_integer_columns(load):
    _, d = load("ROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 2\nBOUNDS\n UI b x 4\n LI b y -2\n")
    assert (d["ni"], d["nr"]) == (2, 0)
    assert d["ui"].tolist() == [4.0, INF] and d["li"].tolist() == [0.0, -2.0] and d["ci"].tolist() == [1.0, 2.0]


def test_column_in_two_classes(load):
    # Declared outside and inside the marker block: counted in both classes, its
    # coefficients go to the integer class, the first one tested.
    _, d = load("ROWS\n N obj\n E c1\nCOLUMNS\n x c1 1\n m 'MARKER' 'INTORG'\n x c1 2\n m 'MARKER' 'INTEND'\n")
    assert (d["ni"], d["nr"]) == (1, 1)
    assert plain(d)["ei"] == [[], [2.0]] and plain(d)["er"] == [[], []]
    assert d["ur"].tolist() == [INF] and d["ui"].tolist() == [INF]


def test_class_without_objective_coefficients(load):
    _, d = load("ROWS\n N obj\n E c1\nCOLUMNS\n m 'MARKER' 'INTORG'\n i c1 1\n m 'MARKER' 'INTEND'\n x c1 1\n")
    assert "ci" not in d and "cr" not in d
    assert "ui" in d and "li" in d and "ei" in d and "coli" in d
    assert "cb" not in d and "eb" not in d and "colb" not in d


# ---------------------------------------------------------------------------------------------
# The problem


def expected_model(classes, objective_classes):
    """The problem the conversion builds, written with the Python API."""
    spec = {
        "b": ("nb", "Size of binary variables", "N^B", "xb", "x^B", "Binary variables", "ib",
              "Index for binary variables", "cb", "Coefficients of binary variables in objective function", "c^B",
              "eb", "Coefficients for binary variables", "e^B", "colb", "Column indices for binary variables",
              "col^B"),
        "i": ("ni", "Size of integer variables", "N^I", "xi", "x^I", "Integer variables", "ii",
              "Index for integer variables", "ci", "Coefficients of integer variables in objective function", "c^I",
              "ei", "Coefficients for integer variables", "e^I", "coli", "Column indices for integer variables",
              "col^I"),
        "r": ("nr", "Size of real variables", "N^R", "xr", "x^R", "Real variables", "ir",
              "Index for real variables", "cr", "Coefficients of real variables in objective function", "c^R",
              "er", "Coefficients for real variables", "e^R", "colr", "Column indices for real variables",
              "col^R"),
    }
    words = {"i": "integer", "r": "real"}
    objective = 0
    triples = {}
    for c in "bir":
        if c not in classes:
            continue
        (n_name, n_desc, n_latex, x_name, x_latex, x_desc, e_name, e_desc, c_name, c_desc, c_latex,
         k_name, k_desc, k_latex, col_name, col_desc, col_latex) = spec[c]
        n = ov.Placeholder(n_name, ndim=0, description=n_desc, latex=n_latex)
        if c == "b":
            x = ov.BinaryVar(x_name, shape=[n], latex=x_latex, description=x_desc)
        else:
            w = words[c]
            u = ov.Placeholder("u" + c, ndim=1, description=f"Upper bounds for {w} variables", latex=f"u^{c.upper()}")
            lo = ov.Placeholder("l" + c, ndim=1, description=f"Lower bounds for {w} variables", latex=f"l^{c.upper()}")
            cls = ov.IntegerVar if c == "i" else ov.ContinuousVar
            x = cls(x_name, shape=[n], lower_bound=lo, upper_bound=u, latex=x_latex, description=x_desc)
        if c in objective_classes:
            e = ov.Element(e_name, belong_to=(0, n), description=e_desc)
            cc = ov.Placeholder(c_name, ndim=1, description=c_desc, latex=c_latex)
            objective = objective + ov.sum(e, cc[e] * x[e])
        triples[c] = (ov.Placeholder(k_name, ndim=2, description=k_desc, latex=k_latex),
                      ov.Placeholder(col_name, ndim=2, description=col_desc, latex=col_latex), x)
    b = ov.Placeholder("b", ndim=1, description="Right hand side of constraints", latex="b")
    families = [
        ("Equality constraint", "==", ov.Placeholder("eq_idx", ndim=1, description="Indices of equality constraints", latex="eq")),
        ("Inequality constraint (<=)", "<=", ov.Placeholder("lte_idx", ndim=1, description="Indices of less-than-eq constraints", latex="lte")),
        ("Inequality constraint (>=)", ">=", ov.Placeholder("gte_idx", ndim=1, description="Indices of greater-than-eq constraints", latex="gte")),
    ]
    constraints = {}
    for name, op, p in families:
        if not triples:
            continue
        j = ov.Element("j", belong_to=(0, p.len_at(0)), description="Index for constraints")
        r = p[j]
        left = 0
        for c in "ibr":
            if c in triples:
                e, col, x = triples[c]
                i = ov.Element("i_" + e.name, belong_to=(0, e[r].len_at(0)),
                               description="Index for variables in a given constraint", latex="i")
                left = left + ov.sum(i, e[r, i] * x[col[r, i]])
        expr = {"==": left == b[r], "<=": left <= b[r], ">=": left >= b[r]}[op]
        constraints[name] = ov.Constraint(name, expr, forall=[j])
    return objective, constraints


ALL_CLASSES = """NAME all
ROWS
 N obj
 E c1
 L c2
 G c3
COLUMNS
 r obj 1 c1 1
 m 'MARKER' 'INTORG'
 i obj 2 c2 1
 b obj 3 c3 1
 m 'MARKER' 'INTEND'
BOUNDS
 UP bnd b 1
"""


@pytest.mark.parametrize(
    "text, classes, objective_classes",
    [
        (ALL_CLASSES, "bir", "bir"),
        (ALL_CLASSES + "OBJSENSE MAX\n", "bir", "bir"),
        ("ROWS\n N obj\n E c1\nCOLUMNS\n x obj 1 c1 2\n y c1 3\n", "r", "r"),
        ("ROWS\n N obj\n E c1\nCOLUMNS\n x c1 2\n m 'MARKER' 'INTORG'\n y obj 3 c1 1\n", "ir", "i"),
        ("ROWS\n N obj\n L c1\nCOLUMNS\n x c1 2\nBOUNDS\n BV b x\n", "b", ""),
        ("ROWS\n N obj\n E c1\n", "", ""),
    ],
)
def test_problem_structure(load, text, classes, objective_classes):
    problem, d = load(text)
    objective, constraints = expected_model(classes, objective_classes)
    if objective_classes:
        assert repr(problem.objective) == repr(objective)
        assert str(problem.objective) == str(objective)
    else:
        assert repr(problem.objective) == "NumberLit(value=0)"
    assert list(problem.constraints) == list(constraints)
    for name, c in problem.constraints.items():
        want = constraints[name]
        assert c.name == name and c.sense == want.sense
        assert repr(c.left) == repr(want.left) and repr(c.right) == repr(want.right)
        assert repr(c.forall) == repr(want.forall)
        assert c._repr_latex_() == want._repr_latex_()
    expected_sense = ov.ProblemSense.MAXIMIZE if "OBJSENSE MAX" in text else ov.ProblemSense.MINIMIZE
    assert problem.sense == expected_sense
    assert problem.custom_penalty_terms == {}
    # Every placeholder the problem uses has its value.
    assert {p.name for p in problem.used_placeholders()} <= set(d)


def test_objective_is_zero_without_coefficients(load):
    problem, _ = load("ROWS\n N obj\n E c1\nCOLUMNS\n x c1 2\n")
    assert isinstance(problem.objective, ov.NumberLit) and problem.objective.value == 0
    assert list(problem.constraints) == ["Equality constraint", "Inequality constraint (<=)",
                                         "Inequality constraint (>=)"]


def test_problem_latex_of_sample_file():
    problem, _ = ov.load_mps(str(DATA / "smalllp.mps.gz"))
    latex = problem._repr_latex_()
    assert latex.startswith("$$\\begin{array}{cccc}\\text{Problem:} & \\text{TESTPROB}")
    assert "\\sum_{ir = 0}^{N^R - 1} c^R_{ir} \\cdot x^R_{ir}" in latex
    assert "e^R_{eq_{j}, i} \\cdot x^R_{col^R_{eq_{j}, i}} = b_{eq_{j}}" in latex
    assert "\\text{Real variables}" in latex


# ---------------------------------------------------------------------------------------------
# End to end: evaluated instances


def value(f, x):
    form = f.WhichOneof("form")
    if form == "constant":
        return f.constant
    if form == "linear":
        return sum(t.coefficient * x[t.id] for t in f.linear.terms) + f.linear.constant
    if form == "quadratic":
        q = f.quadratic
        return sum(v * x[r] * x[c] for r, c, v in zip(q.rows, q.columns, q.values)) + value_linear(q.linear, x)
    raise AssertionError(form)


def value_linear(lin, x):
    return sum(t.coefficient * x[t.id] for t in lin.terms) + lin.constant


def check_solution(inst, solution, objective):
    ids = {(v.name, tuple(v.subscripts)): v.id for v in inst.decision_variables}
    x = {ids[(name, (k,))]: v for name, k, v in solution}
    assert len(x) == len(inst.decision_variables)
    for v in inst.decision_variables:
        assert v.bound.lower - 1e-9 <= x[v.id] <= v.bound.upper + 1e-9
    for c in inst.constraints:
        g = value(c.function, x)
        if c.equality == 1:
            assert abs(g) < 1e-6
        else:
            assert g < 1e-6
    assert value(inst.objective, x) == pytest.approx(objective, rel=1e-9)


def test_smalllp_end_to_end():
    problem, d = ov.load_mps(str(DATA / "smalllp.mps.gz"))
    inst = ov.Interpreter(d).eval_problem(problem)
    assert len(inst.decision_variables) == 3 and len(inst.constraints) == 3
    assert {(v.name, tuple(v.subscripts), v.bound.lower, v.bound.upper) for v in inst.decision_variables} == {
        ("xr", (0,), 0.0, 4.0), ("xr", (1,), -1.0, 1.0), ("xr", (2,), 0.0, INF)}
    # x = 4, y = -1, z = 6 is optimal with objective 54.
    check_solution(inst, [("xr", 0, 4.0), ("xr", 1, -1.0), ("xr", 2, 6.0)], 54.0)


# Optimal solutions; -464.7531428571 is netlib's optimum of afiro, 1201500 MIPLIB's of flugpl.
AFIRO = [80.0, 25.5, 54.5, 84.80000000000001, 18.214285714285715, 0, 0, 0, 0, 0, 0, 0, 18.214285714285715, 0,
         19.30714285714286, 500.0, 475.92, 24.08, 0, 215.0, 0, 0, 0, 0, 0, 0, 0, 0, 339.9428571428572,
         383.9428571428572, 0, 0]
FLUGPL_I = [6.0, 60.0, 6.0, 60.0, 16.0, 70.0, 7.0, 70.0, 12.0, 75.0, 0.0]
FLUGPL_R = [60.0, 0.0, 600.0, 600.0, 200.0, 0.0, 750.0]


def test_afiro_end_to_end():
    problem, d = ov.load_mps(str(DATA / "afiro.mps.gz"))
    assert (d["nr"], len(d["b"]), len(d["eq_idx"]), len(d["lte_idx"]), len(d["gte_idx"])) == (32, 28, 8, 19, 0)
    inst = ov.Interpreter(d).eval_problem(problem)
    assert len(inst.decision_variables) == 32 and len(inst.constraints) == 27
    assert inst.description.name == "AFIRO   SIZE: N=32, M=28, NZ=115"
    # The file's COLUMNS section holds 88 coefficients, 5 of them in the objective.
    nonzeros = sum(len(c.function.linear.terms) for c in inst.constraints)
    assert (nonzeros, len(inst.objective.linear.terms)) == (83, 5)
    check_solution(inst, [("xr", k, v) for k, v in enumerate(AFIRO)], -464.7531428571)


def test_flugpl_end_to_end():
    problem, d = ov.load_mps(str(DATA / "flugpl.mps.gz"))
    inst = ov.Interpreter(d).eval_problem(problem)
    kinds = {(v.name, v.kind) for v in inst.decision_variables}
    assert kinds == {("xi", 2), ("xr", 3)}
    check_solution(inst, [("xi", k, v) for k, v in enumerate(FLUGPL_I)] + [("xr", k, v) for k, v in enumerate(FLUGPL_R)],
                   1201500.0)


@pytest.mark.parametrize(
    "file, sizes, rows, sense",
    [
        ("small_mip", (2, 0, 6), 8, ov.ProblemSense.MINIMIZE),
        ("egout", (0, 55, 86), 99, ov.ProblemSense.MINIMIZE),
        ("silly-names", (0, 0, 5), 2, ov.ProblemSense.MINIMIZE),
    ],
)
def test_sample_files_evaluate(file, sizes, rows, sense):
    problem, d = ov.load_mps(str(DATA / f"{file}.mps.gz"))
    assert (d["ni"], d["nb"], d["nr"]) == sizes and len(d["b"]) == rows and problem.sense == sense
    inst = ov.Interpreter(d).eval_problem(problem)
    assert len(inst.decision_variables) == sum(sizes)
    assert len(inst.constraints) == len(d["eq_idx"]) + len(d["lte_idx"]) + len(d["gte_idx"])


def test_without_numpy(tmp_path):
    # NumPy is needed for the bound and objective arrays only.
    no_columns = write(tmp_path, "ROWS\n N obj\n E c1\n")
    columns = write(tmp_path, "ROWS\n N obj\nCOLUMNS\n x obj 1\n", name="x.mps.gz")
    script = f"""
import sys
sys.modules["numpy"] = None
import orvalis as ov
problem, d = ov.load_mps({no_columns!r})
assert d["b"] == [0.0, 0.0]
try:
    ov.load_mps({columns!r})
except ImportError as e:
    print(e)
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "Failed to access NumPy array API capsule"


def test_mutated_files_give_clean_results(tmp_path):
    # Damaged files end in a model or a ValueError, never anything worse.
    rng = np.random.default_rng(7)
    text = gzip.decompress((DATA / "small_mip.mps.gz").read_bytes())
    raw = gzip.compress(text, mtime=0)
    tokens = [b" ", b"\n", b"\t", b"*", b"'MARKER'", b"'INTORG'", b"RANGES", b"BOUNDS", b" BV", b"-", b"0", b"e",
              b"\xff", b"OBJSENSE", b"ENDATA", b" UP", b" FR", b"1e999", b"nan"]
    path = tmp_path / "fuzz.mps.gz"
    loaded = 0
    for k in range(400):
        data = bytearray(text)
        for _ in range(rng.integers(1, 6)):
            at = int(rng.integers(0, len(data)))
            kind = rng.integers(0, 3)
            if kind == 0:
                data[at:at] = tokens[int(rng.integers(0, len(tokens)))]
            elif kind == 1:
                del data[at : at + int(rng.integers(1, 20))]
            else:
                data[at] = int(rng.integers(0, 256))
        blob = gzip.compress(bytes(data), mtime=0)
        if k % 4 == 0:
            # damage the compressed stream itself
            blob = bytearray(raw)
            blob[int(rng.integers(10, len(blob)))] ^= 1 << int(rng.integers(0, 8))
        path.write_bytes(bytes(blob))
        try:
            problem, d = ov.load_mps(str(path))
        except ValueError:
            continue
        assert isinstance(problem, ov.Problem) and set(EMPTY) <= set(d)
        loaded += 1
    assert loaded > 50
