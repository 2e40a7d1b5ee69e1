"""Joining a team from the real window, refused as a user meets it (and never holding the
window while a server that does not answer is asked, nor while the joined team's store starts
and takes the local data in, which closing the dialog gives up): a role outside the group
is told it is no member, a company database of another seed but the same size is told apart,
and a team schema newer than the program is refused; the dialog stays open for another try
and nothing is kept in user/team.conninfo. The team is made as docs/team.md has it: a
private PostgreSQL server (scripts/test-postgres.sh), the roles, and zorvik-build team-init
recording the administrator's database."""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

import datetime

import pyatspi

from statistics_cases import FIRST_RECORD, china_today, write_journal
from team_cases import SilentRelay, TeamServer
from zorvik_window import WindowTestError, find, wait_for, xdotool

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "test-postgres.sh")
PSQL = "/usr/lib/postgresql/15/bin/psql"
RECORDS = 600


class Server:
    """A private server for one case, removed at the end."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zorvik-pg-", dir="/tmp")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        subprocess.run([SCRIPT, "start", self.folder, str(self.port)], check=True, capture_output=True, timeout=120)

    def conninfo(self, role, database="team"):
        return "host=%s port=%d user=%s dbname=%s" % (self.folder, self.port, role, database)

    def sql(self, statement, database="postgres"):
        result = subprocess.run([PSQL, "-X", "-v", "ON_ERROR_STOP=1", "-qAt", self.conninfo("zorvik_admin", database),
                                 "-c", statement], capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise WindowTestError("psql %r: %s" % (statement, result.stderr))
        return result.stdout.strip()

    def close(self):
        subprocess.run([SCRIPT, "stop", self.folder], capture_output=True, timeout=120)
        shutil.rmtree(self.folder, ignore_errors=True)


def demo(session, seed):
    folder = os.path.join(tempfile.mkdtemp(prefix="seed%d-" % seed, dir=session.scratch), "db")
    subprocess.run([session.builder, "demo", "--records", str(RECORDS), "--seed", str(seed), folder], check=True,
                   capture_output=True, timeout=120)
    return folder


def x_window_of(run, dialog, title):
    """The X window of the accessible `dialog`: of the program's windows titled `title`, the
    one of the dialog's size (Qt maps more than one window under a dialog's title)."""
    width, height = dialog.queryComponent().getExtents(0)[2:4]

    def lookup():
        for window in xdotool("search", "--onlyvisible", "--pid", str(run.pid), "--name", "^%s$" % title).stdout.split():
            info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30).stdout
            if "Width: %d\n" % width in info and "Height: %d\n" % height in info:
                return window
        return None
    return wait_for(lookup, 30, "the X window of %r" % title)


def keys_into(run, dialog, title, *keys):
    """Types X key presses into the program's dialog `dialog` titled `title` (a modal
    dialog: pressing its buttons through the accessibility bus would wait for the message box
    that the press opens)."""
    window = x_window_of(run, dialog, title)
    xdotool("windowfocus", "--sync", window)
    result = xdotool("key", "--clearmodifiers", "--delay", "60", *keys)
    if result.returncode != 0:
        raise WindowTestError("xdotool key %s: %s" % (" ".join(keys), result.stderr))


def join(run, conninfo, expected):
    """Types `conninfo` into 加入团队, presses 加入(&J) (Alt+J), waits for the message holding
    `expected` and answers it; the dialog stays open. The dialog and the message's text."""
    dialog = run.wait_dialog("加入团队")
    box = find(dialog, role="text")
    if box is None:
        raise WindowTestError("no text box in 加入团队")
    run.set_text(box, conninfo)
    keys_into(run, dialog, "加入团队", "alt+j")
    message = run.wait_message(timeout=30)
    text = message.text
    if expected not in text:
        raise WindowTestError("joining with %r: the message %r, expected one with %r" % (conninfo, text, expected))
    message.press()
    wait_for(lambda: not run.messages(), 10, "the message to close")
    return dialog, text


def start_with_join_dialog(session, folder):
    """Starts the program on `folder` and opens 文件 > 加入团队(&W)... (F10 opens the first
    menu, W chooses the entry)."""
    run = session.start(folder)
    run.wait_window(timeout=60)
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close")
    run.key("F10")
    entry = run.control("加入团队(&W)...", role="menu item")
    wait_for(lambda: entry.getState().contains(pyatspi.STATE_SHOWING), 10, "the 文件 menu to open")
    run.key("w")
    return run


def close_dialog_and_exit(run, dialog):
    """Closes 加入团队 with Escape and ends the program through its menu, which must exit 0."""
    keys_into(run, dialog, "加入团队", "Escape")
    wait_for(lambda: not find(run.application(), role="dialog", name="加入团队"), 10, "加入团队 to close")
    run.close()
    status = run.wait_exit(timeout=30)
    if status != 0:
        raise WindowTestError("exit status %d:\n%s" % (status, run.output()))


