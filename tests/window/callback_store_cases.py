"""The call-back store in a state the program cannot use, as the user meets it: one message at
start names the file and the reason, the entry of the customer page reads "待回访(V) (?)"
(the count is not known) instead of a count of 0, and the file is left as it was. With the
store put right the entry counts the companies due again.
"""
import os
import sqlite3
import time

from zorvik_window import WindowTestError, find, press, wait_for

DUE = ["2026-01-05 09:00", "2026-02-01 10:30"]  # long due, whatever today is


def make_store(folder, user_version=1):
    """user/callbacks.db with two call-backs due, in the program's own layout."""
    path = os.path.join(folder, "user", "callbacks.db")
    con = sqlite3.connect(path)
    con.executescript("""
        PRAGMA journal_mode=WAL;
        CREATE TABLE callback(record_no INTEGER PRIMARY KEY, due TEXT NOT NULL);
        CREATE INDEX callback_due ON callback(due);
        PRAGMA application_id = 1515147862;
    """)
    con.execute("PRAGMA user_version = %d" % user_version)
    first = 11000001
    for i, due in enumerate(DUE):
        con.execute("INSERT INTO callback VALUES(?, ?)", (first + i, due))
    con.commit()
    con.close()
    return path


def locked(path):
    con = sqlite3.connect(path, isolation_level=None)
    con.execute("PRAGMA locking_mode=EXCLUSIVE")
    con.execute("BEGIN EXCLUSIVE")
    con.execute("UPDATE callback SET due = due")
    return con


def due_entry(run):
    def entry():
        tab = find(run.wait_window(), role="page tab", name="客户管理")
        if tab is not None:
            press(tab)
        return find(run.wait_window(), role="push button", contains="待回访")
    return wait_for(entry, 30, "the entry 待回访 of the customer page")


def mkfifo(path):
    os.mkfifo(path)


def dangling(path):
    os.symlink(path + ".nowhere", path)


# (what, tail, breaks it, reason); the tail is the entry the message names.
ROWS = [
    ("locked by another program", "", None, "文件已被另一个程序锁定"),
    ("a FIFO in the log's place", "-wal", mkfifo, "目标不是普通文件"),
    ("a folder in the file's place", "", os.mkdir, "目标是一个文件夹"),
    ("a dangling link in the shared memory's place", "-shm", dangling, "链接指向的文件不存在"),
    ("a later version", "", "newer", None),
]


def case_an_unusable_store_is_named_and_its_count_unknown(session):
    for what, tail, breaks, reason in ROWS:
        folder = session.demo_folder(records=300)
        path = make_store(folder, user_version=2 if breaks == "newer" else 1)
        holder = None
        entry = path + tail
        if breaks not in (None, "newer"):
            if os.path.lexists(entry):
                os.remove(entry)
            breaks(entry)
        before = open(path, "rb").read() if os.path.isfile(path) else None
        if breaks is None:
            # Taken last: closing any descriptor of the file in this process would drop it.
            holder = locked(path)
        run = session.start(folder)
        message = run.wait_message(timeout=60)
        shown = "user/callbacks.db" + tail
        if reason is None:
            expected = "回访时间文件 %s 由较新版本的程序写入，本程序不能使用，文件保持原样。" % shown
        else:
            expected = "无法打开回访时间文件 %s：%s。" % (shown, reason)
        if message.text != expected:
            raise WindowTestError("%s: message %r, expected %r" % (what, message.text, expected))
        time.sleep(max(0.0, 5.0 - run.seconds_alive()))  # answered after the splash has gone
        message.press()
        button = due_entry(run)
        wait_for(lambda: button.name == "待回访(V) (?)", 10, "%s: the entry to read (?), not %r" % (what, button.name))
        run.kill()
        if holder is not None:
            holder.rollback()
            holder.close()
        if before is not None and open(path, "rb").read() != before:
            raise WindowTestError("%s: the store was changed" % what)
        if [n for n in os.listdir(os.path.join(folder, "user")) if "damaged" in n]:
            raise WindowTestError("%s: set aside as damaged" % what)


def case_a_sound_store_counts_what_is_due(session):
    folder = session.demo_folder(records=300)
    make_store(folder)
    run = session.start(folder)
    button = due_entry(run)
    wait_for(lambda: button.name == "待回访(V) (2)", 20, "the entry to count 2, not %r" % button.name)
    if run.messages():
        raise WindowTestError("unexpected message %r" % run.messages()[0].text)
    run.close()
    if run.wait_exit() != 0:
        raise WindowTestError(run.output())
    wal = os.path.join(folder, "user", "callbacks.db-wal")
    if os.path.exists(wal) and os.path.getsize(wal) > 0:
        raise WindowTestError("a log of %d bytes outlived the exit" % os.path.getsize(wal))
