"""The real zorvik program with call-backs: a damaged call-back file named at start, the
status line and the entry "待回访(&V) (N)" with companies due, and the window 营销统计 from
the 文件 menu. Run by real_program_test.sh on a virtual display with the accessibility bus.

usage: callbacks_real_program.py ZORVIK DATABASE_FOLDER
"""
import atexit
import datetime
import glob
import os
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window"))
import zorvik_window as ui  # noqa: E402

ZORVIK, DB = sys.argv[1], sys.argv[2]
STORE = os.path.join(DB, "user", "callbacks.db")


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def wait_for(what, probe, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def start():
    env = dict(os.environ, ZORVIK_MAKER_SITE="http://zorvik.invalid", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([ZORVIK], cwd=DB, env=env)
    atexit.register(lambda: program.poll() is None and program.kill())  # also after a failure
    return program, ui.application_named("Zorvik")


def stop(program):
    program.terminate()
    program.wait(timeout=20)


def label_named(app, text):
    return lambda: ui.find(app, role="label", name=text)


def find_anywhere(app, role, name=None, contains=None):
    """ui.find over all of `app`, the insides of its tables too (the driver's walk enters a
    table only when it starts there)."""
    for top in [app] + ui.find_all(app, "table"):
        found = ui.find(top, role=role, name=name, contains=contains)
        if found is not None:
            return found
    return None


def china_today():
    return (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=8)).date()


# 1. A damaged call-back file: the program sets it aside and names it in a message box.
os.makedirs(os.path.dirname(STORE), exist_ok=True)
with open(STORE, "wb") as f:
    f.write(b"not a database " * 300)
program, app = start()
alert = wait_for("the message about the damaged file",
                 lambda: next((m for m in ui.messages_of(app)
                               if "回访时间文件已损坏，已另存为 user/callbacks.db.damaged-" in m.text), None))
kept = glob.glob(STORE + ".damaged-*")
if len(kept) != 1 or open(kept[0], "rb").read() != b"not a database " * 300:
    fail("the damaged file was not kept aside as it was: %r" % kept)
alert.press()
wait_for("the message to close", lambda: not ui.messages_of(app))
if find_anywhere(app, role="label", contains="家公司待回访"):
    fail("the status line counts call-backs of an empty store")
stop(program)

# 2. Three companies due (one overdue, two today in UTC+8), one later.
os.remove(STORE)
for tail in ("-wal", "-shm"):
    if os.path.exists(STORE + tail):
        os.remove(STORE + tail)
today = china_today()
db = sqlite3.connect(STORE)
db.executescript("PRAGMA journal_mode=WAL; PRAGMA application_id=1515147862; PRAGMA user_version=1;"
                 "CREATE TABLE callback(record_no INTEGER PRIMARY KEY, due TEXT NOT NULL);"
                 "CREATE INDEX callback_due ON callback(due);")
rows = [(11000005, today - datetime.timedelta(days=2), "16:00"), (11000009, today, "23:30"),
        (11000002, today, "00:00"), (11000011, today + datetime.timedelta(days=3), "09:00")]
db.executemany("INSERT INTO callback VALUES(?, ?)", [(n, "%s %s" % (d.isoformat(), t)) for n, d, t in rows])
db.commit()
db.close()

program, app = start()
wait_for("the status line", label_named(app, "今天有 3 家公司待回访。"))
entry = wait_for("the entry", lambda: ui.find(app, role="push button", contains="待回访"))
if "(3)" not in entry.name:
    fail("the entry reads %r" % entry.name)
ui.press(entry)
wait_for("the condition", label_named(app, "今天及以前待回访的公司"))
wait_for("the result count", label_named(app, " 3 "))
# The company numbers are the grid's row headers.
first = wait_for("the grid", lambda: find_anywhere(app, role="table row header", name="11000005"))

# 3. 文件 -> 营销统计(&G)... opens the window; 关闭(&C) closes it.
item = wait_for("the menu entry", lambda: ui.find(app, role="menu item", contains="营销统计"))
ui.press(item)
window = wait_for("the window", lambda: ui.find(app, role="dialog", name="营销统计"))
wait_for("its summary", lambda: ui.find(window, role="label", contains="条营销记录"))
if not ui.find(window, role="push button", contains="保存图片"):
    fail("no 保存图片 button")
ui.press(wait_for("its close button", lambda: ui.find(window, role="push button", contains="关闭")))
wait_for("the window to close", lambda: not ui.find(app, role="dialog", name="营销统计"))
stop(program)
print("PASS")
