"""The team in the real window, against a private PostgreSQL server (scripts/test-postgres.sh)
that a colleague changes through psql: a note lands on the company the record dialog shows
while a colleague changes the category on the grid; a chosen category a colleague deleted is
refused, never filed elsewhere; a silent or locked server never holds the window, which says
离线 within three seconds and sends the filing once the server answers; closing 营销统计 never
waits for a count the silent server does not answer."""
import os
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from zorvik_window import (WindowTestError, find, find_all, name_of, press, released_click, role_of, text_of,
                           wait_for, walk, xdotool)

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
IMPORTANT = "重要客户"


def gbk_hex(text):
    return "\\x" + text.encode("gbk").hex()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TeamServer:
    """A private server with the team database of `folder`'s company database; alice and bob
    are members (passwords alice-pw, bob-pw over TCP; trusted on the socket)."""

    def __init__(self, session, folder):
        self.dir = tempfile.mkdtemp(prefix="pg-", dir="/tmp")  # a short socket path
        self.port = free_port()
        self._script("start", str(self.port))
        self.sql("zorvik_admin", "CREATE DATABASE team", database="postgres")
        self.sql("zorvik_admin", "CREATE ROLE zorvik_team NOLOGIN; "
                 "CREATE ROLE alice LOGIN PASSWORD 'alice-pw' IN ROLE zorvik_team; "
                 "CREATE ROLE bob LOGIN PASSWORD 'bob-pw' IN ROLE zorvik_team", database="postgres")
        subprocess.run([session.builder, "team-init", "--database", folder, self.socket_conninfo("zorvik_admin")],
                       check=True, capture_output=True, timeout=120)

    def _script(self, *args):
        subprocess.run([os.path.join(SCRIPTS, "test-postgres.sh"), args[0], self.dir, *args[1:]], check=True,
                       capture_output=True, timeout=120)

    def socket_conninfo(self, role):
        return "host=%s port=%d user=%s dbname=team" % (self.dir, self.port, role)

    def sql(self, role, statement, database="team"):
        """Runs `statement` as `role`; its rows as text lines."""
        done = subprocess.run(["psql", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-h", self.dir, "-p", str(self.port),
                               "-U", role, "-d", database, "-c", statement],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise WindowTestError("psql: %s" % done.stderr)
        return done.stdout.split("\n")[:-1] if done.stdout else []

    def holding_lock(self, statement):
        """A transaction of the superuser that holds the row locks of `statement` until release()."""
        p = subprocess.Popen(["psql", "-X", "-q", "-At", "-h", self.dir, "-p", str(self.port), "-U", "zorvik_admin",
                              "-d", "team"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        p.stdin.write("BEGIN;\n%s;\n\\echo held\n" % statement)
        p.stdin.flush()
        if p.stdout.readline().strip() != "1" or p.stdout.readline().strip() != "held":
            raise WindowTestError("the lock was not taken")
        return p

    def close(self):
        try:
            self._script("stop")
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


class SilentRelay:
    """A TCP relay on 127.0.0.1 in front of the server; silence() keeps every connection up
    and forwards nothing more, speak() forwards again (new connections); slow(seconds) forwards
    everything that late, as a far or loaded server answers."""

    def __init__(self, port):
        self.target = port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.silent = False
        self.muted = set()
        self.pairs = []
        self.stopping = False
        self.delay = 0.0
        self.late = []  # (when, socket, bytes) to forward, in order
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def slow(self, seconds):
        self.delay = seconds

    def silence(self):
        self.silent = True

    def speak(self):
        self.muted.update(id(p) for p in self.pairs)
        self.silent = False

    def _run(self):
        while not self.stopping:
            live = [p for p in self.pairs if not self.silent and id(p) not in self.muted]
            ends = [self.listener] + [s for p in live for s in p]
            now = time.monotonic()
            while self.late and self.late[0][0] <= now:
                _, end, data = self.late.pop(0)
                try:
                    end.sendall(data)
                except OSError:
                    pass
            ready, _, _ = select.select(ends, [], [], 0.005 if self.late else 0.02)
            for s in ready:
                if s is self.listener:
                    client, _ = self.listener.accept()
                    self.pairs.append((client, socket.create_connection(("127.0.0.1", self.target))))
                    continue
                # A pair closed a moment ago (its other end said goodbye in this round) is gone.
                pair = next((p for p in live if s in p and p in self.pairs), None)
                if pair is None or self.silent:
                    continue
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                other = pair[1] if s is pair[0] else pair[0]
                if not data:
                    for end in pair:
                        end.close()
                    self.pairs.remove(pair)
                    continue
                if self.delay > 0 or self.late:
                    self.late.append((time.monotonic() + self.delay, other, data))
                    continue
                try:
                    other.sendall(data)
                except OSError:  # that end has gone: so has the pair
                    for end in pair:
                        end.close()
                    self.pairs.remove(pair)

    def close(self):
        self.stopping = True
        self.thread.join(timeout=5)
        for pair in self.pairs:
            for end in pair:
                end.close()
        self.listener.close()


def team_folder(session, conninfo_of, name):
    """A demo database folder whose program starts with the team (user/team.conninfo)."""
    folder = session.demo_folder(records=500, name=name)
    server = TeamServer(session, folder)
    with open(os.path.join(folder, "user", "team.conninfo"), "w") as f:
        f.write(conninfo_of(server) + "\n")
    os.chmod(os.path.join(folder, "user", "team.conninfo"), 0o600)
    return folder, server


def started(session, folder):
    run = session.start(folder)
    run.wait_window(timeout=60)
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    return run


def grid(run):
    return find_all(run.wait_window(), "table")[0].queryTable()


def click_cell(run, row):
    """A click on the company name cell of `row` (selects it; sets the current record)."""
    x, y, w, h = grid(run).getAccessibleAt(row, 0).queryComponent().getExtents(0)
    xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")


def row_number(run, row):
    return name_of(grid(run).getRowHeader(row))


def status_line(run):
    """The status line's node (it shows the maker's web address at start), looked up once:
    reading one label is quick, walking the window is not."""
    return wait_for(lambda: find(run.wait_window(), role="label", contains="://"), 10, "the status line")


def status_holds(run, text):
    return find(run.wait_window(), role="label", contains=text) is not None


def category_row(run, name):
    """The list item of category `name` in the customer page's list, or None."""
    return find(run.wait_window(), role="table cell", name=name)


def category_count(run, name):
    """The count the customer page's list shows beside category `name` ("" when not listed;
    the grid's cells of that text are followed by other fields, not counts)."""
    items = find_all(run.wait_window(), "table cell")
    for i, n in enumerate(items[:-1]):
        if name_of(n) == name and name_of(items[i + 1]).isdigit():
            return name_of(items[i + 1])
    return ""


def shows_companies(run, numbers):
    """Whether the grid's rows are `numbers`, and no more (an empty row's header is blank or 0)."""
    rows = [row_number(run, i) for i in range(len(numbers) + 1)]
    return rows[:-1] == list(numbers) and rows[-1] in ("", "0")


def wait_online(server):
    wait_for(lambda: server.sql("zorvik_admin", "SELECT count(*) FROM pg_stat_activity WHERE usename = 'alice'")
             == ["1"], 20, "alice's program connected")


def answered(run, text, timeout=20):
    message = run.wait_message(timeout=timeout)
    if message.text != text:
        raise WindowTestError("message %r, expected %r" % (message.text, text))
    message.press()


def case_a_note_lands_on_the_company_the_dialog_shows(session):
    """The record dialog is open on the third company of a category on the grid; a colleague
    removes the first from the category: the grid waits for the dialog, and 保存 stores the note
    on the company the dialog shows."""
    folder, server = team_folder(session, lambda s: s.socket_conninfo("alice"), "subject")
    try:
        run = started(session, folder)
        wait_for(lambda: row_number(run, 3).isdigit(), 30, "the first page")
        wait_online(server)
        filed = []
        for row in range(4):
            click_cell(run, row)
            run.click("记录归类(&T)")
            number = row_number(run, row)
            wait_for(lambda: status_holds(run, "%s 号记录已归类到“%s”." % (number, IMPORTANT)), 10,
                     "the filing of %s" % number)
            filed.append(number)
        press(wait_for(lambda: find(run.wait_window(), role="page tab", name="客户管理"), 30, "the 客户管理 tab"))
        run.double_click(wait_for(lambda: category_row(run, IMPORTANT), 10, "the category in the list"))
        wait_for(lambda: shows_companies(run, filed), 10, "the category on the grid")

        run.double_click(grid(run).getAccessibleAt(2, 0))
        dialog = run.wait_dialog("当前记录")
        boxes = lambda: [text_of(n) for n in find_all(dialog, "text")]
        wait_for(lambda: filed[2] in boxes(), 10, "the dialog on %s" % filed[2])
        server.sql("bob", "SELECT apply_category_change(gen_random_uuid(), 'remove', '%s'::bytea, ARRAY[%s::bigint], "
                   "'{}', '{}', '{}')" % (gbk_hex(IMPORTANT), filed[0]))
        # The customer list follows at once; the grid under the dialog does not.
        wait_for(lambda: category_count(run, IMPORTANT) == "3", 10, "the count 3 in the customer list")
        if not shows_companies(run, filed):
            raise WindowTestError("the grid under the dialog was refilled")
        note = find(dialog, role="text", name="营销记录")
        run.set_text(note, "同事改了类别以后写的")
        run.click("保存(&S)", within=dialog)
        answered(run, "保存成功!")
        if filed[2] not in boxes():
            raise WindowTestError("the dialog moved off %s: %r" % (filed[2], boxes()[:4]))
        stored = server.sql("zorvik_admin", "SELECT record_no FROM marketing_versions")
        if stored != [filed[2]]:
            raise WindowTestError("the note is stored on %r, not %s" % (stored, filed[2]))
        run.click("关闭(&C)", within=dialog)
        # Closed: the grid shows the category as it is now.
        wait_for(lambda: shows_companies(run, filed[1:]), 10, "the category shown again")
        run.kill()
    finally:
        server.close()


def case_a_deleted_choice_is_refused_not_filed_elsewhere(session):
    """归类到 holds 重要客户; a colleague deletes it: 记录归类 says it is gone and files nothing."""
    folder, server = team_folder(session, lambda s: s.socket_conninfo("alice"), "choice")
    try:
        run = started(session, folder)
        wait_for(lambda: row_number(run, 0).isdigit(), 30, "the first page")
        wait_online(server)
        click_cell(run, 0)
        server.sql("bob", "SELECT apply_category_change(gen_random_uuid(), 'delete', '%s'::bytea, '{}', '{}', "
                   "'{}', '{}')" % gbk_hex(IMPORTANT))
        press(wait_for(lambda: find(run.wait_window(), role="page tab", name="客户管理"), 30, "the 客户管理 tab"))
        wait_for(lambda: category_count(run, "普通客户") != "" and category_count(run, IMPORTANT) == "", 10,
                 "the deleted category gone from the customer list")
        run.click("记录归类(&T)")
        answered(run, "客户类别“%s”已被同事删除，归类未能完成。" % IMPORTANT)
        if server.sql("zorvik_admin", "SELECT count(*) FROM category_entries") != ["0"]:
            raise WindowTestError("the company was filed into another category")
        if status_holds(run, "号记录已归类到"):
            raise WindowTestError("the status line says it was filed")
        run.kill()
    finally:
        server.close()


def unanswered_case(session, name, block, unblock):
    relay = {}

    def through_relay(server):
        relay["r"] = SilentRelay(server.port)
        passfile = os.path.join(server.dir, "pgpass-alice")
        with open(passfile, "w") as f:
            f.write("127.0.0.1:*:team:alice:alice-pw\n")
        os.chmod(passfile, 0o600)
        return "host=127.0.0.1 port=%d dbname=team user=alice passfile=%s" % (relay["r"].port, passfile)

    folder, server = team_folder(session, through_relay, name)
    try:
        run = started(session, folder)
        wait_for(lambda: row_number(run, 0).isdigit(), 30, "the first page")
        wait_online(server)
        number = row_number(run, 0)
        status = status_line(run)
        button = run.control("记录归类(&T)")
        click_cell(run, 0)
        held = block(server, relay["r"])
        pressed = released_click(button)
        wait_for(lambda: text_of(status) == "%s 号记录已归类到“%s”." % (number, IMPORTANT), 10, "the filing's answer",
                 interval=0.002)
        answered_after = time.monotonic() - pressed
        print("%s: the filing answered %.0f ms after the button's release" % (name, answered_after * 1000))
        # The window answers while the server does not.
        tab = find(run.wait_window(), role="page tab", name="客户管理")
        if answered_after > 1.0:
            raise WindowTestError("the window took %.2f s to answer the filing" % answered_after)
        wait_for(lambda: text_of(status) == "离线", 3.0 - (time.monotonic() - pressed), "离线 within 3 s",
                 interval=0.01)
        print("%s: 离线 after %.0f ms" % (name, (time.monotonic() - pressed) * 1000))
        press(tab)  # still answering
        if server.sql("zorvik_admin", "SELECT count(*) FROM category_entries") != ["0"]:
            raise WindowTestError("the filing reached the server while it did not answer")
        unblock(server, relay["r"], held)
        wait_for(lambda: server.sql("zorvik_admin", "SELECT record_no FROM category_entries") == [number], 20,
                 "the queued filing sent once")
        wait_for(lambda: not os.path.exists(os.path.join(folder, "user", "team-queue.log")), 10, "the queue gone")
        run.kill()
    finally:
        relay["r"].close()
        server.close()


def case_a_silent_server_does_not_hold_the_window(session):
    unanswered_case(session, "silent", lambda server, relay: relay.silence(),
                    lambda server, relay, held: relay.speak())


def case_a_colleagues_lock_does_not_hold_the_window(session):
    def block(server, relay):
        return server.holding_lock("SELECT 1 FROM categories WHERE name = '%s'::bytea FOR UPDATE"
                                   % gbk_hex(IMPORTANT))

    def unblock(server, relay, held):
        held.stdin.write("ROLLBACK;\n")
        held.stdin.close()
        held.wait(timeout=20)

    unanswered_case(session, "locked", block, unblock)


def customer_list(window):
    """The table interface of the customer page's category list (the owner of its header)."""
    node = wait_for(lambda: find(window, role="table column header", name="客户类别"), 10, "the category list")
    while node is not None:
        try:
            table = node.queryTable()
            if table.nColumns == 2:
                return table
        except Exception:
            pass
        node = node.parent
    raise WindowTestError("no table owns the header 客户类别")


def seen_after(change, shown, times, what):
    """Makes `change` (returns once the server has it) and waits until `shown()` holds; the
    seconds in between go to `times`."""
    change()
    start = time.monotonic()
    wait_for(shown, 5, what, interval=0.005)
    times.append(time.monotonic() - start)


def case_colleagues_changes_of_every_kind_are_seen_within_300_ms(session):
    """A colleague's new category, a filing into the category on the grid, a note of the company
    in the open record dialog and a call-back due today: each is in the window a median of at most
    300 ms after the server has it (five of each; the times are printed)."""
    folder, server = team_folder(session, lambda s: s.socket_conninfo("alice"), "latency")
    try:
        run = started(session, folder)
        wait_for(lambda: row_number(run, 0).isdigit(), 30, "the first page")
        wait_online(server)
        window = run.wait_window()
        press(wait_for(lambda: find(window, role="page tab", name="客户管理"), 30, "the 客户管理 tab"))
        tree = customer_list(window)
        times = {"category": [], "filing": [], "note": [], "call-back": []}

        for k in range(5):
            rows = tree.nRows
            name = gbk_hex("同事的类别%d" % k)
            seen_after(lambda: server.sql("bob", "SELECT apply_category_change(gen_random_uuid(), 'add', '%s'::bytea, "
                                          "'{}', '{}', '{}', '{}')" % name),
                       lambda: tree.nRows == rows + 1, times["category"], "the new category")

        run.double_click(wait_for(lambda: category_row(run, "同事的类别0"), 10, "the category in the list"))
        wait_for(lambda: row_number(run, 0) in ("", "0"), 10, "the empty category on the grid")
        table = grid(run)
        for k in range(5):
            number = str(11000001 + k)
            seen_after(lambda: server.sql("bob", "SELECT apply_category_change(gen_random_uuid(), 'file', '%s'::bytea, "
                                          "ARRAY[%s::bigint], ARRAY[%d::bigint], ARRAY[0], ARRAY[1])"
                                          % (gbk_hex("同事的类别0"), number, k * 6176)),
                       lambda: name_of(table.getRowHeader(k)) == number, times["filing"], "the filing on the grid")

        run.double_click(table.getAccessibleAt(0, 0))
        dialog = run.wait_dialog("当前记录")
        note = find(dialog, role="text", name="营销记录")
        number = row_number(run, 0)
        for k in range(5):
            text = "鲍勃的第%d条" % k
            seen_after(lambda: server.sql("bob", "SELECT save_marketing_version(gen_random_uuid(), %s, 2, '%s'::bytea, "
                                          "now(), 0)" % (number, gbk_hex(text))),
                       lambda: text_of(note) == text, times["note"], "the colleague's note in the dialog")
        run.click("关闭(&C)", within=dialog)

        due = run.control("待回访(&V) (0)")
        for k in range(5):
            seen_after(lambda: server.sql("bob", "SELECT apply_callback_change(gen_random_uuid(), %d, "
                                          "date_trunc('minute', (now() AT TIME ZONE 'UTC') + interval '8 hours'))"
                                          % (11000010 + k)),
                       lambda: name_of(due) == "待回访(V) (%d)" % (k + 1), times["call-back"], "the call-back due")
        run.kill()
        report = ", ".join("%s %s" % (kind, " ".join("%.0f" % (t * 1000) for t in sorted(v)))
                           for kind, v in times.items())
        print("seen after (ms): " + report)
        for kind, v in times.items():
            median = sorted(v)[len(v) // 2]
            if median > 0.3:
                raise WindowTestError("a colleague's %s took a median of %.0f ms to show: %s" % (kind, median * 1000,
                                                                                               report))
    finally:
        server.close()


def case_closing_the_statistics_never_waits_for_a_silent_server(session):
    """营销统计 counts through the team; the server falls silent and 统计(&R) starts a count that
    cannot end: 关闭(&C) closes the window at once and the main window answers; once the server
    answers again the window opened anew counts, and the program ends normally (the count given
    up never touches the closed window)."""
    relay = {}

    def through_relay(server):
        relay["r"] = SilentRelay(server.port)
        passfile = os.path.join(server.dir, "pgpass-alice")
        with open(passfile, "w") as f:
            f.write("127.0.0.1:*:team:alice:alice-pw\n")
        os.chmod(passfile, 0o600)
        return "host=127.0.0.1 port=%d dbname=team user=alice passfile=%s" % (relay["r"].port, passfile)

    folder, server = team_folder(session, through_relay, "statistics")
    try:
        run = started(session, folder)
        wait_online(server)
        status = status_line(run)
        counted = lambda dialog: find(dialog, role="label", contains="条营销记录")
        run.menu("营销统计(&G)...")
        dialog = run.wait_dialog("营销统计")
        wait_for(lambda: counted(dialog), 20, "the team's count")
        relay["r"].silence()
        run.click("统计(&R)", within=dialog)
        wait_for(lambda: find(dialog, role="label", contains="正在统计"), 10, "the count under way")
        width, height = dialog.queryComponent().getExtents(0)[2:4]

        def x_window():
            for window in xdotool("search", "--onlyvisible", "--pid", str(run.pid), "--name", "^营销统计$").stdout.split():
                info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30).stdout
                if "Width: %d\n" % width in info and "Height: %d\n" % height in info:
                    return window
            return None
        window = wait_for(x_window, 30, "the X window of 营销统计")
        close = run.control("关闭(&C)", within=dialog)
        pressed = time.monotonic()
        press(close)
        # The X window's map state (a walk of the accessible tree takes longer than closing).
        wait_for(lambda: "IsViewable" not in subprocess.run(["xwininfo", "-id", window], capture_output=True,
                                                            text=True, timeout=30).stdout,
                 10, "营销统计 to close", interval=0.005)
        closed = time.monotonic() - pressed
        wait_for(lambda: not find(run.application(), role="dialog", name="营销统计"), 10, "营销统计 gone")
        asked = time.monotonic()
        text_of(status)
        answered = time.monotonic() - asked
        print("营销统计 closed after %.0f ms while the server was silent; the window answered after %.0f ms"
              % (closed * 1000, answered * 1000))
        if closed > 1.0 or answered > 1.0:
            raise WindowTestError("closing took %.2f s, the window's answer %.2f s" % (closed, answered))
        relay["r"].speak()
        run.menu("营销统计(&G)...")
        dialog = run.wait_dialog("营销统计")
        wait_for(lambda: counted(dialog), 20, "the count once the server answers")
        run.close()
        exit_status = run.wait_exit(timeout=30)
        if exit_status != 0:
            raise WindowTestError("exit status %d:\n%s" % (exit_status, run.output()))
    finally:
        relay["r"].close()
        server.close()
