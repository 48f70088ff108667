"""The LaTeX formula of an object as the printer tests read it."""

LATEX_OPEN = "$$\\displaystyle "


def latex(obj):
    """The LaTeX formula of an object, without the display wrapper."""
    text = obj._repr_latex_()
    assert text.startswith(LATEX_OPEN) and text.endswith("$$"), text
    return text[len(LATEX_OPEN) : -2]