def case_refused_joins(session):
    server = Server()
    try:
        server.sql("CREATE DATABASE team")
        server.sql("CREATE ROLE zorvik_team NOLOGIN; CREATE ROLE bob LOGIN IN ROLE zorvik_team; "
                   "CREATE ROLE carol LOGIN")
        seven, eight = demo(session, 7), demo(session, 8)
        init = subprocess.run([session.builder, "team-init", "--database", seven, server.conninfo("zorvik_admin")],
                              capture_output=True, text=True, timeout=120)
        if init.returncode != 0 or "company database recorded" not in init.stdout + init.stderr:
            raise WindowTestError("team-init: %s%s" % (init.stdout, init.stderr))

        run = start_with_join_dialog(session, eight)
        join(run, server.conninfo("carol"), "“carol”不是团队（zorvik_team）的成员")
        join(run, server.conninfo("bob"), "数据文件内容不一致")
        server.sql("INSERT INTO zorvik_schema_versions (version) VALUES (99)", "team")
        dialog, text = join(run, server.conninfo("bob"), "请先升级 Zorvik")
        if "团队数据库的版本（99）" not in text:
            raise WindowTestError("the newer schema's message: %r" % text)
        if os.path.exists(os.path.join(eight, "user", "team.conninfo")):
            raise WindowTestError("a refused join kept user/team.conninfo")
        close_dialog_and_exit(run, dialog)
    finally:
        server.close()


class SilentServer:
    """A TCP port on 127.0.0.1 that takes connections and never says a word."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.accepted = []
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.accepted.append(client)

    def close(self):
        self.listener.close()
        for client in self.accepted:
            client.close()


def case_a_silent_server_does_not_hold_the_window_while_joining(session):
    silent = SilentServer()
    try:
        folder = demo(session, 7)
        run = start_with_join_dialog(session, folder)
        dialog = run.wait_dialog("加入团队")
        box = find(dialog, role="text")
        if box is None:
            raise WindowTestError("no text box in 加入团队")
        conninfo = "host=127.0.0.1 port=%d dbname=team user=bob" % silent.port
        run.set_text(box, conninfo)
        keys_into(run, dialog, "加入团队", "alt+j")
        wait_for(lambda: silent.accepted, 10, "the program to reach the silent server")
        # The server says nothing for the connection's 5 s; the window answers meanwhile.
        asked = time.monotonic()
        text = run.text_of(box)
        answered = time.monotonic() - asked
        print("the window answered after %.0f ms while the server was silent" % (answered * 1000))
        if text != conninfo:
            raise WindowTestError("the box holds %r" % text)
        if answered > 1.0:
            raise WindowTestError("the window took %.2f s to answer while joining" % answered)
        message = run.wait_message(timeout=30)
        if "无法连接团队数据库" not in message.text:
            raise WindowTestError("joining a silent server: the message %r" % message.text)
        message.press()
        wait_for(lambda: not run.messages(), 10, "the message to close")
        if os.path.exists(os.path.join(folder, "user", "team.conninfo")):
            raise WindowTestError("a failed join kept user/team.conninfo")
        close_dialog_and_exit(run, dialog)
    finally:
        silent.close()


def write_notes(folder, records, entries):
    """user/10200.mmf with one version per entry (each of another company) and user/10200.mif
    pointing each company's slot at it, as saves leave them."""
    write_journal(folder, entries)
    slots = [(-1, 0)] * records
    offset = 0
    for record, _, _, _ in entries:
        length = 44 + len("回访".encode("gbk"))
        slots[record - FIRST_RECORD] = (offset, length)
        offset += length
    with open(os.path.join(folder, "user", "10200.mif"), "wb") as f:
        f.write(b"".join(struct.pack("<ii", *slot) for slot in slots))


def through_relay(server, relay):
    """alice's connection string through `relay` (her password in a passfile)."""
    passfile = os.path.join(server.dir, "pgpass-alice")
    with open(passfile, "w") as f:
        f.write("127.0.0.1:*:team:alice:alice-pw\n")
    os.chmod(passfile, 0o600)
    return "host=127.0.0.1 port=%d dbname=team user=alice passfile=%s" % (relay.port, passfile)


def answer_yes(run, message):
    """Presses 是 in the question `message` and waits for it to close."""
    yes = [b for b in message.buttons() if b.startswith("是") or "Yes" in b]
    if not yes:
        raise WindowTestError("the question has no Yes button: %r" % message.buttons())
    message.press(yes[0])
    wait_for(lambda: not run.messages(), 10, "the question to close")


