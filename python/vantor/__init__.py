"""vantor: the exchange format of optimisation instances (protocol-buffers messages)."""

from pkgutil import extend_path

# The generated message modules live in the build tree during development (and next to
# these files once installed); extending the package path finds them in either place.
__path__ = extend_path(__path__, __name__)
