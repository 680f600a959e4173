#!/usr/bin/env python3
"""Compiles every source of a build folder with Clang, syntax and warnings only (no code is made).

Reads the compile commands CMake wrote for the GCC build (compile_commands.json of ./build, or
$PELLORA_BUILD_DIR, or the folder given), so run it after a build: the generated moc and ui
headers must exist. The warning flags are the build's own (-Wall -Wextra -Werror), so a source
that Clang would not build fails here. $PELLORA_JOBS sources are compiled at a time.

The build's precompiled headers are GCC's; Clang makes its own of each, once for every set of
macros defined on the command line (Clang refuses a header made under other definitions), and a
source whose header Clang cannot make is read without one.
"""

import json
import os
import shlex
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CLANG = os.environ.get("PELLORA_CLANGXX", "clang++")
# Options of GCC's command that Clang need not see: output and dependency files.
DROP_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROP = {"-c", "-MD", "-MMD"}


def clang_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [CLANG, "-fsyntax-only"]
    i = 1
    while i < len(args):
        arg = args[i]
        if arg in DROP_WITH_VALUE:
            i += 2
            continue
        if arg in DROP or arg == entry["file"]:
            i += 1
            continue
        if arg == "-include" and i + 1 < len(args):
            # Given to the driver, -include picks up GCC's precompiled header beside the file,
            # which Clang cannot read; the front end takes the header itself.
            out += ["-Xclang", "-include", "-Xclang", args[i + 1]]
            i += 2
            continue
        out.append(arg)
        i += 1
    return out + [entry["file"]]


class Headers:
    """Clang's precompiled headers, made once for each header and set of macro definitions."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.made = {}  # key -> (event, path or None)

    def use(self, command, directory):
        """The command with its included header replaced by Clang's precompiled one."""
        at = next((i for i in range(len(command) - 3) if command[i : i + 3] == ["-Xclang", "-include", "-Xclang"]), None)
        if at is None:
            return command
        header = command[at + 3]
        key = (header, tuple(a for a in command if a.startswith("-D")))
        with self.lock:
            entry = self.made.get(key)
            mine = entry is None
            if mine:
                entry = (threading.Event(), [None])
                self.made[key] = entry
                out = os.path.join(self.folder, f"{len(self.made)}.pch")
        done, path = entry
        if mine:
            make = [a for a in command[:at] + command[at + 4 : -1] if a != "-fsyntax-only"]
            make += ["-Wno-pragma-system-header-outside-header", "-x", "c++-header", header, "-o", out]
            if subprocess.run(make, cwd=directory, capture_output=True).returncode == 0:
                path[0] = out
            done.set()
        done.wait()
        if path[0] is None:
            return command
        return command[:at] + ["-Xclang", "-include-pch", "-Xclang", path[0]] + command[at + 4 :]


def check(entry, headers):
    command = headers.use(clang_command(entry), entry["directory"])
    run = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stdout + run.stderr


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PELLORA_BUILD_DIR", os.path.join(TOP, "build"))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        # Sources a target generates exist only once that target is built: the benchmarks are
        # configured but not built with the tests.
        entries = [
            e
            for e in json.load(f)
            if e["file"].endswith((".cpp", ".cc", ".cxx")) and os.path.exists(os.path.join(e["directory"], e["file"]))
        ]
    jobs = int(os.environ.get("PELLORA_JOBS") or os.cpu_count() or 1)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="clang-check-") as folder, ThreadPoolExecutor(max_workers=jobs) as pool:
        headers = Headers(folder)
        for path, code, output in pool.map(lambda e: check(e, headers), entries):
            if code != 0:
                failed += 1
                print(f"clang: {os.path.relpath(path, TOP)}\n{output}", flush=True)
    print(f"clang-check: {len(entries)} sources, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