def up_to_the_question(session, folder, relay, server):
    """Starts the program on `folder`, types alice's connection string through `relay` into
    加入团队, presses 加入(&J) and waits for the question about the local data. The run, the
    dialog, its text box and the question."""
    run = start_with_join_dialog(session, folder)
    dialog = run.wait_dialog("加入团队")
    box = find(dialog, role="text")
    if box is None:
        raise WindowTestError("no text box in 加入团队")
    run.set_text(box, through_relay(server, relay))
    keys_into(run, dialog, "加入团队", "alt+j")
    question = run.wait_message(timeout=30)
    if "是否将本机的客户类别和营销记录带入团队" not in question.text:
        raise WindowTestError("the question %r" % question.text)
    return run, dialog, box, question


def case_the_window_answers_while_a_slow_team_takes_the_local_data(session):
    """After 是 the team store starts and sends the local journal through a server that answers
    every packet 100 ms late: the dialog says 正在加入团队, the window answers within a second all
    the while, and the join ends with 已加入团队。 and every local version on the server as alice's."""
    folder = session.demo_folder(records=500, name="bring")
    today = china_today()
    entries = [(FIRST_RECORD + 7 * k, today - datetime.timedelta(days=k), 10, k % 9) for k in range(12)]
    write_notes(folder, 500, entries)
    server = TeamServer(session, folder)
    relay = SilentRelay(server.port)
    try:
        run, dialog, box, question = up_to_the_question(session, folder, relay, server)
        conninfo = run.text_of(box)
        relay.slow(0.1)
        answer_yes(run, question)
        wait_for(lambda: find(dialog, role="label", contains="正在加入团队"), 10, "正在加入团队 in the dialog")
        times = []
        while not run.messages():
            asked = time.monotonic()
            text = run.text_of(box)
            times.append(time.monotonic() - asked)
            if text != conninfo:
                raise WindowTestError("the box holds %r" % text)
            time.sleep(0.2)
        print("while joining the window answered after (ms): %s" % " ".join("%.0f" % (t * 1000) for t in times))
        if len(times) < 3:
            raise WindowTestError("the join ended after %d questions: the server was not slow" % len(times))
        if max(times) > 1.0:
            raise WindowTestError("the window took %.2f s to answer while joining" % max(times))
        message = run.wait_message(timeout=60)
        if message.text != "已加入团队。":
            raise WindowTestError("the join's message %r" % message.text)
        message.press()
        wait_for(lambda: not find(run.application(), role="dialog", name="加入团队"), 10, "加入团队 to close")
        stored = server.sql("zorvik_admin", "SELECT count(*), string_agg(DISTINCT author, ',') FROM marketing_versions")
        if stored != ["%d|alice" % len(entries)]:
            raise WindowTestError("the team holds %r, expected %d versions by alice" % (stored, len(entries)))
        if not os.path.exists(os.path.join(folder, "user", "team.conninfo")):
            raise WindowTestError("the join kept no user/team.conninfo")
        run.close()
        status = run.wait_exit(timeout=30)
        if status != 0:
            raise WindowTestError("exit status %d:\n%s" % (status, run.output()))
    finally:
        relay.close()
        server.close()


def case_closing_the_dialog_gives_up_a_join_the_server_does_not_answer(session):
    """After 是 the server falls silent: Esc closes 加入团队 at once, nothing of the join is kept,
    no outcome comes later, and the program goes on and ends normally."""
    folder = session.demo_folder(records=500, name="giveup")
    server = TeamServer(session, folder)
    relay = SilentRelay(server.port)
    try:
        run, dialog, box, question = up_to_the_question(session, folder, relay, server)
        relay.silence()
        answer_yes(run, question)
        wait_for(lambda: find(dialog, role="label", contains="正在加入团队"), 10, "正在加入团队 in the dialog")
        window = x_window_of(run, dialog, "加入团队")
        xdotool("windowfocus", "--sync", window)
        pressed = time.monotonic()
        xdotool("key", "Escape")
        # The X window's map state (a walk of the accessible tree takes longer than closing).
        wait_for(lambda: "IsViewable" not in subprocess.run(["xwininfo", "-id", window], capture_output=True,
                                                            text=True, timeout=30).stdout,
                 10, "加入团队 to close", interval=0.005)
        closed = time.monotonic() - pressed
        wait_for(lambda: not find(run.application(), role="dialog", name="加入团队"), 10, "加入团队 gone")
        print("加入团队 closed %.0f ms after Esc while the server was silent" % (closed * 1000))
        if closed > 1.0:
            raise WindowTestError("closing took %.2f s" % closed)
        # The store's attempt ends within its 3 s; what it brings then is dropped.
        time.sleep(4)
        if run.messages():
            raise WindowTestError("a message after the join was given up: %r" % run.wait_message().text)
        if os.path.exists(os.path.join(folder, "user", "team.conninfo")):
            raise WindowTestError("a join given up kept user/team.conninfo")
        run.close()
        status = run.wait_exit(timeout=30)
        if status != 0:
            raise WindowTestError("exit status %d:\n%s" % (status, run.output()))
    finally:
        relay.close()
        server.close()
