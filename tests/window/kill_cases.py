"""The real program killed at random moments while a user works in it: nothing it acknowledged
is lost, and it starts cleanly every time after.

On a demo database of 300 companies the case starts zorvik again and again. While it runs, the
case files companies into the category 归类到 shows (记录归类(&T); acknowledged by the status line
"N 号记录已归类到“…”."), and in the record dialog saves notes with a status and sets or clears a
call-back (保存(&S); acknowledged by the message "保存成功!"). A timer sends SIGKILL at a random
moment, during start-up, between steps or in the middle of one. After every kill the case reads
the stored files itself, as docs/formats.md describes them (user/user.dat, the marketing index
and journal user/10200.mif and 10200.mmf, user/callbacks.db), and checks:

- every acknowledged filing is in user.dat, and nothing is filed that was not asked for;
- each company's newest note and status and its whole history are the acknowledged saves (the
  one in progress at the kill may have landed or not);
- each company's call-back is the last one acknowledged (or the one in progress);
- the next start shows the main window with no message, leaves no temporary file of a save and
  sets nothing aside as damaged or unreadable.

A last start is not killed: it must end through 退出(&X) with status 0.

`make test` runs 4 kills. More on demand (a few seconds each; the seed is printed and can be
given again):

    ZORVIK_WINDOW_KILLS=2000 [ZORVIK_WINDOW_SEED=N] /usr/bin/python3 tests/window/run_case.py \\
        --zorvik build/release/src/app/zorvik --builder build/release/tools/zorvik-build \\
        tests/window/kill_cases.py
"""
import os
import random
import re
import shutil
import signal
import sqlite3
import struct
import tempfile
import threading
import time

from zorvik_window import (WindowTestError, find, find_all, name_of, press, role_of, text_of,
                           walk, xdotool)

FILE_KEY = 0x5A  # the file scrambling key (settings)
FIRST_RECORD = 11000001
RECORDS = 300
DEFAULT_KILLS = 4
KILL_WINDOW = (0.2, 9.0)  # a kill comes this many seconds after the start (uniform)
FILED = re.compile(r"^(\d+) 号记录已归类到“(.*)”\.$")


# --- the stored files, read as docs/formats.md describes them -------------------------------

def unscrambled(path):
    with open(path, "rb") as f:
        return bytes(b ^ FILE_KEY for b in f.read())


def decode_user_data(image):
    """{category: set of record numbers}, or None when the image is damaged (as the loader
    decides: only a count or an array reaching outside it)."""
    if len(image) < 20:
        return None
    count = struct.unpack_from("<i", image, 12)[0]
    if count < 0 or 20 + 40 * count > len(image):
        return None
    categories = {}
    for i in range(count):
        slot = 20 + 40 * i
        name = image[slot:slot + 32].split(b"\0", 1)[0].decode("gbk")
        offset, entries = struct.unpack_from("<ii", image, slot + 32)
        members = set()
        if entries > 0:
            if offset < 0 or offset > len(image) or 12 * entries > len(image) - offset:
                return None
            for k in range(entries):
                members.add(struct.unpack_from("<I", image, offset + 12 * k)[0])
        categories[name] = members
    return categories


def stored_categories(folder):
    """The categories a start would load: user.dat, else its copy (missing or empty files are
    passed over). Returns (categories, which file)."""
    for tail in ("user.dat", "user.dat.bak"):
        path = os.path.join(folder, "user", tail)
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            continue
        decoded = decode_user_data(unscrambled(path))
        if decoded is None:
            raise WindowTestError("user/%s is damaged" % tail)
        return decoded, tail
    return None, None


