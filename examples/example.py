"""The main road of orvalis: a knapsack written symbolically, instance data, and the
solver-ready vantor instance that the interpreter makes of them."""

import orvalis as ov

# The model: which items to pack so that their value is largest and their weight fits.
v = ov.Placeholder("v", ndim=1, description="value of each item")
w = ov.Placeholder("w", ndim=1, description="weight of each item")
capacity = ov.Placeholder("C", description="capacity of the knapsack")
n = v.len_at(0, latex="N")
i = ov.Element("i", belong_to=(0, n))
x = ov.BinaryVar("x", shape=[n], description="1 when the item is packed")

problem = ov.Problem("knapsack", sense=ov.ProblemSense.MAXIMIZE)
problem += ov.sum(i, v[i] * x[i])
problem += ov.Constraint("capacity", ov.sum(i, w[i] * x[i]) <= capacity)

# The instance data, and the instance the interpreter evaluates the model into.
data = {"v": [10, 13, 18, 31, 7, 15], "w": [11, 15, 20, 35, 10, 33], "C": 47}
instance = ov.Interpreter(data).eval_problem(problem)

sense = {1: "minimise", 2: "maximise"}[instance.sense]
print(f"instance {instance.description.name!r} by {instance.description.creator}, {sense}")
print(f"{len(instance.decision_variables)} decision variables:")
for dv in instance.decision_variables:
    print(f"  id {dv.id}: {dv.name}{list(dv.subscripts)} in [{dv.bound.lower:g}, {dv.bound.upper:g}]")
terms = " + ".join(f"{t.coefficient:g} x#{t.id}" for t in instance.objective.linear.terms)
print(f"objective ({instance.objective.WhichOneof('form')}): {terms}")
print(f"{len(instance.constraints)} constraint(s):")
for c in instance.constraints:
    f = c.function.linear
    lhs = " + ".join(f"{t.coefficient:g} x#{t.id}" for t in f.terms)
    relation = "==" if c.equality == 1 else "<="
    print(f"  {c.name} (id {c.id}): {lhs} + {f.constant:g} {relation} 0")
print(f"{len(instance.to_bytes())} bytes of vantor.v1.Instance")
