"""Drives the real zorvik program as a user would: its real window and message boxes on a
virtual X display, read and answered through the accessibility bus (AT-SPI) and X events.

Run a case file through run_case.py, which sets up the display and the buses:

    xvfb-run -a dbus-run-session -- /usr/bin/python3 run_case.py CASE_FILE [NAME]

A case file defines functions named case_*; each takes a `Session` and raises
(assert, WindowTestError) on failure. The API, all calls with generous time-outs:

    session = Session(zorvik, builder)        made by run_case.py
    folder = session.demo_folder(records=2000)  a fresh database folder (zorvik-build demo)
    folder = session.fixture_folder(path)       a copy of an existing database folder
    run = session.start(folder, env={}, args=[])  starts zorvik in `folder` (a `Run`);
                                                program= starts another program instead
    run.wait_message(timeout)  -> Message       waits for a message box, returns it
    message.text                                its text, lines joined by "\n"
    message.press(name="确定")                   presses one of its buttons by name
    run.wait_window(timeout)                    waits for the main window on the bus
    run.click(name, role="push button", within=None)  presses a control of the main window
                                                (or of the dialog node `within`)
    run.control(name, role, within=None)        a control (AT-SPI node)
    run.wait_dialog(title)                      waits for a dialog, returns its node
    run.menu("退出(&X)"), run.close()            a menu entry; ends the program as a user does
    run.text_of(node), run.set_text(node, text) the text of a box or label; type into a box
    run.double_click(node)                      an X double click on a control
    run.key("alt+f")                            an X key press into the main window
    run.dialog_keys(dialog, title, "alt+f")     X key presses into a (modal) dialog
    run.x_window() / run.x_title()              its X window id / title as X has it
    run.splash_showing()                        whether the splash is on the display now
    run.wait_exit(timeout) -> int               waits for the process, returns its status
    run.exit_code                               the status once it ended (None before)
    run.kill()                                  SIGKILL, as a crash would end it
    wait_for(condition, timeout, what)          polls a condition, no fixed sleeps

Every Run is killed at the end of the case if it is still alive.

Scripts that start the program themselves use the same finders (find, find_all, text_of,
press, wait_for) with application_named(name), messages_of(app), focus_window(title_part),
click(node) and key(name).
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time

OK_BUTTONS = ("确定", "OK", "&OK")


class WindowTestError(AssertionError):
    pass


def wait_for(condition, timeout=30.0, what="condition", interval=0.05):
    """Calls `condition` until it returns something true and returns that; raises after
    `timeout` seconds. Exceptions of the accessibility bus count as "not yet"."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as e:  # the tree changes under our feet while windows come and go
            last_error = e
        if time.monotonic() > end:
            detail = " (last error: %r)" % (last_error,) if last_error else ""
            raise WindowTestError("timed out after %.0f s waiting for %s%s" % (timeout, what, detail))
        time.sleep(interval)


def walk(node, depth=0, max_depth=40):
    """`node` and everything below it, parents first. The cells of a table (the result grid
    has hundreds) are visited only when the walk starts at the table itself."""
    if node is None or depth > max_depth:
        return
    yield node
    if depth > 0 and role_of(node) == "table":
        return
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, max_depth)


def role_of(node):
    try:
        return node.getRoleName()
    except Exception:
        return None


