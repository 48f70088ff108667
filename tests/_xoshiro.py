"""A plain-Python model of the random instance-data draws, to check generated values exactly."""

import math
import struct

M64 = (1 << 64) - 1
MAX = 1.7976931348623157e308
MAX_RAND = 1.0 - 2.0**-52
WIDEN = 1.0 + 2.0**-52
OPEN_SHIFT = 1.0 - 2.0**-53


class EmptyRange(Exception):
    pass


def _rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & M64


def _from_bits(u):
    return struct.unpack("<d", struct.pack("<Q", u))[0]


def _bits(f):
    return struct.unpack("<Q", struct.pack("<d", f))[0]


class Xoshiro:
    def __init__(self, state):
        self.s = list(state)

    @classmethod
    def seeded(cls, seed):
        z, state = seed, []
        for _ in range(4):
            z = (z + 0x9E3779B97F4A7C15) & M64
            x = z
            x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & M64
            x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & M64
            state.append(x ^ (x >> 31))
        return cls(state)

    def next(self):
        s = self.s
        result = (_rotl((s[1] * 5) & M64, 7) * 9) & M64
        t = (s[1] << 17) & M64
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = _rotl(s[3], 45)
        return result

    # Unit draws.
    def u01(self):
        return (self.next() >> 11) * 2.0**-53

    def v01(self):
        return _from_bits((self.next() >> 12) | 0x3FF0000000000000) - 1.0

    def oc01(self):
        return ((self.next() >> 11) + 1) * 2.0**-53

    def o01(self):
        return _from_bits((self.next() >> 12) | 0x3FF0000000000000) - OPEN_SHIFT

    def half_open(self, lo, hi):
        scale = hi - lo
        while True:
            r = self.v01() * scale + lo
            if r < hi:
                return r

    def closed(self, lo, hi):
        scale = (hi - lo) / MAX_RAND
        if not math.isfinite(scale):
            raise OverflowError("Uniform::new_inclusive: range overflow")
        while scale * MAX_RAND + lo > hi:
            scale = _from_bits(_bits(scale) - 1)
        return self.v01() * scale + lo

    def sample_in_bounds(self, start, end):
        """Bounds are ("in", v), ("ex", v) or None."""
        wide = lambda span: not (span < MAX) or not math.isfinite(span)  # noqa: E731
        if start is not None and start[0] == "in":
            a = start[1]
            if end is not None and end[0] == "in":
                c = end[1]
                if wide(c - a):
                    h = self.v01() * WIDEN
                    return c * h + a * (1 - h)
                return self.closed(a, c)
            if end is not None:
                c = end[1]
                if wide(c - a):
                    m = self.v01()
                    return c * m + a * (1 - m)
                return self.half_open(a, c)
            if wide(MAX - a):
                g = self.v01() * WIDEN
                return g * MAX + a * (1 - g)
            return self.closed(a, MAX)
        if start is not None:
            a = start[1]
            if end is None:
                u = self.oc01()
                return a * (1 - u) + u * MAX
            f = self.oc01() if end[0] == "in" else self.o01()
            return a * (1 - f) + end[1] * f
        if end is None:
            return self.u01()
        c = end[1]
        if end[0] == "in":
            if wide(c + MAX):
                g = self.v01() * WIDEN
                return c * g + (1 - g) * -MAX
            return self.closed(-MAX, c)
        if wide(c + MAX):
            l_ = self.v01()
            return c * l_ + (1 - l_) * -MAX
        return self.half_open(-MAX, c)

    def scalar(self, start, end, integer=False):
        if start is not None and end is not None:
            both_in = start[0] == "in" and end[0] == "in"
            if (both_in and start[1] > end[1]) or (not both_in and start[1] >= end[1]):
                raise EmptyRange("cannot sample empty range")
        r = self.sample_in_bounds(start, end)
        if not integer:
            return r
        below_zero = end is not None and (end[1] < 0 if end[0] == "in" else end[1] <= 0)
        if r < 0 and below_zero:
            return max(float(math.floor(r)), -(2.0**63))
        if not r > 0:
            return 0.0
        return float(min(int(r), M64))

    def size(self, start, end):
        if start is not None and start[0] == "ex" and start[1] == M64:
            raise EmptyRange("cannot sample empty range")
        if end is not None and end[0] == "ex" and end[1] == 0:
            raise EmptyRange("cannot sample empty range")
        lo = 0 if start is None else start[1] + (start[0] == "ex")
        hi = M64 if end is None else end[1] - (end[0] == "ex")
        if lo > hi:
            raise EmptyRange("cannot sample empty range")
        n = (hi - lo + 1) & M64
        if n == 0:
            return self.next()
        zone = ((n << (64 - n.bit_length())) & M64) - 1
        while True:
            p = self.next() * n
            if p & M64 <= zone:
                return lo + (p >> 64)


DEFAULT_SIZE = (("in", 1), ("in", 5))
DEFAULT_VALUE = (("in", -1.0), ("in", 1.0))
