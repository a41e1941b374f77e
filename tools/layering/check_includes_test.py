#!/usr/bin/env python3
"""The include checker on small trees: what it lets through and what it stops."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_includes.py")

DOC = """# Layout

## Who may include whom

| Module | May include |
|---|---|
| `core` | `platform` |
| `platform` | `core` |
| `platform/shell` | `platform`, `core` |
| `instances` | `platform`, `core` |
| `app` | `platform/shell`, `instances`, `platform`, `core` |
| `main.cpp` | `app` |

| Headers | Only in |
|---|---|
| `gtk/`, `unistd.h` | `platform`, `platform/shell` |

## Next section

| `core` | `instances` |
"""


def run(files, doc=DOC):
    """Runs the checker on a tree made of `files` (path below src/ -> text)."""
    with tempfile.TemporaryDirectory() as repo:
        os.makedirs(os.path.join(repo, "docs"))
        with open(os.path.join(repo, "docs", "layout.md"), "w", encoding="utf-8") as f:
            f.write(doc)
        for rel, text in files.items():
            path = os.path.join(repo, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, repo], capture_output=True, text=True)
        return done.returncode, done.stdout


class IncludeRules(unittest.TestCase):
    def test_allowed_includes_pass(self):
        code, out = run({
            "core/a.cpp": '#include "core/a.hpp"\n#include "platform/files.hpp"\n#include <string>\n',
            "platform/files.cpp": '#include "core/result.hpp"\n#include <unistd.h>\n',
            "platform/shell/shell.cpp": '#include "platform/files.hpp"\n#include <gtk/gtk.h>\n',
            "instances/x.cpp": '#include "core/a.hpp"\n#include "x_local.hpp"\n#include "httplib.h"\n',
            "instances/x_local.hpp": "",
            "app/run.cpp": '#include "platform/shell/shell.hpp"\n#include "instances/x.hpp"\n',
            "main.cpp": '#include "app/run.hpp"\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_each_forbidden_include_is_named_with_its_line(self):
        cases = [
            ("core/commands.cpp", '#include "core/a.hpp"\n#include "instances/x.hpp"\n',
             "src/core/commands.cpp:2: core may not include instances/x.hpp (module instances)"),
            ("core/lib.cpp", '#include "platform/shell/shell.hpp"\n',
             "src/core/lib.cpp:1: core may not include platform/shell/shell.hpp (module platform/shell)"),
            ("platform/opener.cpp", '#include "platform/shell/bridge.hpp"\n',
             "src/platform/opener.cpp:1: platform may not include platform/shell/bridge.hpp (module platform/shell)"),
            ("instances/x.cpp", '#include "app/command_table.hpp"\n',
             "src/instances/x.cpp:1: instances may not include app/command_table.hpp (module app)"),
            ("instances/y.cpp", '  #  include "../core/../app/run.hpp"\n',
             "src/instances/y.cpp:1: instances may not include app/run.hpp (module app)"),
            ("main.cpp", '#include "core/lib.hpp"\n',
             "src/main.cpp:1: main.cpp may not include core/lib.hpp (module core)"),
            ("core/net.cpp", "#include <unistd.h>\n",
             "src/core/net.cpp:1: <unistd.h> is only for platform, platform/shell"),
            ("instances/z.cpp", "#include <gtk/gtk.h>\n",
             "src/instances/z.cpp:1: <gtk/gtk.h> is only for platform, platform/shell"),
            ("launch/run.cpp", '#include "core/a.hpp"\n',
             "src/launch/run.cpp: its folder has no row in docs/layout.md"),
        ]
        for rel, text, expected in cases:
            with self.subTest(rel):
                files = {rel: text, "app/run.hpp": ""}
                code, out = run(files)
                self.assertEqual(code, 1)
                self.assertEqual(out.splitlines(), [expected])

    def test_a_table_naming_an_unknown_module_is_refused(self):
        doc = DOC.replace("| `instances` | `platform`, `core` |", "| `instances` | `platfrom`, `core` |")
        code, out = run({"core/a.cpp": ""}, doc)
        self.assertEqual(code, 2)

    def test_a_document_without_the_section_is_refused(self):
        code, _ = run({"core/a.cpp": ""}, "# Layout\n")
        self.assertEqual(code, 2)


if __name__ == "__main__":
    unittest.main()
