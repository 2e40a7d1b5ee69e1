"""A small driver for a Qt program on the accessibility bus, as a screen reader or a test
robot meets it: find nodes by role and name, read texts, and send real X input (xdotool).
Needs Debian's /usr/bin/python3 with pyatspi, inside a session whose at-spi bus runs, and
the program started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1."""
import subprocess
import time

import pyatspi

TEXT_ROLES = ("text", "entry", "password text")


def walk(node):
    try:
        yield node
        for i in range(node.childCount):
            yield from walk(node.getChildAtIndex(i))
    except Exception:
        return


def find(node, role=None, name=None, contains=None, roles=None):
    for n in walk(node):
        try:
            if role and n.getRoleName() != role:
                continue
            if roles and n.getRoleName() not in roles:
                continue
            if name is not None and n.name != name:
                continue
            if contains is not None and contains not in (n.name or ""):
                continue
            return n
        except Exception:
            continue
    return None


def find_all(node, roles):
    out = []
    for n in walk(node):
        try:
            if n.getRoleName() in roles:
                out.append(n)
        except Exception:
            continue
    return out


def wait_for(probe, timeout=20, what="a node"):
    end = time.time() + timeout
    while time.time() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("timed out waiting for %s" % what)


def application(name, timeout=30):
    def probe():
        desk = pyatspi.Registry.getDesktop(0)
        for i in range(desk.childCount):
            a = desk.getChildAtIndex(i)
            if a is not None and a.name == name:
                return a
        return None
    try:
        return wait_for(probe, timeout, "application %s on the accessibility bus" % name)
    except AssertionError:
        desk = pyatspi.Registry.getDesktop(0)
        seen = [desk.getChildAtIndex(i).name for i in range(desk.childCount) if desk.getChildAtIndex(i)]
        raise AssertionError("application %s is not on the accessibility bus (there: %s)" % (name, seen))


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return node.name


def centre(node):
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return x + w // 2, y + h // 2


def focus_window(title_part):
    """Gives the program's window the keyboard (under Xvfb no window manager does it)."""
    found = subprocess.run(["xdotool", "search", "--name", title_part], capture_output=True, text=True).stdout.split()
    if found:
        subprocess.run(["xdotool", "windowactivate", "--sync", found[-1]], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], capture_output=True)
    return found[-1] if found else None


def click(node):
    x, y = centre(node)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    time.sleep(0.3)


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)
    time.sleep(0.3)
