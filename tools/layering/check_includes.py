#!/usr/bin/env python3
"""Checks every #include of src/ against the tables of docs/layout.md.

    check_includes.py [REPO]      (default: the repository this script lives in)

The section "Who may include whom" of docs/layout.md holds two tables: which module
(folder of src/) may include which others, and which system headers only some modules
may include. This script reads both, so the document is the one statement of the rule.
It fails (exit status 1) on an include the tables do not allow and on a source file in
a folder that has no row; each problem is printed as FILE:LINE: what is wrong.
"""
import os
import re
import sys

SECTION = "## Who may include whom"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TICKED = re.compile(r"`([^`]+)`")
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".ipp")


class RuleError(Exception):
    pass


def read_tables(doc_text):
    """The tables of the section, each a list of rows, each a list of cells."""
    lines = doc_text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == SECTION)
    except StopIteration:
        raise RuleError(f'docs/layout.md has no section "{SECTION}"')
    tables, current = [], None
    for line in lines[start + 1 :]:
        if line.startswith("## "):
            break
        if line.lstrip().startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if current is None:
                current = []
                tables.append(current)
            if all(re.fullmatch(r":?-+:?", c) for c in cells):
                continue
            current.append(cells)
        else:
            current = None
    # The first row of each table is its heading.
    return [t[1:] for t in tables]


def read_rules(doc_text):
    """(modules, headers): modules maps a module to the set of modules it may include;
    headers is a list of (pattern, set of modules allowed to include it)."""
    tables = read_tables(doc_text)
    if len(tables) < 2:
        raise RuleError(f'the section "{SECTION}" needs two tables (modules, system headers)')
    modules = {}
    for row in tables[0]:
        names = TICKED.findall(row[0])
        if len(names) != 1 or len(row) < 2:
            raise RuleError(f"bad module row: {' | '.join(row)}")
        modules[names[0]] = set(TICKED.findall(row[1]))
    for name, allowed in modules.items():
        unknown = allowed - set(modules)
        if unknown:
            raise RuleError(f"row {name} names modules without a row: {', '.join(sorted(unknown))}")
    headers = []
    for row in tables[1]:
        if len(row) < 2:
            raise RuleError(f"bad header row: {' | '.join(row)}")
        allowed = set(TICKED.findall(row[1]))
        unknown = allowed - set(modules)
        if unknown:
            raise RuleError(f"header row names modules without a row: {', '.join(sorted(unknown))}")
        for pattern in TICKED.findall(row[0]):
            headers.append((pattern, allowed))
    return modules, headers


def module_of(rel_path, modules):
    """The module a path below src/ belongs to: the longest folder with a row (a file
    with a row of its own, like main.cpp, is its own module); None when none fits."""
    if rel_path in modules:
        return rel_path
    best = None
    for name in modules:
        if rel_path.startswith(name + "/") and (best is None or len(name) > len(best)):
            best = name
    return best


def header_matches(pattern, header):
    # "gtk/" covers a folder of headers, "unistd.h" one header.
    return header.startswith(pattern) if pattern.endswith("/") else header == pattern


def check(repo):
    src = os.path.join(repo, "src")
    with open(os.path.join(repo, "docs", "layout.md"), encoding="utf-8") as f:
        modules, headers = read_rules(f.read())
    problems = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            shown = "src/" + rel
            own = module_of(rel, modules)
            if own is None:
                problems.append(f"{shown}: its folder has no row in docs/layout.md")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quoted, target = m.group(1) == '"', m.group(2)
                    if quoted:
                        beside = os.path.normpath(os.path.join(os.path.dirname(rel), target)).replace(os.sep, "/")
                        if os.path.exists(os.path.join(src, beside)):
                            target = beside
                        other = module_of(target, modules)
                        if other is None or other == own or other in modules[own]:
                            continue
                        problems.append(f"{shown}:{number}: {own} may not include {target} (module {other})")
                    else:
                        for pattern, allowed in headers:
                            if header_matches(pattern, target) and own not in allowed:
                                problems.append(
                                    f"{shown}:{number}: <{target}> is only for {', '.join(sorted(allowed))}")
                                break
    return problems


def main(argv):
    repo = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    try:
        problems = check(repo)
    except (RuleError, OSError) as e:
        print(f"layering: {e}", file=sys.stderr)
        return 2
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} include(s) against docs/layout.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
