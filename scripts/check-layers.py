#!/usr/bin/env python3
"""Checks that the tree keeps its layers.

Reads every `#include "..."` of the non-test sources and reports, as FILE:LINE: message, each one
that reaches a higher layer, a side-by-side layer, the main program's windows from another program,
or one program's folder from another. Engine folders (platform but platform/qt, audio, shell,
sharing, player) include no Qt header, no Qt-side header of ours (ui/, platform/qt/), and their
CMakeLists outside tests/ and fuzz/ link no Qt.

Usage: scripts/check-layers.py [ROOT]   (exit status 1 when anything is reported)
"""

import os
import re
import sys

# Layers, lowest first. Units on the same rank sit side by side and do not include each other,
# except where SAME_RANK_EDGES allows it.
LAYERS = {
    "platform": 0,
    "platform/qt": 1,    # the Qt adapters of the platform layer: with ui
    "ui": 1,
    "audio/mpeg": 1,     # the decoder and its spectral effects
    "audio/engine": 1,   # the mixer and decks: they open decoders
    "shell": 2,
    "sharing": 3,
    "player": 4,
    "gui": 5,
}
SAME_RANK_EDGES = {
    ("ui", "platform/qt"),
    ("platform/qt", "ui"),
    ("audio/engine", "audio/mpeg"),
}
ENGINE = {"platform", "audio/mpeg", "audio/engine", "shell", "sharing", "player"}
QT_SIDE = {"ui", "platform/qt", "gui"}

# Other programs: any lower layer but gui, and never another program's folder but for these.
PROGRAMS = {"setup", "starter", "standalone-player", "vis-plugins", "skin", "web-controls"}
PROGRAM_EDGES = {
    # TNCheck is built with the setup program's install-description, run-log and error-report
    # code (the shared-code part of setup/, tn_setup_common).
    ("starter", "setup"),
    # lumeo hosts the visualisation plug-ins: their interface header and the host's loader.
    ("standalone-player", "vis-plugins"),
}
# Single files one program may still take from another's folder: (program, included path prefix).
PROGRAM_PATH_EDGES: set[tuple[str, str]] = set()
PROGRAM_MAY_USE = {"platform", "platform/qt", "ui", "audio/mpeg", "audio/engine", "shell", "sharing", "player"}

# On top of everything: hosts, helpers, benchmarks and the service stand-in.
TOP = {"tools", "bench", "devservice"}

# Inside a program: its own folders stacked, lowest first (a folder of a lower rank never
# includes one of a higher rank). TNskin: resources, then elements, then the window.
PROGRAM_LEVELS = {
    "skin": [("skin/include/", 0), ("skin/resources/", 0), ("skin/elements/", 1), ("skin/", 2)],
}


def program_level(path):
    for prefix, level in PROGRAM_LEVELS.get(path.split("/", 1)[0], []):
        if path.startswith(prefix):
            return prefix, level
    return None


def inner_problem(rel, inc):
    """Why a program's file may not include a header of its own program's higher folder."""
    src, dst = program_level(rel), program_level(inc)
    if src and dst and dst[1] > src[1]:
        return f"{src[0].rstrip('/')} reaches up into {dst[0].rstrip('/')}"
    return None


SOURCE_EXTS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z0-9_/.]*|Qt[A-Za-z0-9_/.]*)>")
CMAKE_QT = re.compile(r"\bQt6\b|\bQt::|\btn_qt_target\b|\btn_ui\b|\btn_platform_qt\b|\btn_gui\b")


def unit_of(path):
    """The layer unit or program a root-relative path belongs to; None for the root's files."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    top = parts[0]
    if top == "platform":
        return "platform/qt" if parts[1] == "qt" else "platform"
    if top == "audio":
        if parts[1] in ("mpeg", "engine"):
            return "audio/" + parts[1]
        return "audio"
    if top in LAYERS or top in PROGRAMS or top in TOP:
        return top
    return None


def is_test(path):
    parts = path.split("/")
    name = parts[-1]
    return ("tests" in parts[:-1] or "fuzz" in parts[:-1]
            or name.endswith("_test.cpp") or name.endswith("_fuzz.cpp"))


def rank(unit):
    if unit == "audio":
        return 1
    return LAYERS.get(unit)


def include_problem(src, dst, inc):
    """Why a file of unit src may not include the header inc of unit dst; None when it may."""
    if src == dst or src in TOP:
        return None
    if dst is None:
        return None
    if src in PROGRAMS:
        if dst in PROGRAMS:
            if (src, dst) in PROGRAM_EDGES:
                return None
            if any(src == s and inc.startswith(prefix) for s, prefix in PROGRAM_PATH_EDGES):
                return None
            return f"program {src} reaches into program {dst}"
        if dst == "gui":
            return f"program {src} reaches into the main program's windows (gui)"
        if dst in TOP:
            return f"program {src} reaches up into {dst}"
        if dst in PROGRAM_MAY_USE or dst == "audio":
            return None
        return f"program {src} reaches {dst}"
    # src is a layer unit
    if dst in PROGRAMS:
        return f"{src} reaches into program {dst}"
    if dst in TOP:
        return f"{src} reaches up into {dst}"
    rs, rd = rank(src), rank(dst)
    if src in ENGINE and dst in QT_SIDE:
        return f"engine folder {src} includes Qt-side code from {dst}"
    if rd < rs:
        return None
    if rd == rs and (src, dst) in SAME_RANK_EDGES:
        return None
    if rd == rs and (dst, src) in SAME_RANK_EDGES and not (src, dst) in SAME_RANK_EDGES:
        return f"{src} reaches up into {dst}"
    if rd == rs:
        return f"{src} reaches across into {dst} (side by side)"
    return f"{src} reaches up into {dst}"


def sources(root):
    for top in sorted(os.listdir(root)):
        if unit_of(top + "/x") is None:
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    checked = 0
    for rel in sources(root):
        rel = rel.replace(os.sep, "/")
        src = unit_of(rel)
        name = rel.rsplit("/", 1)[-1]
        if name == "CMakeLists.txt":
            if src in ENGINE and not is_test(rel):
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        code = line.split("#", 1)[0]
                        if CMAKE_QT.search(code):
                            problems.append(f"{rel}:{n}: engine folder {src} links Qt: {line.strip()}")
            continue
        if not name.endswith(SOURCE_EXTS) or is_test(rel):
            continue
        checked += 1
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    inc = m.group(1)
                    if inc.startswith("."):
                        inc = os.path.normpath(os.path.join(os.path.dirname(rel), inc)).replace(os.sep, "/")
                    why = include_problem(src, unit_of(inc), inc) or inner_problem(rel, inc)
                    if why:
                        problems.append(f'{rel}:{n}: {why}: #include "{m.group(1)}"')
                    continue
                if src in ENGINE:
                    q = QT_INCLUDE.match(line)
                    if q:
                        problems.append(f"{rel}:{n}: engine folder {src} includes Qt: #include <{q.group(1)}>")
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} problem(s) in {checked} source files", file=sys.stderr)
        return 1
    print(f"check-layers: {checked} source files keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