def stored_histories(folder):
    """{record number: [(note, status), ...] newest first} from the marketing index and journal."""
    index_path = os.path.join(folder, "user", "10200.mif")
    journal_path = os.path.join(folder, "user", "10200.mmf")
    if not os.path.exists(index_path):
        return {}
    with open(index_path, "rb") as f:
        index = f.read()
    journal = unscrambled(journal_path) if os.path.exists(journal_path) else b""
    histories = {}
    for i in range(len(index) // 8):
        offset, length = struct.unpack_from("<ii", index, 8 * i)
        if (offset, length) in ((-1, 0), (0, 0)):
            continue
        record = FIRST_RECORD + i
        versions = []
        limit = len(journal)
        while offset != -1:
            if offset < 0 or length < 44 or offset + length > limit:
                raise WindowTestError("record %d: an entry (%d, %d) outside the journal of %d bytes"
                                      % (record, offset, length, limit))
            prev_offset, prev_length, number, own_offset, own_length, status = \
                struct.unpack_from("<iiIiii", journal, offset)
            if (number, own_offset, own_length) != (record, offset, length):
                raise WindowTestError("record %d: the entry at %d names (%d, %d, %d)"
                                      % (record, offset, number, own_offset, own_length))
            note = journal[offset + 44:offset + length].decode("gbk").replace("\r\n", "\n")
            versions.append((note, status))
            limit = offset
            offset, length = prev_offset, prev_length
        histories[record] = versions
    return histories


def stored_callbacks(folder, scratch):
    """{record number: due} from a copy of callbacks.db and its log (so that reading it here
    changes nothing the program will find)."""
    source = os.path.join(folder, "user", "callbacks.db")
    if not os.path.exists(source):
        return {}
    copy = tempfile.mkdtemp(prefix="callbacks-", dir=scratch)
    try:
        for tail in ("", "-wal"):
            if os.path.exists(source + tail):
                shutil.copyfile(source + tail, os.path.join(copy, "callbacks.db" + tail))
        con = sqlite3.connect(os.path.join(copy, "callbacks.db"))
        try:
            return dict(con.execute("SELECT record_no, due FROM callback"))
        finally:
            con.close()
    finally:
        shutil.rmtree(copy, ignore_errors=True)


# --- what the program acknowledged ----------------------------------------------------------

class Ledger:
    """What the program said it stored, and the one step in progress (pressed, not yet
    answered), which may or may not have landed when the kill came."""

    def __init__(self):
        self.filed = {}        # category -> record numbers acknowledged
        self.histories = {}    # record -> [(note, status)] acknowledged, newest first
        self.callbacks = {}    # record -> due (None: cleared), acknowledged
        self.pending = None    # ("file", record, category) or ("save", record, note, status, due)
        self.counts = {"filings acknowledged": 0, "saves acknowledged": 0, "call-backs set": 0,
                       "call-backs cleared": 0,
                       "kills": 0, "kills in start-up": 0, "kills outside a save or filing": 0,
                       "kills inside a save or filing": 0,
                       "steps in progress that landed": 0}

    def acknowledge(self, shown=True):
        """Takes the step in progress as stored: the window said so (`shown`), or the files
        show it landed before the kill."""
        step, self.pending = self.pending, None
        if step[0] == "file":
            self.filed.setdefault(step[2], set()).add(step[1])
            if shown:
                self.counts["filings acknowledged"] += 1
        else:
            _, record, note, status, due = step
            self.histories.setdefault(record, []).insert(0, (note, status))
            if shown:
                self.counts["saves acknowledged"] += 1
                if due != self.callbacks.get(record):
                    self.counts["call-backs set" if due else "call-backs cleared"] += 1
            self.callbacks[record] = due

    def check(self, folder, scratch, names):
        """Compares the stored files with what was acknowledged; settles the step in progress
        (landed or not). `names` are the categories every start has."""
        step, self.pending = self.pending, None
        landed = False
        categories, _ = stored_categories(folder)
        if categories is None:
            raise WindowTestError("neither user.dat nor its copy is there")
        if set(categories) != names:
            raise WindowTestError("the categories are %r, not %r" % (sorted(categories), sorted(names)))
        for name, members in categories.items():
            expected = self.filed.get(name, set())
            extra = members - expected
            if step and step[0] == "file" and step[2] == name and extra == {step[1]}:
                landed = True
                extra = set()
            if expected - members:
                raise WindowTestError("acknowledged filings lost from %s: %r" % (name, sorted(expected - members)))
            if extra:
                raise WindowTestError("filed into %s without being asked: %r" % (name, sorted(extra)))

        histories = stored_histories(folder)
        callbacks = stored_callbacks(folder, scratch)
        for record in set(histories) | set(self.histories) | set(callbacks) | set(self.callbacks):
            acknowledged = self.histories.get(record, [])
            due = self.callbacks.get(record)
            stored = histories.get(record, [])
            stored_due = callbacks.get(record)
            if step and step[0] == "save" and step[1] == record:
                _, _, note, status, pending_due = step
                if stored == [(note, status)] + acknowledged:
                    landed = True
                    # The note lands first; its call-back follows in a change of its own.
                    if stored_due == pending_due:
                        due = pending_due
                    step = ("save", record, note, status, due)
                    acknowledged = stored
            if stored != acknowledged:
                raise WindowTestError("record %d: history %r, acknowledged %r (in progress: %r)"
                                      % (record, stored, acknowledged, step))
            if stored_due != due:
                raise WindowTestError("record %d: call-back %r, acknowledged %r (in progress: %r)"
                                      % (record, stored_due, due, step))
        if landed:
            self.counts["steps in progress that landed"] += 1
            self.pending = step
            self.acknowledge(shown=False)

    def report(self):
        return ", ".join("%s %d" % item for item in self.counts.items())


# --- driving the window ---------------------------------------------------------------------

class Killed(Exception):
    pass


class Driver:
    """Works in one start of the program until it is killed."""

    def __init__(self, run, ledger, rng, killer):
        self.run = run
        self.ledger = ledger
        self.rng = rng
        self.killer = killer
        self.phase = "start-up"

    def alive(self):
        if self.run.poll() is not None or (self.killer is not None and self.killer.fired):
            raise Killed()

    def wait(self, condition, timeout, what):
        """Polls `condition` as wait_for does, but ends at once (Killed) when the program is gone."""
        end = time.monotonic() + timeout
        last_error = None
        while True:
            self.alive()
            try:
                value = condition()
                if value:
                    return value
            except Killed:
                raise
            except Exception as e:  # the tree changes under our feet while windows come and go
                last_error = e
            if time.monotonic() > end:
                self.alive()
                try:
                    shown = [(role_of(c), name_of(c)) for c in self.run._top_levels()]
                except Exception as e:
                    shown = e
                raise WindowTestError("timed out after %.0f s waiting for %s%s; windows: %r" % (
                    timeout, what, " (last error: %r)" % (last_error,) if last_error else "", shown))
            time.sleep(0.05)

    def application(self):
        """The program's node on the accessibility bus, or None while it is not there yet."""
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.run.pid:
                    self.run._app = app  # the Run's own look-ups use it from now on
                    return app
            except Exception:
                continue
        return None

    def dialog(self, title):
        import pyatspi
        for c in self.run._top_levels():
            if role_of(c) == "dialog" and name_of(c) == title and c.getState().contains(pyatspi.STATE_SHOWING):
                return c
        return None

    def pressed(self):
        if self.killer is not None:
            self.killer.pressed()

    def node(self, within, role, name=None):
        """A control under `within`, waited for (it is gone when the program is)."""
        return self.wait(lambda: find(within, role=role, name=name), 10, "the %s %r" % (role, name))

    def started(self):
        """Waits for the main window and the splash to go, then checks the start was clean."""
        run = self.run
        self.wait(self.application, 60, "the program on the accessibility bus")
        window = self.wait(lambda: run.main_window() and find(run.main_window(), "push button")
                           and run.main_window(), 60, "the main window")
        self.wait(lambda: not run.splash_showing(), 30, "the splash to close itself")
        boxes = run.messages()
        if boxes:
            self.alive()
            raise WindowTestError("the start showed %r" % boxes[0].text)
        user = os.path.join(run.folder, "user")
        left = [n for n in os.listdir(user) if ".tmp-" in n or "damaged" in n or "unreadable" in n]
        if left:
            self.alive()
            raise WindowTestError("after the start user/ holds %r" % left)
        self.alive()
        self.phase = "working"
        self.table_node = self.node(window, "table")
        self.grid = self.table_node.queryTable()
        self.status = self.wait(lambda: self.status_line(window), 10, "the status line")
        self.wait(lambda: self.record_of(0) is not None, 10, "the first page")
        self.classify = self.node(window, "push button", "记录归类(T)")
        self.window = window
        return window

    @staticmethod
    def status_line(window):
        """The status line: the first label after the paging's "跳转(J)" (its text changes, so
        it is found by its place)."""
        seen_jump = False
        for n in walk(window):
            if role_of(n) == "push button" and name_of(n) == "跳转(J)":
                seen_jump = True
            elif seen_jump and role_of(n) == "label":
                return n
        return None

    def category_box(self):
        nodes = find_all(self.classify.parent, ("label", "combo box"))
        for i, n in enumerate(nodes[:-1]):
            if role_of(n) == "label" and name_of(n) == "归类到":
                return nodes[i + 1]
        raise WindowTestError("no 归类到 choice")

    def choose(self, box, wanted):
        """Chooses `wanted` in the list of the combo box `box` with the X pointer."""
        import pyatspi
        if name_of(box) == wanted:
            return
        self.click_middle(box)
        item = self.wait(lambda: [n for n in find_all(box, "list item")
                                  if name_of(n) == wanted and n.getState().contains(pyatspi.STATE_SHOWING)],
                         10, "%s in the list" % wanted)[0]
        self.click_middle(item)
        self.wait(lambda: name_of(box) == wanted, 10, "%s chosen" % wanted)

    def cell(self, row):
        return self.grid.getAccessibleAt(row, 0)

    @staticmethod
    def click_middle(node):
        x, y, w, h = node.queryComponent().getExtents(0)
        xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")

    def click_row(self, row):
        """Selects row `row` with a click (again when a click under load went astray)."""
        for attempt in range(3):
            self.click_middle(self.cell(row))
            try:
                return self.wait(lambda: self.grid.isSelected(row, 0), 3, "row %d selected" % row)
            except WindowTestError:
                if attempt == 2:
                    raise

    def visible_rows(self):
        """The rows whose company name cell lies wholly inside the grid's view (the rows below
        are reached by scrolling, which the case does not do)."""
        tx, ty, tw, th = self.table_node.queryComponent().getExtents(0)
        rows = []
        for r in range(self.grid.nRows):
            x, y, w, h = self.cell(r).queryComponent().getExtents(0)
            if w > 0 and h > 0 and y >= ty and y + h <= ty + th - 20:  # not under a scroll bar
                rows.append(r)
        return rows

    def record_of(self, row):
        """The record number row `row` shows; None for an empty row."""
        number = name_of(self.grid.getRowHeader(row))
        return int(number) if number.isdigit() and number != "0" else None

    def file_one(self):
        box = self.category_box()
        category = self.rng.choice([name_of(n) for n in find_all(box, "list item")])
        self.choose(box, category)
        filed = self.ledger.filed.get(category, set())
        # A company filed already is refused with a message; one not filed yet is chosen (the
        # first page's companies in five categories are enough for some hundred kills).
        rows = [r for r in self.visible_rows() if self.record_of(r) not in filed | {None}]
        if not rows:
            return
        row = self.rng.choice(rows)
        record = self.record_of(row)
        expected = "%d 号记录已归类到“%s”." % (record, category)
        if text_of(self.status) == expected:
            return  # the same text again would say nothing
        self.click_row(row)
        self.alive()
        self.ledger.pending = ("file", record, category)
        press(self.classify)
        self.pressed()
        try:
            self.wait(lambda: text_of(self.status) == expected, 20, "the status line to say %r" % expected)
        except WindowTestError as e:
            raise WindowTestError("%s; it says %r; message boxes %r; top levels %r" % (
                e, text_of(self.status), self.run.messages(),
                [(role_of(c), name_of(c)) for c in self.run._top_levels()]))
        self.ledger.acknowledge()

    def save_one(self, serial):
        import pyatspi
        run = self.run
        rows = [r for r in self.visible_rows() if self.record_of(r) is not None]
        row = self.rng.choice(rows)
        record = self.record_of(row)
        dialog = None
        for attempt in range(3):
            # A double click under a heavy load can arrive as two clicks: then Return on the
            # selected row opens it, as a double click does.
            if attempt == 0:
                run.double_click(self.cell(row))
            else:
                self.click_row(row)
                run.key("Return")
            try:
                dialog = self.wait(lambda: self.dialog("当前记录"), 5, "the record dialog")
                break
            except WindowTestError:
                if attempt == 2:
                    raise
        number = self.node(dialog, "text", "公司编号:")
        self.wait(lambda: text_of(number) == str(record), 10, "the dialog on %d" % record)
        note = "第%d次保存：%s" % (serial, self.rng.choice(["无人接听", "约好下周再打", "客户要报价单\n已发邮件"]))
        self.node(dialog, "text", "营销记录").queryEditableText().setTextContents(note)
        status_box = self.node(dialog, "combo box")
        statuses = [name_of(n) for n in find_all(status_box, "list item")]
        self.choose(status_box, self.rng.choice(statuses))
        tick = self.node(dialog, "check box", "回访时间(B)")
        spin = self.node(dialog, "spin button")
        ticked = tick.getState().contains(pyatspi.STATE_CHECKED)
        want = self.rng.random() < 0.6
        if want:
            day = time.gmtime(time.time() + 8 * 3600 + self.rng.randrange(-3, 10) * 86400)
            spin.queryEditableText().setTextContents("%04d-%02d-%02d %02d:%02d" % (
                day.tm_year, day.tm_mon, day.tm_mday, self.rng.randrange(8, 19), self.rng.choice([0, 15, 30, 45])))
        if want != ticked:
            press(tick)
            self.wait(lambda: tick.getState().contains(pyatspi.STATE_CHECKED) == want, 5, "the tick box")
        status_name = name_of(status_box)
        if status_name not in statuses:
            raise WindowTestError("status %r not among %r" % (status_name, statuses))
        due = text_of(spin) if want else None
        self.alive()
        self.ledger.pending = ("save", record, note, statuses.index(status_name), due)
        press(self.node(dialog, "push button", "保存(S)"))
        self.pressed()
        message = self.wait(lambda: [m for m in run.messages() if m.text], 20, "the answer to 保存")[-1]
        if message.text != "保存成功!":
            self.alive()
            raise WindowTestError("保存 answered %r" % message.text)
        self.ledger.acknowledge()
        message.press()
        self.wait(lambda: not run.messages(), 10, "the message to close")
        press(self.node(dialog, "push button", "关闭(C)"))
        self.wait(lambda: not self.dialog("当前记录"), 10, "the dialog to close")

    def work(self, serial):
        """Steps until the program is killed (Killed) or fails (WindowTestError)."""
        while True:
            serial[0] += 1
            try:
                if self.rng.random() < 0.45:
                    self.file_one()
                else:
                    self.save_one(serial[0])
            except Killed:
                raise
            except Exception:
                self.alive()  # an error of the bus because the program is gone is the kill
                raise


class Killer:
    """Sends SIGKILL to one start: after a random time from its start, or a few milliseconds
    after the n-th press of 记录归类 or 保存 (so that kills also come inside a save)."""

    def __init__(self, pid, rng):
        self.pid = pid
        self.timer = None
        self.fired = False
        if rng.random() < 0.5:
            self.presses = None
            self.arm(rng.uniform(*KILL_WINDOW))
        else:
            self.presses = rng.randrange(1, 4)
            self.delay = rng.uniform(0.0, 0.15)

    def arm(self, seconds):
        self.timer = threading.Timer(seconds, self.fire)
        self.timer.start()

    def fire(self):
        self.fired = True  # before the kill: an error of the bus seen after it is the kill's
        os.kill(self.pid, signal.SIGKILL)

    def pressed(self):
        if self.presses is not None:
            self.presses -= 1
            if self.presses == 0:
                self.arm(self.delay)

    def close(self):
        if self.timer is None:  # its press never came
            self.fire()
        else:
            self.timer.join()


def case_killed_at_random_moments_keeps_what_it_acknowledged(session):
    kills = int(os.environ.get("ZORVIK_WINDOW_KILLS", DEFAULT_KILLS))
    seed = int(os.environ.get("ZORVIK_WINDOW_SEED") or random.randrange(1 << 30))
    print("kills %d, seed %d" % (kills, seed), flush=True)
    rng = random.Random(seed)
    folder = session.demo_folder(records=RECORDS, name="kill")
    ledger = Ledger()
    serial = [0]
    names = None
    began = time.monotonic()
    for k in range(kills + 1):
        last = k == kills
        run = session.start(folder)
        killer = None if last else Killer(run.pid, rng)
        driver = Driver(run, ledger, rng, killer)
        try:
            driver.started()
            if names is None:
                names = set(stored_categories(folder)[0] or ())
            if last:
                break
            driver.work(serial)
        except Exception as e:
            if not isinstance(e, Killed) and (killer is None or not killer.fired):
                raise
            # Killed, or an error of the bus because the program is gone.
            if driver.phase == "start-up":
                ledger.counts["kills in start-up"] += 1
            elif ledger.pending is None:
                ledger.counts["kills outside a save or filing"] += 1
            else:
                ledger.counts["kills inside a save or filing"] += 1
        finally:
            if killer is not None:
                killer.close()
        run.wait_exit(timeout=30)
        if run.exit_code != -signal.SIGKILL:
            raise WindowTestError("start %d ended with status %s, not by the kill:\n%s" % (k, run.exit_code,
                                                                                         run.output()))
        ledger.counts["kills"] += 1
        run.log.close()
        session.runs.remove(run)
        if names is not None:
            ledger.check(folder, session.scratch, names)
        if (k + 1) % 50 == 0:
            print("%d kills in %.0f s: %s" % (k + 1, time.monotonic() - began, ledger.report()), flush=True)
    if names is None:
        raise WindowTestError("no start reached the window")
    ledger.check(folder, session.scratch, names)
    run.close()
    if run.wait_exit(timeout=30) != 0:
        raise WindowTestError("the last start ended with status %s:\n%s" % (run.exit_code, run.output()))
    ledger.check(folder, session.scratch, names)
    print("%d kills in %.0f s: %s" % (kills, time.monotonic() - began, ledger.report()), flush=True)
