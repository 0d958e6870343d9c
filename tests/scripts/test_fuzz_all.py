#!/usr/bin/python3
"""scripts/fuzz_all.sh over a fake fuzz build folder: it runs the regular
executable files named fuzz_* and nothing else the build leaves under that
name (the builtin target's work folder, its list), reports each target's
outcome and exits 1 only when a target found something.

Usage: test_fuzz_all.py CHECKOUT"""
import os
import stat
import subprocess
import sys
import tempfile

FAKE_TARGET = """#!/bin/sh
# Records its arguments, then ends with the status it was made with.
echo "$@" >> "{log}"
exit {status}
"""


def make_build(root, targets):
    """A fuzz build folder holding TARGETS (name -> exit status) as small
    executables, plus what the real build leaves beside them."""
    fuzz = os.path.join(root, "tests", "fuzz")
    os.makedirs(os.path.join(fuzz, "fuzz_builtins_list_work"))
    open(os.path.join(fuzz, "fuzz_builtins_list_work", "empty"), "w").close()
    with open(os.path.join(fuzz, "fuzz_builtins.list"), "w") as f:
        f.write("abs\n")
    for name, status in targets.items():
        path = os.path.join(fuzz, name)
        with open(path, "w") as f:
            f.write(FAKE_TARGET.format(log=os.path.join(root, name + ".ran"), status=status))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def run(checkout, build):
    env = dict(os.environ, FUZZ_BUILD=build)
    return subprocess.run(["bash", os.path.join(checkout, "scripts", "fuzz_all.sh"), "1", "0"],
                          env=env, capture_output=True, text=True, timeout=120)


def main():
    checkout = sys.argv[1]
    # (targets and their exit status, the script's expected status, expected report lines)
    cases = [
        ({"fuzz_fake": 0}, 0, ["ok      fuzz_fake"]),
        ({"fuzz_fake": 0, "fuzz_crashing": 1}, 1, ["ok      fuzz_fake", "FINDING fuzz_crashing"]),
    ]
    failures = 0
    for targets, want_status, want_lines in cases:
        with tempfile.TemporaryDirectory() as build:
            make_build(build, targets)
            r = run(checkout, build)
            lines = [l for l in r.stdout.splitlines() if l.strip()]
            problems = []
            if r.returncode != want_status:
                problems.append(f"exit status {r.returncode}, wanted {want_status}")
            for want in want_lines:
                if not any(l.startswith(want) for l in lines):
                    problems.append(f"no line starting {want!r}")
            if len(lines) != len(want_lines):
                problems.append(f"{len(lines)} report lines, wanted {len(want_lines)}")
            if "fuzz_builtins_list" in r.stdout or "fuzz_builtins_list" in r.stderr:
                problems.append("the work folder or the list was taken for a target")
            for name in targets:
                ran = os.path.join(build, name + ".ran")
                if not os.path.exists(ran):
                    problems.append(f"{name} did not run")
                    continue
                args = open(ran).read()
                if "-max_total_time=1" not in args or os.path.join(build, "corpus", name) not in args:
                    problems.append(f"{name} ran with {args!r}")
            if problems:
                failures += 1
                print(f"FAIL {sorted(targets)}: " + "; ".join(problems))
                print(r.stdout + r.stderr)
            else:
                print(f"ok   {sorted(targets)}")
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
