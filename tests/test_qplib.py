"""load_qplib: QPLIB files into a Problem, its instance data and the file's extra data."""

import errno
import math
import os
import pathlib
import random

import numpy as np
import pytest

import orvalis as ov

DATA = pathlib.Path(__file__).parent / "data"
INF = math.inf

# A small file touching every section: 5 variables (1 and 2 integer with bounds 0..1, so
# binary; 3 and 4 continuous; 5 integer), 2 quadratic constraints, infinity 1e20.
BASE = """\
! a comment line
test_instance
QMQ
minimize
5  # number of variables
2  # number of constraints
2  # objective quadratic terms
1 1 4.0
3 1 2.0
0.5  # default linear coefficient
1
2 3.0
10.0  # objective constant
1  # constraint quadratic terms
1 2 2 6.0
3  # constraint linear terms
1 1 1.0
2 3 2.0
2 4 -1.0
1e20  # infinity
-1e20  # default lower side
1
2 -5.0
3.0  # default upper side
1
2 1e20
0.0  # default lower bound
1
4 -2.0
1e20  # default upper bound
2
1 1
2 1
1  # default variable type
2
3 0
4 0
0.0  # default starting x
1
1 0.5
0.0  # default starting y
1
2 1.5
0.0  # default starting z
0
2  # variable names
1 alpha
3 gamma beta
1  # constraint names
2 second
"""


def lines_of(text):
    return text.splitlines()


@pytest.fixture
def load(tmp_path):
    def load(text, *args, **kwargs):
        path = tmp_path / "m.qplib"
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        return ov.load_qplib(str(path), *args, **kwargs)

    return load


def edit(text, line, new, count=1):
    """The text with `count` lines from its 1-based `line` on replaced by `new` (a line or a list)."""
    lines = lines_of(text)
    lines[line - 1 : line - 1 + count] = new if isinstance(new, list) else [new]
    return "\n".join(lines) + "\n"


KEYS = ["ni", "nb", "nr", "ui", "ur", "li", "lr",
        "q0_bb", "q0_bi", "q0_br", "q0_ii", "q0_ir", "q0_rr",
        "q0_col_bb", "q0_col_bi", "q0_col_br", "q0_col_ii", "q0_col_ir", "q0_col_rr",
        "b0_b", "b0_i", "b0_r",
        "bb", "ii", "rr", "bi", "br", "ir", "col_bb", "col_ii", "col_rr", "col_bi", "col_br", "col_ir",
        "b", "i", "r", "col_b", "col_i", "col_r",
        "gte_idx", "constr_c_l", "lte_idx", "constr_c_u"]


# ---------------------------------------------------------------------------------------------
# The function


