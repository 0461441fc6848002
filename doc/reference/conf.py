# Sphinx configuration of the gmsmooth reference. The Python pages are made
# from the installed package's docstrings (autodoc, numpydoc); the
# MATLAB/Octave page from the help text of mex/inst/gmsmooth.m and
# mex/inst/gmsmooth_band.m; the C++ page from the public headers in
# include/gmsmooth. Built by scripts/test-docs.sh with warnings as errors.
import importlib
import os
import re

import gmsmooth

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))

project = "gmsmooth"
author = "the gmsmooth developers"
copyright = "gmsmooth developers"
release = version = gmsmooth.__version__

extensions = ["sphinx.ext.autodoc", "sphinx.ext.doctest", "numpydoc"]
exclude_patterns = ["_build"]
html_theme = "alabaster"
html_static_path = []
html_show_sourcelink = False

autodoc_member_order = "bysource"
autodoc_typehints = "none"   # the numpydoc Parameters sections give the types
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False

# Every reference must resolve (-n), except those into other packages'
# documentation, which an offline build does not have.
# The fields of the result classes are documented in their class's
# Attributes table, not as targets of their own.
nitpick_ignore_regex = [(r"py:.*", r"(numpy|warnings|xarray|dask|distributed)(\..*)?"),
                        (r"py:attr", r"gmsmooth\.(SmoothResult|CurveInfo)\..*")]

# Docstring examples (doctest blocks, ">>>") and the pages' own run as
# tests under `sphinx-build -b doctest`.
doctest_test_doctest_blocks = "default"
doctest_global_setup = "import numpy as np\nimport gmsmooth"


def _help_text(path):
    """The leading comment block of an .m file, its help text, without
    the comment characters."""
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("%") or line.startswith("%!"):
                break
            lines.append(re.sub(r"^% ?", "", line.rstrip("\n")))
    return "\n".join(lines).rstrip()


def _literal(text):
    return ".. code-block:: text\n\n" + "\n".join(("    " + l) if l else "" for l in text.split("\n")) + "\n"


def _has_module(name):
    try:
        importlib.import_module(name)
    except ImportError:
        return False
    return True


def _missing_names(text):
    """Directives for the names that gmsmooth exports and the Python page
    does not document yet, so that the reference covers every one."""
    lines = []
    for name in gmsmooth.__all__:
        if re.search(rf"^\.\. auto\w+:: gmsmooth\.{re.escape(name)}\s*$", text, re.M):
            continue
        obj = getattr(gmsmooth, name)
        if isinstance(obj, type) and issubclass(obj, BaseException):
            kind = "autoexception"
        elif isinstance(obj, type):
            kind = "autoclass"
        elif callable(obj):
            kind = "autofunction"
        else:
            kind = "autodata"
        lines.append(f".. {kind}:: gmsmooth.{name}")
    if not lines:
        return ""
    return "Other names\n-----------\n\n" + "\n".join(lines) + "\n"


def _fill(app, docname, source):
    """Puts the help texts into the MATLAB/Octave page, every exported name
    not listed yet into the Python page, and chooses the dask page's
    content by whether gmsmooth.dask is there."""
    text = source[0]
    for name in ("gmsmooth", "gmsmooth_band"):
        key = f"@HELP:{name}@"
        if key in text:
            text = text.replace(key, _literal(_help_text(os.path.join(root, "mex", "inst", name + ".m"))))
    if "@OTHER@" in text:
        text = text.replace("@OTHER@", _missing_names(text))
    if "@RECHUNK@" in text:
        # Documented once: with the package's other warnings where the
        # package exports it, else here.
        text = text.replace("@RECHUNK@", "A rechunk warns with :class:`gmsmooth.RechunkWarning`." if hasattr(gmsmooth, "RechunkWarning")
                            else ".. autoexception:: gmsmooth.xarray.RechunkWarning")
    if "@DASK@" in text:
        if _has_module("gmsmooth.dask"):
            body = ".. automodule:: gmsmooth.dask\n   :members:\n"
        else:
            body = (".. note::\n\n   This build of the package has no module ``gmsmooth.dask``: "
                    "dask arrays go through :func:`gmsmooth.xarray.smooth` (wrap the array in "
                    "an ``xarray.DataArray``).\n")
        text = text.replace("@DASK@", body)
    source[0] = text


def setup(app):
    app.connect("source-read", _fill)
