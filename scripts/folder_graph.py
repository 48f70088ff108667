"""The folder graph of the C++ sources: which folder includes which, and whether that has a cycle.

    python3 scripts/folder_graph.py [ROOT]

A node is a folder directly under src/ (`src/model`), the top of src/ itself (`src`), or one of
the libraries beside it (`exchange_format`, `dataset_library`, `wire_format`, `vantor_native`).
The Python faces of a folder's records (files ending in `_py`, and files or folders named
`python`) are a node of their own, `<folder>:py`: a face stands above its folder's core and
may include folders above it (the printer, the interpreter) without closing a cycle.

Prints each node's outgoing edges, then the cycles, each closing edge with example includes.
Reads the files only; exits with status 1 when there is a cycle.
"""

import itertools
import os
import re
import sys
from collections import defaultdict

LIBRARIES = ("exchange_format", "dataset_library", "wire_format", "vantor_native")
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
PYTHON_FACE = re.compile(r"(_py\.(cpp|hpp)$)|(/python(/|\.(cpp|hpp)$))")


def folder_node(path):
    """The node of a file given relative to the root (`src/model/forall.cpp`)."""
    parts = path.split("/")
    if parts[0] == "src":
        node = "src/" + parts[1] if len(parts) > 2 else "src"
    else:
        node = parts[0]
    return node + ":py" if PYTHON_FACE.search(path) else node


def include_node(root, include):
    """The node of a quoted include, or None for one that is not ours."""
    if include.split("/")[0] in LIBRARIES:
        return folder_node(include)
    if os.path.exists(os.path.join(root, "src", include)):
        return folder_node("src/" + include)
    return None


def include_edges(root):
    """{node: {node it includes}} and, per edge, the includes that make it."""
    edges = defaultdict(set)
    examples = defaultdict(list)
    for top in ("src",) + LIBRARIES:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                here = folder_node(path)
                with open(os.path.join(root, path), errors="replace") as f:
                    for line in f:
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        there = include_node(root, match.group(1))
                        if there is not None and there != here:
                            edges[here].add(there)
                            examples[(here, there)].append(f"{path} -> {match.group(1)}")
    return edges, examples


def strongly_connected(nodes, edges):
    """Tarjan's components, without recursion."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = len(index)
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(edges.get(succ, ())))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return components


def main(argv):
    root = argv[1] if len(argv) > 1 else "."
    edges, examples = include_edges(root)
    nodes = sorted(set(edges) | {b for targets in edges.values() for b in targets})
    for node in nodes:
        print(f"{node}: {', '.join(sorted(edges.get(node, ())))}")
    cycles = [c for c in strongly_connected(nodes, edges) if len(c) > 1]
    print("cycles:", cycles if cycles else "none")
    for cycle in cycles:
        for a, b in itertools.permutations(cycle, 2):
            if b in edges.get(a, ()):
                why = examples[(a, b)]
                print(f"  {a} -> {b}: {len(why)} includes, e.g. {why[:3]}")
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
