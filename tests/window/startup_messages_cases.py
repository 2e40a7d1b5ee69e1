"""Start-up failures in the real window: each numbered message stays up until it is answered,
long after the splash has gone, and the program then ends with status 0."""
import os
import time

from zorvik_window import WindowTestError, wait_for

ANSWER_AFTER = 5.0  # well after the splash has closed itself

STARTUP = "程序初始化失败，请联系客服。"
DATABASE = "数据库已被破坏，请联系客服。"


def remove(folder, tail):
    os.remove(os.path.join(folder, tail))


def add_file(folder, tail, size=100):
    with open(os.path.join(folder, tail), "wb") as f:
        f.write(b"x" * size)


def rename_data_file(folder, tail):
    data = os.path.join(folder, "data")
    first = sorted(os.listdir(data))[0]
    os.rename(os.path.join(data, first), os.path.join(data, "renamed.dat"))


def directory_instead(folder, tail):
    os.makedirs(os.path.join(folder, tail))


# What is done to a fresh demo database, and the message and code the start shows: every code
# a database folder can cause. The others need a failing allocation or lock (105 and 106, which
# the core tests cause through their seam; 114, and 109 while splitting the user data), or a
# loader failing without a code of its own (111, 112), which no loader does.
STARTUP_FAILURES = [
    # (code, head of the message, change, path)
    (101, DATABASE, add_file, "data/extra.dat"),
    (102, DATABASE, rename_data_file, None),
    (103, DATABASE, remove, "config/10200.dcp"),
    (104, DATABASE, remove, "config/10200.cmn"),
    (107, STARTUP, remove, "config/cat.dat"),
    (108, STARTUP, remove, "config/10200.cki"),
    (109, STARTUP, remove, "config/10200.pki"),
    (119, DATABASE, directory_instead, "user/10200.mif"),
]


def expected_text(head, code):
    return "%s\n\n错误号: %d " % (head, code)


def answered_late(session, code, head, change, tail):
    folder = session.demo_folder(name="code%d" % code)
    change(folder, tail)
    run = session.start(folder)
    message = run.wait_message(timeout=60)
    if message.text != expected_text(head, code):
        raise WindowTestError("code %d: message %r, expected %r" % (code, message.text, expected_text(head, code)))
    # The splash closes itself with the box open; the box must still be there after it.
    wait_for(lambda: not run.splash_showing() or not run.alive(), 30, "the splash to close itself")
    waited = run.seconds_alive()
    if waited < ANSWER_AFTER:
        time.sleep(ANSWER_AFTER - waited)
    if not run.alive():
        raise WindowTestError("code %d: zorvik ended (status %s) before the message was answered:\n%s"
                              % (code, run.exit_code, run.output()))
    late = run.wait_message(timeout=5)
    assert late.text == message.text, (late.text, message.text)
    late.press()
    status = run.wait_exit(timeout=30)
    assert status == 0, "code %d: exit status %d after the answer:\n%s" % (code, status, run.output())


def make_case(code, head, change, tail):
    def case(session):
        answered_late(session, code, head, change, tail)
    case.__name__ = "case_startup_failure_%d" % code
    return case


for _row in STARTUP_FAILURES:
    globals()["case_startup_failure_%d" % _row[0]] = make_case(*_row)
