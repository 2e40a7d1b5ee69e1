"""Runs window cases of one case file on a virtual display:

    xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \\
        /usr/bin/python3 run_case.py --zorvik PATH --builder PATH CASE_FILE [CASE_NAME...]

Starts the accessibility bus of the session, then runs each case_* function of CASE_FILE
(all, or the ones named) with a fresh Session; exits 0 when all passed, 1 otherwise.
Outside a display it re-runs itself under xvfb-run and dbus-run-session.
"""
import argparse
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def under_display(argv):
    """Re-executes this script on its own X display and session bus."""
    command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
               "dbus-run-session", "--", sys.executable, os.path.abspath(__file__), *argv]
    return subprocess.call(command, env=dict(os.environ, ZORVIK_WINDOW_CHILD="1"))


def start_accessibility_bus():
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    # The bus is up once its address is published on the session bus.
    end = time.monotonic() + 30
    while time.monotonic() < end:
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"], capture_output=True, text=True)
        if r.returncode == 0 and "unix:" in r.stdout:
            return launcher
        time.sleep(0.1)
    launcher.kill()
    raise RuntimeError("the accessibility bus did not start")


def load_cases(path):
    found = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return {name: getattr(module, name) for name in dir(module) if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zorvik")
    parser.add_argument("--builder")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    parser.add_argument("case_file")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()

    if args.list:
        print(";".join(sorted(load_cases(args.case_file))))
        return 0
    if not os.environ.get("ZORVIK_WINDOW_CHILD") and not os.environ.get("DISPLAY"):
        return under_display(sys.argv[1:])

    launcher = start_accessibility_bus()
    import zorvik_window

    cases = load_cases(args.case_file)
    names = args.names or sorted(cases)
    failed = []
    try:
        for name in names:
            if name not in cases:
                print("no case %s in %s" % (name, args.case_file))
                failed.append(name)
                continue
            scratch = tempfile.mkdtemp(prefix="zorvik-window-")
            session = zorvik_window.Session(os.path.abspath(args.zorvik), os.path.abspath(args.builder), scratch)
            began = time.monotonic()
            try:
                cases[name](session)
                print("PASS %s (%.1f s)" % (name, time.monotonic() - began), flush=True)
            except Exception:
                print("FAIL %s (%.1f s)" % (name, time.monotonic() - began), flush=True)
                traceback.print_exc()
                for i, run in enumerate(session.runs):
                    print("--- output of start %d (pid %d, status %s):\n%s" % (i, run.pid, run.poll(), run.output()))
                failed.append(name)
            finally:
                session.close()
                if not args.keep:
                    shutil.rmtree(scratch, ignore_errors=True)
    finally:
        launcher.terminate()
        try:
            launcher.wait(timeout=10)
        except subprocess.TimeoutExpired:
            launcher.kill()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
