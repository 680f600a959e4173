#!/usr/bin/env python3
"""Compiles every source of a build folder with Clang, syntax and warnings only (no code is made).

Reads the compile commands CMake wrote for the GCC build (compile_commands.json of ./build, or
$PELLORA_BUILD_DIR, or the folder given), so run it after a build: the generated moc and ui
headers must exist. The warning flags are the build's own (-Wall -Wextra -Werror), so a source
that Clang would not build fails here. $PELLORA_JOBS sources are compiled at a time.
"""

import json
import os
import shlex
import subprocess
import sys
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


def check(entry):
    run = subprocess.run(clang_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stdout + run.stderr


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PELLORA_BUILD_DIR", os.path.join(TOP, "build"))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if e["file"].endswith((".cpp", ".cc", ".cxx"))]
    jobs = int(os.environ.get("PELLORA_JOBS") or os.cpu_count() or 1)
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, code, output in pool.map(check, entries):
            if code != 0:
                failed += 1
                print(f"clang: {os.path.relpath(path, TOP)}\n{output}", flush=True)
    print(f"clang-check: {len(entries)} sources, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
