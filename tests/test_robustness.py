import pytest

import orvalis as ov


def test_deep_tree_raises_instead_of_crashing_and_frees_cleanly():
    e = ov.NumberLit(1)
    for _ in range(200_000):
        e = pow(e, 2, 3)
    with pytest.raises(RecursionError):
        str(e)
    del e  # releasing the chain must not overflow the stack either


def test_long_sum_built_term_by_term_keeps_every_term():
    s = ov.min(0)
    for i in range(1, 20_001):
        s = s + ov.max(i)
    terms = s.terms
    assert len(terms) == 20_001
    assert str(terms[-1]) == str(ov.max(20_000))


def test_earlier_sums_are_not_changed_by_later_appends():
    base = ov.min(0) + ov.max(1)
    a = base + ov.max(2)
    b = base + ov.max(3)
    assert [str(t) for t in base.terms] == [str(ov.min(0)), str(ov.max(1))]
    assert str(a.terms[-1]) == str(ov.max(2))
    assert str(b.terms[-1]) == str(ov.max(3))
