"""The package as a whole: what it exports, its documentation and stubs."""

import ast
import inspect
import pathlib

import gammaeval as ge
from gammaeval import _gammaeval

STUB = pathlib.Path(_gammaeval.__file__).with_name("_gammaeval.pyi")


def stub_entries():
    """Top-level names of the stub: functions with their parameter names,
    classes with their public members, constants."""
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    functions, classes, constants = {}, {}, set()
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = [a.arg for a in node.args.args + node.args.kwonlyargs]
        elif isinstance(node, ast.ClassDef):
            classes[node.name] = {
                n.name if isinstance(n, ast.FunctionDef) else n.target.id
                for n in node.body
                if isinstance(n, (ast.FunctionDef, ast.AnnAssign)) and not (
                    isinstance(n, ast.FunctionDef) and n.name.startswith("__"))
            }
        elif isinstance(node, ast.AnnAssign):
            constants.add(node.target.id)
    return functions, classes, constants


def signature_parameters(function):
    """Parameter names from the signature line pybind11 puts first in a docstring."""
    first = function.__doc__.splitlines()[0]
    inside = first[first.index("(") + 1:first.rindex(")")]
    parts, depth, current = [], 0, ""
    for ch in inside:  # split at the commas outside brackets
        depth += {"[": 1, "]": -1}.get(ch, 0)
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    names = [p.split(":")[0].strip() for p in parts]
    return [n for n in names if n and n not in ("*", "self")]


def test_the_stub_names_exactly_what_the_extension_has_with_the_same_parameters():
    functions, classes, constants = stub_entries()
    public = {n for n in dir(_gammaeval) if not n.startswith("_")} | {"__version__"}
    assert public == set(functions) | set(classes) | constants
    for name, parameters in functions.items():
        assert signature_parameters(getattr(_gammaeval, name)) == parameters, name
    for name, members in classes.items():
        cls = getattr(_gammaeval, name)
        assert members == {m for m in vars(cls) if not m.startswith("_")}, name


def test_every_exported_name_exists_and_is_documented():
    for name in ge.__all__:
        obj = getattr(ge, name)
        if callable(obj):
            assert inspect.getdoc(obj), f"{name} has no docstring"


def test_the_documentation_says_how_channels_are_numbered():
    assert "counts[0]`` is channel 1" in ge.__doc__
    assert "element 0 is channel 1" in ge.as_counts.__doc__