def test_signature_and_doc():
    assert ov.load_qplib.__text_signature__ == "(path, load_extra_data=False)"
    assert ov.load_qplib.__doc__ == (
        "Load a file in QPLIB format to generate a `Problem` object and a\n"
        "corresponding instance data dictionary.\n\n"
        "Note regarding the final sections of qplib files:\n"
        "- starting points of x, y (lagrange multipliers), z (dual variables)\n"
        "- variable names and constraint names\n\n"
        "These are not directly supported by orvalis and not linked to the\n"
        "Problem object, and are thus not part of the instance data. With the\n"
        "optional argument `load_extra_data=True`, these final sections of the qplib\n"
        "file are parsed and returned alongisde the problem.\n\n"
        "The `extra_data` dictionary is provided effectively raw, just as it is in\n"
        "the file, with entries being dictionaries keyed by variable/constraint\n"
        "indices. These are provided as-is, and do not match the rest the indices\n"
        "seen in `instance_data`.\n\n"
        "Args\n-----\n- `load_extra_data`(`bool`)\n\n"
        "Returns\n----\n"
        "- (`problem`, `instance_data)`: a `Problem` and a dictionary generated from\n"
        "the parsed file.\n\nor\n\n"
        "- (`problem`, `instance_data`, `extra_data`): if `load_extra_data`; the\n"
        "additional dictionary holds information on starting points, variable names\n"
        "and constraint names, as defined in the file."
    )
    assert "load_qplib" in ov.__all__


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: ov.load_qplib(), "load_qplib() missing 1 required positional argument: 'path'"),
        (lambda: ov.load_qplib(pathlib.Path("x")), "argument 'path': 'PosixPath' object cannot be converted to 'PyString'"),
        (lambda: ov.load_qplib(b"x"), "argument 'path': 'bytes' object cannot be converted to 'PyString'"),
        (lambda: ov.load_qplib("/nonexistent", 1), "argument 'load_extra_data': 'int' object cannot be converted to 'PyBool'"),
        (lambda: ov.load_qplib("/nonexistent", load_extra_data=None),
         "argument 'load_extra_data': 'NoneType' object cannot be converted to 'PyBool'"),
        (lambda: ov.load_qplib("x", False, 1), "load_qplib() takes from 1 to 2 positional arguments but 3 were given"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_unencodable_path():
    with pytest.raises(UnicodeEncodeError):
        ov.load_qplib("\udcff")


def test_open_failures(tmp_path):
    with pytest.raises(ValueError) as e:
        ov.load_qplib(str(tmp_path / "missing.qplib"))
    assert str(e.value) == os.strerror(errno.ENOENT)
    with pytest.raises(ValueError) as e:
        ov.load_qplib(str(tmp_path))
    assert str(e.value) == os.strerror(errno.EISDIR)
    with pytest.raises(ValueError, match="^file name contained an unexpected NUL byte$"):
        ov.load_qplib(str(tmp_path / "x\0y"))


@pytest.mark.parametrize("flag", [True, np.bool_(True)])
def test_result_shapes(load, flag):
    result = load(BASE)
    assert type(result) is tuple and len(result) == 2
    problem, d = result
    assert isinstance(problem, ov.Problem) and type(d) is dict
    result = load(BASE, flag)
    assert len(result) == 3 and type(result[2]) is dict
    assert len(load(BASE, load_extra_data=False)) == 2
    path_kw = ov.load_qplib(path=str(DATA / "QPLIB_0018.qplib"), load_extra_data=np.bool_(False))
    assert len(path_kw) == 2


# ---------------------------------------------------------------------------------------------
# The dictionaries


def test_instance_data(load):
    problem, d = load(BASE)
    assert list(d) == KEYS
    e = [[], []]
    assert d == {
        "ni": 1, "nb": 2, "nr": 2,
        "ui": [INF], "ur": [INF, INF], "li": [0.0], "lr": [0.0, -2.0],
        # (1, 1) is halved; (3, 1) is real x binary, so br with the binary position first
        "q0_bb": [2.0], "q0_bi": [], "q0_br": [2.0], "q0_ii": [], "q0_ir": [], "q0_rr": [],
        "q0_col_bb": [(0, 0)], "q0_col_bi": [], "q0_col_br": [(0, 0)], "q0_col_ii": [], "q0_col_ir": [],
        "q0_col_rr": [],
        "b0_b": [0.5, 3.0], "b0_i": [0.5], "b0_r": [0.5, 0.5],
        "bb": [[3.0], []], "ii": e, "rr": e, "bi": e, "br": e, "ir": e,
        "col_bb": [[(1, 1)], []], "col_ii": e, "col_rr": e, "col_bi": e, "col_br": e, "col_ir": e,
        "b": [[1.0], []], "i": e, "r": [[], [2.0, -1.0]], "col_b": [[0], []], "col_i": e, "col_r": [[], [0, 1]],
        "gte_idx": [1], "constr_c_l": [-5.0], "lte_idx": [0], "constr_c_u": [3.0],
    }
    assert type(d["q0_col_bb"][0]) is tuple
    assert problem.name == "test_instance" and problem.sense == ov.ProblemSense.MINIMIZE


def test_extra_data(load):
    _, _, extra = load(BASE, True)
    assert list(extra) == ["default_starting_x", "starting_x", "default_starting_y", "starting_y",
                           "default_starting_z", "starting_z", "var_names", "constr_names"]
    assert extra == {
        "default_starting_x": 0.0, "starting_x": {0: 0.5},
        "default_starting_y": 0.0, "starting_y": {1: 1.5},
        "default_starting_z": 0.0, "starting_z": {},
        # a name is one field
        "var_names": {0: "alpha", 2: "gamma"}, "constr_names": {1: "second"},
    }


def test_index_zero_in_a_map_section_is_kept_apart(load):
    # The file counts from 1; its index 0 is kept under -1, never a real variable.
    text = edit(BASE, 39, ["2", "0 7.5", "1 0.5"], count=2)
    _, _, extra = load(text, True)
    assert extra["starting_x"] == {-1: 7.5, 0: 0.5}


# ---------------------------------------------------------------------------------------------
# Reading


@pytest.mark.parametrize(
    "line, new, message",
    [
        (3, "QC", "Invalid problem type: QC (at line 3)"),
        (3, "XCQ", "Invalid problem type: XCQ (at line 3)"),
        (3, "QXQ", "Invalid problem type: QXQ (at line 3)"),
        (3, "QCX", "Invalid problem type: QCX (at line 3)"),
        (4, "max", "Invalid OBJSENSE: max (at line 4)"),
        (4, "Minimise", "Invalid OBJSENSE: Minimise (at line 4)"),
        (5, "five", "invalid digit found in string (at line 5)"),
        (5, "-5", "invalid digit found in string (at line 5)"),
        (5, "+", "invalid digit found in string (at line 5)"),
        (5, "18446744073709551616", "number too large to fit in target type (at line 5)"),
        (14, "2147483648", "number too large to fit in target type (at line 14)"),
        # unsigned counts: objective terms, linear entries, starting values, names
        (7, "-1", "invalid digit found in string (at line 7)"),
        (46, "-2", "invalid digit found in string (at line 46)"),
        (14, "-2147483649", "number too small to fit in target type (at line 14)"),
        (10, "0.5.5", "invalid float literal (at line 10)"),
        (8, "1 1  4.0", "cannot parse float from empty string (at line 8)"),
        (8, " 1 1 4.0", "cannot parse integer from empty string (at line 8)"),
        (8, "1 1", "Line 8 did not match expected formatting"),
        (8, "1 1 # 4.0", "Line 8 did not match expected formatting"),
        (8, "1 x 4.0", "invalid digit found in string (at line 8)"),
        (36, "3 3", "Invalid variable type: 3 (at line 36)"),
        (34, "c", "Invalid variable type: c (at line 34)"),
        (34, "01  # default", "Invalid variable type: 01 (at line 34)"),
        (15, "3 2 2 6.0", "index 3 is out of range for 2 entries (at line 15)"),
        (15, "0 2 2 6.0", "index 0 is out of range for 2 entries (at line 15)"),
        (17, "3 1 1.0", "index 3 is out of range for 2 entries (at line 17)"),
        (23, "3 -5.0", "index 3 is out of range for 2 entries (at line 23)"),
        (29, "6 -2.0", "index 6 is out of range for 5 entries (at line 29)"),
        (32, "0 1", "index 0 is out of range for 5 entries (at line 32)"),
        (37, "9 0", "index 9 is out of range for 5 entries (at line 37)"),
    ],
)
def test_errors(load, line, new, message):
    with pytest.raises(ValueError) as e:
        load(edit(BASE, line, new))
    assert str(e.value) == message


def test_unexpected_end_of_file(load):
    lines = lines_of(BASE)
    for cut in [0, 1, 5, 20, len(lines) - 1]:
        with pytest.raises(ValueError) as e:
            load("\n".join(lines[:cut]))
        assert str(e.value) == f"Unexpected end of file at line {cut}"
    # Trailing blank and comment lines are counted too.
    with pytest.raises(ValueError, match="^Unexpected end of file at line 12$"):
        load("\n".join(lines[:10]) + "\n\n# c\n")


def test_a_line_that_is_not_utf8_ends_the_input(load):
    text = BASE.encode().replace(b"10.0  # objective constant", b"10.0  # objective \xff constant")
    with pytest.raises(ValueError, match="^Unexpected end of file at line 12$"):
        load(text)


def test_a_line_longer_than_a_mebibyte_is_refused(load):
    with pytest.raises(ValueError, match="^Line 2 did not match expected formatting$"):
        load("name\n" + "Q" * (1 << 21))


@pytest.mark.parametrize("n, what", [("1000000000000000", "variables"), ("18446744073709551615", "variables")])
def test_sizes_that_no_memory_can_hold_are_refused(load, n, what):
    with pytest.raises(ValueError) as e:
        load(edit(BASE, 5, n))
    assert str(e.value) == f"the number of {what} (= {n}) needs more memory than this machine has (at line 5)"
    with pytest.raises(ValueError) as e:
        load(edit(BASE, 6, n))
    assert str(e.value) == f"the number of constraints (= {n}) needs more memory than this machine has (at line 6)"


def test_comments_blank_lines_and_entry_comments(load):
    text = edit(BASE, 8, ["", "# between entries", "   % indented comment", "1 1 4.0 # trailing", "! more"])
    text = edit(text, 4, "MAXIMIZE")
    text = edit(text, 3, "qmqX")
    problem, d = load(text)
    assert d["q0_bb"] == [2.0] and problem.sense == ov.ProblemSense.MAXIMIZE
    # A tab separates fields like a space; extra fields are ignored.
    problem, d = load(edit(BASE, 8, "1\t1\t4.0 extra fields"))
    assert d["q0_bb"] == [2.0]
    # CRLF line endings
    problem, d2 = load(BASE.replace("\n", "\r\n"))
    assert d2 == load(BASE)[1]


def test_white_space_of_single_values_and_of_entries(load):
    # Single values end at any Unicode white space; entry fields are cut at ASCII white space only.
    _, d = load(edit(BASE, 10, "0.5\u2003# default"))
    assert d["b0_r"] == [0.5, 0.5]
    with pytest.raises(ValueError, match=r"^invalid digit found in string \(at line 8\)$"):
        load(edit(BASE, 8, "1\u00a01 1 4.0"))


def test_lines_after_the_constraint_names_are_not_read(load):
    assert load(BASE + "anything at all\n1 2 3\n", True)[1:] == load(BASE, True)[1:]


def test_later_entries_replace_earlier(load):
    _, d = load(edit(BASE, 7, ["3", "1 1 4.0", "3 1 2.0", "1 1 8.0"], count=3))
    assert d["q0_bb"] == [4.0]


def test_negative_signed_counts_read_no_entries(load):
    # The constraint quadratic count -1 reads nothing; the next line is the linear count.
    _, d = load(edit(BASE, 14, ["-1"]).replace("1 2 2 6.0\n", "", 1))
    assert d["bb"] == [[], []]


def test_infinity_sides_and_clamping(load):
    text = edit(BASE, 21, "-1e21")  # default lower side beyond the infinity: present, then -inf
    text = edit(text, 29, "4 1e30")  # a lower bound of +1e30 becomes -inf
    text = edit(text, 32, "1 -1e25")  # an upper bound of -1e25 becomes +inf
    problem, d = load(text)
    assert d["gte_idx"] == [0, 1] and d["constr_c_l"] == [-INF, -5.0]
    assert d["lr"] == [0.0, -INF]
    # variable 1's upper bound is now -1e25 -> inf, so it is no longer binary
    assert (d["nb"], d["ni"]) == (1, 2) and d["ui"] == [INF, INF]


@pytest.mark.parametrize(
    "bounds, nb, ni",
    [
        (("0", "1"), 2, 1),
        (("1", "1"), 2, 1),
        (("0", "0"), 2, 1),
        (("0", "2"), 1, 2),
        (("-1", "1"), 1, 2),
    ],
)
def test_binary_detection(load, bounds, nb, ni):
    lo, up = bounds
    # variable 1's bounds through the bound entries
    text = edit(BASE, 32, f"1 {up}")
    text = edit(text, 28, ["2", "4 -2.0", f"1 {lo}"], count=2)
    _, d = load(text)
    assert (d["nb"], d["ni"]) == (nb, ni)


def test_binary_typed_variables_keep_their_type_whatever_the_bounds(load):
    _, d = load(edit(BASE, 36, "3 2"))
    # variable 3 typed 2 (binary) with bounds 0..inf
    assert (d["nb"], d["nr"]) == (3, 1)


def small(kind, m="", constraints="", sides="", bounds="0\n0\n1\n0\n", types="", y=""):
    """A three-variable file of the given type; the optional sections are given as text."""
    quadratic = "" if kind[0].upper() == "L" else "1\n1 1 2.0\n"
    return ("small\n" + kind + "\nminimize\n3\n" + m + quadratic + "0\n1\n2 -1.5\n0.0\n" + constraints
            + "1e20\n" + sides + bounds + types + "0.0\n0\n" + y + "0.0\n0\n0\n0\n")


def test_without_constraints(load):
    problem, d = load(small("QCN"))
    assert (d["nb"], d["ni"], d["nr"]) == (0, 0, 3)
    assert d["q0_rr"] == [1.0] and d["b0_r"] == [0.0, -1.5, 0.0]
    for key in KEYS[22:]:
        assert d[key] == []
    assert problem.constraints == {}
    _, _, extra = load(small("QCB"), True)
    assert extra["default_starting_y"] == 0.0 and extra["starting_y"] == {}


def test_binary_letter(load):
    # No bound or type sections: all binary with bounds 0 and 1.
    _, d = load(small("LBN", bounds=""))
    assert (d["nb"], d["ni"], d["nr"]) == (3, 0, 0) and d["q0_bb"] == [] and d["b0_b"] == [0.0, -1.5, 0.0]


@pytest.mark.parametrize("bounds, nb, ni", [("0\n0\n1\n0\n", 3, 0), ("0\n0\n2\n0\n", 0, 3), ("0\n0\n2\n1\n2 1\n", 1, 2)])
def test_integer_letter(load, bounds, nb, ni):
    _, d = load(small("LIN", bounds=bounds))
    assert (d["nb"], d["ni"]) == (nb, ni)


def test_linear_constraint_letter(load):
    text = small("LCL", m="2\n", constraints="2\n1 1 1.0\n2 3 4.0\n", sides="1\n0\n1e20\n1\n2 9\n", y="0.0\n0\n")
    problem, d = load(text)
    for key in ["bb", "ii", "rr", "bi", "br", "ir", "col_bb", "col_ii", "col_rr", "col_bi", "col_br", "col_ir"]:
        assert d[key] == []
    assert d["r"] == [[1.0], [4.0]] and d["col_r"] == [[0], [2]] and d["b"] == [[], []] and d["i"] == [[], []]
    assert (d["gte_idx"], d["constr_c_l"], d["lte_idx"], d["constr_c_u"]) == ([0, 1], [1.0, 1.0], [1], [9.0])
    assert list(problem.constraints) == ["Greater-than-eq", "Less-than-eq"]


def test_term_naming_a_missing_variable(load):
    with pytest.raises(ValueError) as e:
        load(edit(BASE, 9, "6 1 2.0"))
    assert str(e.value) == "a term refers to the variable with index 6, which does not exist (the file has 5 variables)"
    with pytest.raises(ValueError) as e:
        load(edit(BASE, 17, "1 0 1.0"))
    assert str(e.value) == "a term refers to the variable with index 0, which does not exist (the file has 5 variables)"
    # An objective linear entry for a missing variable is ignored.
    _, d = load(edit(BASE, 12, "9 3.0"))
    assert d["b0_b"] == [0.5, 0.5]


def test_term_order(load):
    text = edit(BASE, 7, ["3", "2 1 4.0", "1 1 4.0", "1 2 4.0"], count=3)
    _, d = load(text)
    assert d["q0_bb"] == [2.0, 4.0, 4.0] and d["q0_col_bb"] == [(0, 0), (0, 1), (1, 0)]


def test_constraints_without_terms(load):
    text = small("LCL", m="1\n", constraints="0\n", sides="0\n0\n1e20\n0\n", y="0.0\n0\n")
    with pytest.raises(ov.ModelingError, match="^Constraint expression does not contain a decision variable$"):
        load(text)


# ---------------------------------------------------------------------------------------------
# The problem


WORDS = {"b": "binary", "i": "integer", "r": "continuous"}
LONG = {p: f"{WORDS[p[0]]} * {WORDS[p[1]]}" for p in ["bb", "ii", "rr", "bi", "br", "ir"]}


def expected_model(classes, objective_pairs, linear_classes, constant, pairs, lin, families):
    """The problem the conversion builds, written with the Python API."""
    words = {"b": "binary", "i": "integer", "r": "real"}
    var = {}
    size = {}
    for c in "bir":
        if c not in classes:
            continue
        n = ov.Placeholder("n" + c, ndim=0, description=f"Number of {words[c]} variables", latex=f"N^{c.upper()}")
        size[c] = n
        if c == "b":
            var[c] = ov.BinaryVar("xb", shape=[n], latex="x^B", description="Binary variables")
        else:
            u = ov.Placeholder("u" + c, ndim=1, description=f"Upper bounds for {words[c]} variables", latex=f"u^{c.upper()}")
            lo = ov.Placeholder("l" + c, ndim=1, description=f"Lower bounds for {words[c]} variables", latex=f"l^{c.upper()}")
            cls = ov.IntegerVar if c == "i" else ov.ContinuousVar
            var[c] = cls("x" + c, shape=[n], lower_bound=lo, upper_bound=u, latex=f"x^{c.upper()}",
                         description=f"{words[c].capitalize()} variables")
    quad = 0
    for p in ["bb", "ii", "rr", "bi", "br", "ir"]:
        if p not in objective_pairs:
            continue
        q = ov.Placeholder("q0_" + p, ndim=1, description=f"Coefficients of {LONG[p]} terms in the objective function",
                           latex="Q^{0" + p.upper() + "}")
        col = ov.Placeholder("q0_col_" + p, ndim=2,
                             description=f"Column indices for {LONG[p]} terms in the objective function",
                             latex="col^{0" + p.upper() + "}")
        i = ov.Element("i" + p, belong_to=(0, q.len_at(0)),
                       description=f"Index for {LONG[p]} terms in the objective function", latex="i")
        quad = quad + ov.sum(i, q[i] * var[p[0]][col[i, 0]] * var[p[1]][col[i, 1]])
    linear = 0
    for c in "bir":
        if c not in linear_classes:
            continue
        b = ov.Placeholder("b0_" + c, ndim=1, description=f"Coefficients of linear {WORDS[c]} terms in the objective function",
                           latex="b^{0" + c.upper() + "}")
        i = ov.Element("i" + c, belong_to=(0, size[c]),
                       description=f"Index for {WORDS[c]} term linear coefficients (obf function)", latex="i")
        linear = linear + ov.sum(i, b[i] * var[c][i])
    objective = quad + linear + constant

    def term_sum(k):
        # the quadratic sums and the linear sums are added up separately, then together
        quad = 0
        for p in ["bb", "ii", "rr", "bi", "br", "ir"]:
            if p not in pairs:
                continue
            P = ov.Placeholder(p, ndim=2, description=f"Coefficients of {LONG[p]} terms in constraints",
                               latex="Q^{j" + p.upper() + "}")
            C = ov.Placeholder("col_" + p, ndim=3, description=f"Column indices for {LONG[p]} terms in constraints",
                               latex="col^{j" + p.upper() + "}")
            p_latex, c_latex = "Q^{j" + p.upper() + "}", "col^{j" + p.upper() + "}"
            row = P[k]
            row.set_latex(p_latex)
            i = ov.Element("i_" + p, belong_to=(0, row.len_at(0)),
                           description=f"Index for {LONG[p]} terms in a given constraint", latex="i")
            c0, c1, coef = C[k, i, 0], C[k, i, 1], P[k, i]
            c0.set_latex(c_latex + "_{i, 0}")
            c1.set_latex(c_latex + "_{i, 1}")
            coef.set_latex(p_latex + "_{i}")
            quad = quad + ov.sum(i, coef * var[p[0]][c0] * var[p[1]][c1])
        linear = 0
        for c in "bir":
            if c not in lin:
                continue
            B = ov.Placeholder(c, ndim=2, description=f"Coefficients of {WORDS[c]} terms in constraints",
                               latex="b^{j" + c.upper() + "}")
            C = ov.Placeholder("col_" + c, ndim=2, description=f"Column indices for {WORDS[c]} terms in constraints",
                               latex="col^{j" + c.upper() + "}")
            b_latex, c_latex = "b^{j" + c.upper() + "}", "col^{j" + c.upper() + "}"
            row = B[k]
            row.set_latex(b_latex)
            i = ov.Element("i_" + c, belong_to=(0, row.len_at(0)),
                           description=f"Index for {WORDS[c]} terms in a given constraint", latex="i")
            coef, column = B[k, i], C[k, i]
            coef.set_latex(b_latex + "_{i}")
            column.set_latex(c_latex + "_{i}")
            linear = linear + ov.sum(i, coef * var[c][column])
        return quad + linear

    constraints = {}
    for name, side, side_desc, side_latex, idx, idx_desc, idx_latex, j_desc in [
        ("Greater-than-eq", "constr_c_l", ">= Constraint right-hand sides", "c^l", "gte_idx",
         "Indices of greater-than-eq constraints", "gte", "Index for GTE constraints"),
        ("Less-than-eq", "constr_c_u", "<= Constraint right-hand sides", "c^u", "lte_idx",
         "Indices of less-than-eq constraint", "lte", "Index for LTE constraints"),
    ]:
        if name not in families:
            continue
        s = ov.Placeholder(side, ndim=1, description=side_desc, latex=side_latex)
        index = ov.Placeholder(idx, ndim=1, description=idx_desc, latex=idx_latex)
        j = ov.Element("j", belong_to=(0, index.len_at(0)), description=j_desc)
        left = term_sum(index[j])
        expr = left >= s[j] if name == "Greater-than-eq" else left <= s[j]
        constraints[name] = ov.Constraint(name, expr, forall=[j])
    return objective, constraints


def check_structure(problem, expected):
    objective, constraints = expected
    assert repr(problem.objective) == repr(objective if not isinstance(objective, float) else ov.NumberLit(objective))
    assert list(problem.constraints) == list(constraints)
    for name, c in problem.constraints.items():
        want = constraints[name]
        assert c.sense == want.sense
        assert repr(c.left) == repr(want.left) and repr(c.right) == repr(want.right)
        assert repr(c.forall) == repr(want.forall)
        assert c._repr_latex_() == want._repr_latex_()
    assert problem.custom_penalty_terms == {}


def test_problem_of_base_file(load):
    problem, d = load(BASE)
    expected = expected_model("bir", ["bb", "br"], "bir", 10.0, ["bb"], "br", ["Greater-than-eq", "Less-than-eq"])
    check_structure(problem, expected)
    assert {p.name for p in problem.used_placeholders()} <= set(d)
    latex = problem.constraints["Less-than-eq"]._repr_latex_()
    assert "Q^{jBB}_{i} \\cdot x^B_{col^{jBB}_{i, 0}} \\cdot x^B_{col^{jBB}_{i, 1}}" in latex


def test_problem_with_only_linear_objective_and_zero_constant(load):
    problem, _ = load(small("LCN"))
    check_structure(problem, expected_model("r", [], "r", 0.0, [], "", []))
    assert "+ 0" not in str(problem.objective)


def test_objective_without_terms_is_the_constant(load):
    # No variables at all: the objective is the float literal of the constant.
    text = "empty\nLCN\nmaximize\n0\n0.0\n0\n-3.5\n1e20\n0.0\n0\n0.0\n0\n0.0\n0\n0.0\n0\n0\n0\n"
    problem, d = load(text)
    assert repr(problem.objective) == "NumberLit(value=-3.5)"
    assert problem.sense == ov.ProblemSense.MAXIMIZE and problem.constraints == {}
    assert (d["nb"], d["ni"], d["nr"]) == (0, 0, 0)


def test_problem_with_greater_constraints_only(load):
    text = small("LCL", m="1\n", constraints="1\n1 1 1.0\n", sides="0\n0\n1e20\n0\n", y="0.0\n0\n")
    problem, _ = load(text)
    check_structure(problem, expected_model("r", [], "r", 0.0, [], "r", ["Greater-than-eq"]))


# ---------------------------------------------------------------------------------------------
# End to end


def read_qplib_independently(path):
    """A plain reading of the published QPLIB layout, for cross-checking."""
    it = (line.split() for line in open(path) if line.strip() and line.strip()[0] not in "!#%")
    nxt = lambda: next(it)  # noqa: E731
    name = nxt()[0]
    kind = nxt()[0].upper()
    sense = nxt()[0].lower()
    n = int(nxt()[0])
    has_cons = kind[2] in "LDCQ"
    m = int(nxt()[0]) if has_cons else 0

    def entries(count, width):
        return [nxt()[:width] for _ in range(count)]

    obj_q = [(int(i) - 1, int(j) - 1, float(v)) for i, j, v in entries(int(nxt()[0]), 3)] if kind[0] != "L" else []
    default = float(nxt()[0])
    lin = [default] * n
    for i, v in entries(int(nxt()[0]), 2):
        lin[int(i) - 1] = float(v)
    const = float(nxt()[0])
    con_q = [(int(k) - 1, int(i) - 1, int(j) - 1, float(v)) for k, i, j, v in entries(int(nxt()[0]), 4)] if kind[2] in "DCQ" else []
    con_l = [(int(k) - 1, int(i) - 1, float(v)) for k, i, v in entries(int(nxt()[0]), 3)] if has_cons else []
    infinity = float(nxt()[0])

    def dense(size):
        values = [float(nxt()[0])] * size
        for i, v in entries(int(nxt()[0]), 2):
            values[int(i) - 1] = float(v)
        return values

    lhs, rhs = (dense(m), dense(m)) if has_cons else ([], [])
    lower, upper = (dense(n), dense(n)) if kind[1] != "B" else ([0.0] * n, [1.0] * n)
    if kind[1] in "MG":
        types = [int(nxt()[0])] * n
        for i, t in entries(int(nxt()[0]), 2):
            types[int(i) - 1] = int(t)
    else:
        types = [{"C": 0, "B": 2, "I": 1}[kind[1]]] * n
    for k in range(n):
        if types[k] == 1 and (lower[k], upper[k]) in [(0, 1), (1, 1), (0, 0)]:
            types[k] = 2
    return dict(name=name, sense=sense, n=n, m=m, obj_q=obj_q, lin=lin, const=const, con_q=con_q, con_l=con_l,
                infinity=infinity, lhs=lhs, rhs=rhs, types=types)


def evaluate(f, x):
    form = f.WhichOneof("form")
    if form == "constant":
        return f.constant
    lin = f.linear if form == "linear" else f.quadratic.linear
    total = sum(t.coefficient * x[t.id] for t in lin.terms) + lin.constant
    if form == "quadratic":
        q = f.quadratic
        total += sum(v * x[r] * x[c] for r, c, v in zip(q.rows, q.columns, q.values))
    return total


def quadratic_value(terms, lin_terms, x):
    return (sum((0.5 if i == j else 1.0) * v * x[i] * x[j] for i, j, v in terms)
            + sum(v * x[i] for i, v in lin_terms))


# name: (variables, constraints, binaries, integers, continuous), from QPLIB's instance table
STATS = {
    "QPLIB_0018": (50, 1, 0, 0, 50),
    "QPLIB_0031": (60, 32, 30, 0, 30),
    "QPLIB_0681": (215, 467, 72, 0, 143),
    "QPLIB_0698": (118, 141, 55, 0, 63),
    "QPLIB_1493": (40, 5, 0, 0, 40),
    "QPLIB_5881": (120, 0, 120, 0, 0),
}


@pytest.mark.parametrize("name", sorted(STATS))
def test_sample_files_end_to_end(name):
    path = str(DATA / f"{name}.qplib")
    problem, d = ov.load_qplib(path)
    n, m, nb, ni, nr = STATS[name]
    assert (d["nb"], d["ni"], d["nr"]) == (nb, ni, nr)
    assert problem.name == name
    file = read_qplib_independently(path)
    assert (file["n"], file["m"]) == (n, m)
    assert problem.sense == (ov.ProblemSense.MAXIMIZE if file["sense"] == "maximize" else ov.ProblemSense.MINIMIZE)

    inst = ov.Interpreter(d).eval_problem(problem)
    assert len(inst.decision_variables) == n
    # Model variable k is x<class>[position within the class].
    letters = {2: "xb", 1: "xi", 0: "xr"}
    counters = {0: 0, 1: 0, 2: 0}
    ids = {(v.name, v.subscripts[0]): v.id for v in inst.decision_variables}
    model_id = []
    for t in file["types"]:
        model_id.append(ids[(letters[t], counters[t])])
        counters[t] += 1

    rng = random.Random(name)
    x = [rng.uniform(-2, 2) for _ in range(n)]
    by_id = {model_id[k]: x[k] for k in range(n)}
    want = quadratic_value(file["obj_q"], enumerate(file["lin"]), x) + file["const"]
    assert evaluate(inst.objective, by_id) == pytest.approx(want, rel=1e-9, abs=1e-9)

    # Each constraint k with a finite side appears once per side: g(x) - c_l >= 0, g(x) - c_u <= 0.
    rows = {}
    for k, i, j, v in file["con_q"]:
        rows.setdefault(k, ([], []))[0].append((i, j, v))
    for k, i, v in file["con_l"]:
        rows.setdefault(k, ([], []))[1].append((i, v))
    g = {k: quadratic_value(q, lin, x) for k, (q, lin) in rows.items()}
    expected = []
    for k in range(m):
        if abs(file["lhs"][k]) != file["infinity"]:
            expected.append(("Greater-than-eq", k, g.get(k, 0.0) - file["lhs"][k]))
        if abs(file["rhs"][k]) != file["infinity"]:
            expected.append(("Less-than-eq", k, g.get(k, 0.0) - file["rhs"][k]))
    got = []
    for c in inst.constraints:
        j = c.subscripts[0]
        k = (d["gte_idx"] if c.name == "Greater-than-eq" else d["lte_idx"])[j]
        value = evaluate(c.function, by_id)
        # both senses are written as "<= 0"
        got.append((c.name, k, -value if c.name == "Greater-than-eq" else value))
    assert sorted((a, b) for a, b, _ in got) == sorted((a, b) for a, b, _ in expected)
    got_values = {(a, b): v for a, b, v in got}
    for a, b, v in expected:
        assert got_values[(a, b)] == pytest.approx(v, rel=1e-9, abs=1e-9)


def test_mutated_files_give_clean_results(tmp_path):
    # Damaged files end in a model or a ValueError (or the ModelingError of constraints
    # without terms), never anything worse.
    rng = random.Random(11)
    tokens = ["\n", " ", "\t", "#", "0", "-1", "99", "1e20", "nan", "2", "QCQ", "LBN", "MGL", "\n\n", "4294967296"]
    lines = lines_of(BASE)
    path = tmp_path / "fuzz.qplib"
    loaded = 0
    for _ in range(500):
        data = list(lines)
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(data))
            kind = rng.randrange(4)
            if kind == 0:
                del data[at]
            elif kind == 1:
                data.insert(at, data[rng.randrange(len(data))])
            else:
                line = data[at]
                pos = rng.randrange(len(line) + 1)
                data[at] = line[:pos] + rng.choice(tokens) + line[pos + (kind == 3):]
        path.write_text("\n".join(data) + "\n")
        try:
            result = ov.load_qplib(str(path), load_extra_data=True)
        except (ValueError, ov.ModelingError):
            continue
        problem, d, extra = result
        assert list(d) == KEYS and len(extra) == 8
        loaded += 1
        try:
            ov.Interpreter(d).eval_problem(problem)
        except ov.InterpreterError:
            pass
    assert loaded > 20