def name_of(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def _role_in(node, role):
    """Whether `node` has the role `role` (a role name, or a tuple of role names)."""
    return role_of(node) in ((role,) if isinstance(role, str) else role)


def find(node, role=None, name=None, contains=None):
    """The first node under `node` (itself included) of `role` (a name or a tuple of names)
    called `name` exactly, or whose name holds `contains`; None when there is none."""
    for n in walk(node):
        if role is not None and not _role_in(n, role):
            continue
        if name is not None and name_of(n) != name:
            continue
        if contains is not None and contains not in name_of(n):
            continue
        return n
    return None


def find_all(node, role):
    """All nodes under `node` of `role` (a role name or a tuple of role names)."""
    return [n for n in walk(node) if _role_in(n, role)]


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return name_of(node)


def _showing(node):
    try:
        import pyatspi
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def press(node):
    node.queryAction().doAction(0)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def _checked_xdotool(*args):
    result = xdotool(*args)
    if result.returncode != 0:
        raise WindowTestError("xdotool %s: %s" % (" ".join(args), result.stderr))
    return result


def application_named(name, timeout=30.0):
    """The application node called `name` on the accessibility bus, for a program this
    script did not start through a `Session`."""
    import pyatspi

    def lookup():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        return None
    try:
        return wait_for(lookup, timeout, "application %s on the accessibility bus" % name)
    except WindowTestError:
        desktop = pyatspi.Registry.getDesktop(0)
        seen = [name_of(desktop.getChildAtIndex(i)) for i in range(desktop.childCount)]
        raise WindowTestError("application %s is not on the accessibility bus (there: %s)"
                              % (name, seen))


def messages_of(app):
    """The message boxes the application node `app` has open now, oldest first."""
    return [Message(c) for c in (app.getChildAtIndex(i) for i in range(app.childCount))
            if role_of(c) == "alert"]


def focus_window(title_part):
    """Gives the keyboard to the last X window whose title holds `title_part` (under Xvfb
    no window manager does it); returns its id, None when there is none."""
    found = xdotool("search", "--name", title_part).stdout.split()
    if not found:
        return None
    xdotool("windowactivate", "--sync", found[-1])
    xdotool("windowfocus", "--sync", found[-1])
    return found[-1]


def click(node):
    """One X click of the left button in the middle of a control."""
    x, y, w, h = node.queryComponent().getExtents(0)  # desktop coordinates
    _checked_xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    time.sleep(0.3)


def released_click(node):
    """An X press of the left button on a control, then its release; returns the monotonic time
    of the release, where a button acts (`xdotool click` waits about 100 ms in between)."""
    x, y, w, h = node.queryComponent().getExtents(0)
    _checked_xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
    _checked_xdotool("mousedown", "1")
    released = time.monotonic()
    _checked_xdotool("mouseup", "1")
    return released


def key(name):
    """One X key press (xdotool name) into the window that has the keyboard."""
    _checked_xdotool("key", name)
    time.sleep(0.3)


class Message:
    """One message box (an "alert" on the accessibility bus) of a running program."""

    def __init__(self, node):
        self.node = node
        labels = [name_of(n) for n in find_all(node, "label")]
        self.text = "\n".join(l for l in labels if l)

    def buttons(self):
        return [name_of(n) for n in find_all(self.node, "push button")]

    def press(self, name=None):
        """Presses the button called `name` (any of the OK texts when None)."""
        names = OK_BUTTONS if name is None else (name,)
        for n in find_all(self.node, "push button"):
            if name_of(n) in names:
                press(n)
                return
        raise WindowTestError("message box has no button %r (has %r)" % (names, self.buttons()))

    def __repr__(self):
        return "Message(%r)" % self.text


class Run:
    """One start of the program."""

    def __init__(self, session, folder, env, args, program=None):
        self.session = session
        self.folder = folder
        environment = dict(session.base_env)
        environment.update(env or {})
        self.log = open(os.path.join(session.scratch, "zorvik-%d.log" % len(session.runs)), "w+")
        self.process = subprocess.Popen([program or session.zorvik, *args], cwd=folder, env=environment,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        self.started = time.monotonic()
        self.exit_code = None
        self._app = None
        self._seen_alerts = []

    # --- the process -------------------------------------------------------------------
    def alive(self):
        return self.poll() is None

    def poll(self):
        code = self.process.poll()
        if code is not None and self.exit_code is None:
            self.exit_code = code
        return code

    def wait_exit(self, timeout=30.0):
        """Waits for the process to end and returns its exit status (negative: the signal)."""
        try:
            self.exit_code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise WindowTestError("zorvik (pid %d) still running after %.0f s" % (self.pid, timeout))
        return self.exit_code

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def kill(self):
        """Ends the process with SIGKILL (no clean-up of its own runs)."""
        if self.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.exit_code = self.process.wait(timeout=30)

    def seconds_alive(self):
        return time.monotonic() - self.started

    # --- the accessibility tree ----------------------------------------------------------
    def application(self, timeout=30.0):
        """The program's application node on the accessibility bus (found by process id)."""
        if self._app is not None:
            return self._app

        def lookup():
            if self.poll() is not None:
                raise WindowTestError("zorvik ended with status %s before it appeared on the bus:\n%s"
                                      % (self.exit_code, self.output()))
            import pyatspi  # connects to the accessibility bus, which run_case.py starts first
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.pid:
                        return app
                except Exception:
                    continue
            return None

        self._app = self._wait(lookup, timeout, "zorvik on the accessibility bus")
        return self._app

    def _wait(self, condition, timeout, what):
        def checked():
            value = condition()
            if not value and self.poll() is not None:
                raise WindowTestError("zorvik ended with status %s while waiting for %s:\n%s"
                                      % (self.exit_code, what, self.output()))
            return value
        try:
            return wait_for(checked, timeout, what)
        except WindowTestError as e:
            if "ended with status" in str(e):
                raise
            raise WindowTestError("%s\nzorvik output:\n%s" % (e, self.output()))

    def _top_levels(self):
        app = self.application()
        return [app.getChildAtIndex(i) for i in range(app.childCount)]

    def messages(self):
        """The message boxes open now, oldest first."""
        return messages_of(self.application())

    def wait_message(self, timeout=30.0, contains=None):
        """Waits until a message box is open (one whose text holds `contains`, when given)
        and returns the newest."""
        def lookup():
            boxes = [m for m in self.messages() if m.text and (contains is None or contains in m.text)]
            return boxes[-1] if boxes else None
        return self._wait(lookup, timeout, "a message box" + (" with %r" % contains if contains else ""))

    def main_window(self):
        for c in self._top_levels():
            if role_of(c) == "frame" and name_of(c).startswith("Zorvik"):
                return c
        return None

    def wait_window(self, timeout=30.0):
        """Waits until the main window is on the bus and returns its node."""
        return self._wait(lambda: self.main_window() and find(self.main_window(), "push button") and self.main_window(),
                          timeout, "the main window")

    def wait_dialog(self, title, timeout=30.0):
        """Waits for a dialog (not a message box) of the program titled `title`; its node."""
        def lookup():
            for c in self._top_levels():
                if role_of(c) == "dialog" and name_of(c) == title and _showing(c):
                    return c
            return None
        return self._wait(lookup, timeout, "the dialog %r" % title)

    def control(self, name, role="push button", within=None):
        """A control of the main window (or of the window node `within`) by its caption;
        "&" marks in `name` are ignored (the accessible name drops them). Of several, a
        showing one."""
        window = within if within is not None else self.wait_window()
        wanted = (name, name.replace("&", ""))
        matches = [n for n in walk(window) if role_of(n) == role and name_of(n) in wanted]
        showing = [n for n in matches if _showing(n)]
        node = (showing or matches or [None])[0]
        if node is None:
            raise WindowTestError("no %s %r in %s" % (role, name, "the main window" if within is None else name_of(within)))
        return node

    def click(self, name, role="push button", within=None):
        """Presses a control of the main window (or of `within`) by its caption."""
        press(self.control(name, role, within))

    def menu(self, entry):
        """Chooses a menu entry of the main window by its caption ("退出(&X)")."""
        press(self.control(entry, role="menu item"))

    def close(self):
        """Ends the program as a user does: 文件 -> 退出(&X)."""
        self.menu("退出(&X)")

    @staticmethod
    def set_text(node, text):
        """Replaces the text of an editable box."""
        node.queryEditableText().setTextContents(text)

    def double_click(self, node):
        """Double-clicks the middle of a control with the X pointer (opens a grid row)."""
        x, y, w, h = node.queryComponent().getExtents(0)
        xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "--repeat", "2", "--delay", "80", "1")

    @staticmethod
    def text_of(node):
        return text_of(node)

    # --- X ---------------------------------------------------------------------------------
    def x_window(self, timeout=30.0):
        """The X window id of the main window (as a decimal string)."""
        def lookup():
            out = xdotool("search", "--all", "--onlyvisible", "--pid", str(self.pid), "--name", "^Zorvik").stdout.split()
            return out[0] if out else None
        return self._wait(lookup, timeout, "the main window on the X display")

    def x_title(self):
        """The main window's title as the window manager reads it (_NET_WM_NAME)."""
        out = subprocess.run(["xprop", "-id", self.x_window(), "_NET_WM_NAME"], capture_output=True, text=True,
                             timeout=30).stdout.strip()
        # _NET_WM_NAME(UTF8_STRING) = "Zorvik(Kestrow) 2.2.1"
        if "=" not in out:
            raise WindowTestError("no _NET_WM_NAME on the main window: %r" % out)
        value = out.split("=", 1)[1].strip()
        return value[1:-1] if value.startswith('"') and value.endswith('"') else value

    def splash_showing(self):
        """True while the splash (a 407 x 291 window of the program) is on the X display."""
        for window in xdotool("search", "--onlyvisible", "--pid", str(self.pid), "").stdout.split():
            info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30).stdout
            if "Width: 407" in info and "Height: 291" in info and "Map State: IsViewable" in info:
                return True
        return False

    def focus(self):
        """Gives the main window the keyboard (there is no window manager to do it)."""
        window = self.x_window()
        xdotool("windowfocus", "--sync", window)
        return window

    def key(self, *keys):
        """Types X key presses (xdotool names: "alt+f", "F10", "Escape") into the main window."""
        self.focus()
        result = xdotool("key", "--clearmodifiers", "--delay", "60", *keys)
        if result.returncode != 0:
            raise WindowTestError("xdotool key %s: %s" % (" ".join(keys), result.stderr))

    def dialog_keys(self, dialog, title, *keys):
        """Types X key presses into the program's dialog `dialog` (its node) titled `title`: of
        the program's X windows of that title, the one of the dialog's size (Qt maps more than
        one window under a dialog's title). For a modal dialog, whose buttons pressed through
        the accessibility bus would wait for what the press opens."""
        width, height = dialog.queryComponent().getExtents(0)[2:4]

        def lookup():
            for window in xdotool("search", "--onlyvisible", "--pid", str(self.pid), "--name",
                                  "^%s$" % title).stdout.split():
                info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                                      timeout=30).stdout
                if "Width: %d\n" % width in info and "Height: %d\n" % height in info:
                    return window
            return None
        window = self._wait(lookup, 30, "the X window of %r" % title)
        xdotool("windowfocus", "--sync", window)
        result = xdotool("key", "--clearmodifiers", "--delay", "60", *keys)
        if result.returncode != 0:
            raise WindowTestError("xdotool key %s: %s" % (" ".join(keys), result.stderr))


