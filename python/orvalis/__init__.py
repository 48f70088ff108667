"""orvalis: write mathematical optimisation models symbolically."""

import sys as _sys

import _orvalis
from _orvalis import *  # noqa: F401,F403

__version__ = _orvalis.__version__
__all__ = list(_orvalis.__all__)

experimental = _orvalis.experimental
dataset = _orvalis.dataset
range = _orvalis.range  # noqa: A001 - the module's own interval functions

# The classes of the submodules name "orvalis.experimental" and "orvalis.dataset" as their
# module; make those names importable.
_sys.modules.setdefault(__name__ + ".experimental", experimental)
_sys.modules.setdefault(__name__ + ".dataset", dataset)
