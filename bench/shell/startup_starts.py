#!/usr/bin/env python3
"""Starts the real program N times on each database folder and times each start from the
process's launch to the first paint of the grid's first page on an X display.

    xvfb-run -a -s "-screen 0 1280x800x24" bench/shell/startup_starts.py \\
        build/release/src/app/zorvik bench/data/db-1000000 bench/data/db-5000000

Each database folder is left as it is: every start runs in a scratch folder whose data and
column files are links to the folder's own and whose user folder is the scratch's. The
program prints "first page painted" (ZORVIK_REPORT_FIRST_PAINT) once the page has been
painted and handed to the X server, and closes itself (ZORVIK_QUIT_AFTER_START_MS).
Prints every start's milliseconds, then the median and the maximum per folder, and the
ratio of each folder's median to the first folder's.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def scratch_folder(database, parent):
    """A folder that reads `database`'s data and column files and writes only its own."""
    folder = tempfile.mkdtemp(prefix="starts-", dir=parent)
    os.symlink(os.path.join(os.path.abspath(database), "data"), os.path.join(folder, "data"))
    config = os.path.join(folder, "config")
    os.mkdir(config)
    source_config = os.path.join(os.path.abspath(database), "config")
    for name in os.listdir(source_config):
        os.symlink(os.path.join(source_config, name), os.path.join(config, name))
    os.mkdir(os.path.join(folder, "user"))
    return folder


def one_start(zorvik, folder, env, timeout):
    """Milliseconds from launch to the first page's paint, or None when it never came."""
    started = time.monotonic()
    proc = subprocess.Popen([zorvik], cwd=folder, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    shown = None
    try:
        for line in proc.stdout:
            if line.startswith("first page painted") and shown is None:
                shown = (time.monotonic() - started) * 1000.0
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zorvik")
    parser.add_argument("databases", nargs="+")
    parser.add_argument("--starts", type=int, default=20)
    args = parser.parse_args()
    args.zorvik = os.path.abspath(args.zorvik)
    if "DISPLAY" not in os.environ:
        sys.exit("needs an X display (run under xvfb-run)")

    scratch = tempfile.mkdtemp(prefix="zorvik-starts-")
    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "xcb",
        "XDG_RUNTIME_DIR": runtime,
        "ZORVIK_MAKER_SITE": "http://127.0.0.9",  # advertisements stay on this machine
        "ZORVIK_REPORT_FIRST_PAINT": "1",
        "ZORVIK_QUIT_AFTER_START_MS": "300",
        "LANG": "C.UTF-8",
    })
    medians = []
    failed = False
    try:
        for database in args.databases:
            folder = scratch_folder(database, scratch)
            times = []
            for _ in range(args.starts):
                ms = one_start(args.zorvik, folder, env, 60)
                if ms is None:
                    failed = True
                    print(f"{database}: a start never painted its first page")
                    continue
                times.append(ms)
            if not times:
                continue
            med = statistics.median(times)
            medians.append(med)
            over = sum(1 for t in times if t >= 1000.0)
            print(f"{database}: starts (ms) " + " ".join(f"{t:.0f}" for t in times))
            print(f"{database}: median {med:.0f} ms, max {max(times):.0f} ms, "
                  f"{over} of {len(times)} at 1 s or more"
                  + (f", median {med / medians[0]:.2f}x the first folder's" if len(medians) > 1
                     else ""))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
