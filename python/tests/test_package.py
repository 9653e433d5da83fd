"""What the package shows an IDE and help(): signatures, docs, the version."""

import ast
import inspect
import re
from pathlib import Path

import tovsearch
from tovsearch import _core

PACKAGE = Path(tovsearch.__file__).parent
ROOT_CMAKE = Path(__file__).resolve().parents[2] / "CMakeLists.txt"


def documented_parameters(doc):
    """The names of numpydoc's Parameters section: `name : type` lines, unindented."""
    section = doc.split("Parameters\n    ----------\n", 1)[1].split("\n\n    Returns", 1)[0]
    return re.findall(r"^    (\w+) :", section, flags=re.MULTILINE)


def test_help_of_minimize_documents_every_parameter_in_order():
    parameters = list(inspect.signature(tovsearch.minimize).parameters)
    assert documented_parameters(tovsearch.minimize.__doc__) == parameters


def test_every_parameter_of_minimize_has_a_type_hint():
    signature = inspect.signature(tovsearch.minimize)
    assert signature.return_annotation == "OptimizeResult"
    assert [name for name, p in signature.parameters.items()
            if p.annotation is inspect.Parameter.empty] == []


def test_the_version_is_the_projects():
    project = re.search(r"project\(tovsearch VERSION ([0-9.]+)", ROOT_CMAKE.read_text())
    assert tovsearch.__version__ == project.group(1)


def stub_names():
    """The module's names and each class's members that _core.pyi declares."""
    tree = ast.parse((PACKAGE / "_core.pyi").read_text())
    module, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            module.add(node.name)
            members = classes.setdefault(node.name, set())
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AnnAssign)):
                    members.add(item.name if isinstance(item, ast.FunctionDef)
                                else item.target.id)
        elif isinstance(node, ast.FunctionDef):
            module.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            module.add(node.target.id)
    return module, classes


def test_the_stub_of_the_core_declares_exactly_what_the_core_has():
    module, classes = stub_names()
    public = {name for name in dir(_core) if not name.startswith("_")} | {"__version__"}
    assert module == public
    for name, declared in classes.items():
        members = {m for m in dir(getattr(_core, name)) if not m.startswith("_")}
        assert declared - {"__init__"} == members, name
    assert (PACKAGE / "py.typed").is_file()
