"""orvalis: write mathematical optimisation models symbolically."""

import sys as _sys

import _orvalis
from _orvalis import *  # noqa: F401,F403

__version__ = _orvalis.__version__
__all__ = list(_orvalis.__all__)

experimental = _orvalis.experimental
range = _orvalis.range  # noqa: A001 - the module's own interval functions

# The result classes name "orvalis.experimental" as their module; make that name importable.
_sys.modules.setdefault(__name__ + ".experimental", experimental)
