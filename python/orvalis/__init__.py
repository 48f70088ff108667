"""orvalis: write mathematical optimisation models symbolically."""

import _orvalis
from _orvalis import *  # noqa: F401,F403

__version__ = _orvalis.__version__
__all__ = list(_orvalis.__all__)

range = _orvalis.range  # noqa: A001 - the module's own interval functions
