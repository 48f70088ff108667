"""A first look at orvalis: number literals and the arithmetic that folds them."""

import orvalis as ov

print("orvalis", ov.__version__)
a = ov.NumberLit(3)
b = a * 2 + 0.5
print(f"{a!r} * 2 + 0.5 = {b!r}")
print("power node:", a**2, "| modulo node:", pow(a, 2, 5))