class Session:
    """What one case needs: the programs, a scratch folder, and the runs it started."""

    def __init__(self, zorvik, builder, scratch):
        self.zorvik = zorvik
        self.builder = builder
        self.scratch = scratch
        self.runs = []
        runtime = os.path.join(scratch, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.base_env = dict(os.environ)
        self.base_env.update({
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
            "XDG_RUNTIME_DIR": runtime,
            "ZORVIK_MAKER_SITE": "http://127.0.0.9",  # advertisements stay on this machine
            "LANG": "C.UTF-8",
        })
        self.base_env.pop("ZORVIK_QUIT_AFTER_START_MS", None)

    def demo_folder(self, records=2000, name=None):
        """A new database folder of `records` demo companies, made by zorvik-build."""
        folder = tempfile.mkdtemp(prefix=(name or "db") + "-", dir=self.scratch)
        shutil.rmtree(folder)
        subprocess.run([self.builder, "demo", "--records", str(records), folder], check=True,
                       capture_output=True, timeout=120)
        return folder

    def fixture_folder(self, source, name=None):
        """A copy of the database folder `source` that the case may change."""
        folder = os.path.join(tempfile.mkdtemp(prefix=(name or "db") + "-", dir=self.scratch), "db")
        shutil.copytree(source, folder, symlinks=True)
        return folder

    def start(self, folder, env=None, args=(), program=None):
        """Starts zorvik (or `program`, another program of the build) in `folder`."""
        run = Run(self, folder, env, list(args), program)
        self.runs.append(run)
        return run

    def close(self):
        for run in self.runs:
            run.kill()
            run.log.close()
