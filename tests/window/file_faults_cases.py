"""Files the user meets in a bad state, in the real window: FIFOs in place of the program's
files (each start ends with that file's numbered message instead of hanging; a FIFO block
file makes a search fail instead of freezing), a full user folder (a small tmpfs), a damaged
user.dat kept aside and named in a message, and changes that cannot be saved (a read-only or
full user folder) reported with the file and the system's reason.

The cases that mount a tmpfs need root; without it they print why and pass without running.
"""
import os
import struct
import subprocess
import time

from zorvik_window import WindowTestError, find, name_of, press, role_of, wait_for, walk, xdotool

STARTUP = "程序初始化失败，请联系客服。"
DATABASE = "数据库已被破坏，请联系客服。"
FILE_KEY = 0x5A  # the file scrambling key (settings)


def numbered(head, code):
    return "%s\n\n错误号: %d " % (head, code)


# --- changes to a database folder ----------------------------------------------------------

def first_data_file(folder):
    return os.path.join("data", sorted(os.listdir(os.path.join(folder, "data")))[0])


def fifo_instead(folder, tail):
    path = os.path.join(folder, tail)
    if os.path.lexists(path):
        os.remove(path)
    os.mkfifo(path)


def fifo_data_file(folder, _):
    fifo_instead(folder, first_data_file(folder))


def data_link_to_fifo(folder, _):
    tail = first_data_file(folder)
    os.mkfifo(os.path.join(folder, "elsewhere.fifo"))
    os.remove(os.path.join(folder, tail))
    os.symlink(os.path.join("..", "elsewhere.fifo"), os.path.join(folder, tail))


def scrambled(plain):
    return bytes(b ^ FILE_KEY for b in plain)


def user_dat_image(count_field, names):
    """A user.dat image: the categories `names` without entries, `count_field` at offset 12."""
    size = 20 + 40 * len(names)
    image = b"123\0" + struct.pack("<iiii", 1, size, count_field, 20)
    for n in names:
        image += n.encode("gbk").ljust(32, b"\0") + struct.pack("<ii", 0, 0)
    return image


# --- a small tmpfs on the user folder (root only) -----------------------------------------

class SmallTmpfs:
    def __init__(self, folder, size):
        self.folder = folder
        self.size = size

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % self.size, "tmpfs", self.folder],
                       check=True)
        return self

    def fill(self):
        with open(os.path.join(self.folder, "filler"), "ab", buffering=0) as f:
            try:
                while True:
                    f.write(b"f" * 4096)
            except OSError:
                pass
            try:
                while True:
                    f.write(b"f")
            except OSError:
                pass

    def read_only(self):
        subprocess.run(["mount", "-o", "remount,ro", self.folder], check=True)

    def __exit__(self, *exc):
        subprocess.run(["umount", "-l", self.folder])
        return False


def needs_root(case):
    def guarded(session):
        if os.geteuid() != 0:
            print("not run: mounting a tmpfs needs root")
            return
        case(session)
    guarded.__name__ = case.__name__
    return guarded


# --- driving the window ----------------------------------------------------------------------

def answered(run, text, timeout=60):
    """Waits for the message box, checks its text, answers it."""
    message = run.wait_message(timeout=timeout)
    if message.text != text:
        raise WindowTestError("message %r, expected %r" % (message.text, text))
    message.press()


def ends_with_status_0(run):
    status = run.wait_exit(timeout=30)
    if status != 0:
        raise WindowTestError("exit status %d:\n%s" % (status, run.output()))


def window_nodes(run):
    return list(walk(run.wait_window(timeout=60)))


def show_customer_page(run):
    tab = wait_for(lambda: find(run.wait_window(), role="page tab", name="客户管理"), 30, "the 客户管理 tab")
    press(tab)


def type_category_name(run, text):
    """Writes `text` into the category name box of the customer page (the box just before
    "添加(A)" on the page)."""
    nodes = window_nodes(run)
    add = next(i for i, n in enumerate(nodes) if role_of(n) == "push button" and name_of(n) == "添加(A)")
    box = next(n for n in reversed(nodes[:add]) if role_of(n) == "text")
    box.queryEditableText().setTextContents(text)
    wait_for(lambda: run.text_of(box) == text, 10, "the name in the box")


def started(session, folder):
    run = session.start(folder)
    run.wait_window(timeout=60)
    time.sleep(3.5)  # the splash has closed itself; the window is the user's
    return run


# --- FIFOs at start-up ----------------------------------------------------------------------

FIFO_STARTS = [
    # (case name, change, tail, head, code)
    ("description", fifo_instead, "config/10200.dcp", DATABASE, 103),
    ("locator_file", fifo_instead, "config/10200.cmn", DATABASE, 104),
    ("catalogue", fifo_instead, "config/cat.dat", STARTUP, 107),
    ("region_keys", fifo_instead, "config/10200.pki", STARTUP, 109),
    ("data_file", fifo_data_file, None, DATABASE, 101),
    ("data_link_to_fifo", data_link_to_fifo, None, DATABASE, 101),
    ("marketing_index", fifo_instead, "user/10200.mif", DATABASE, 119),
]


def make_fifo_case(name, change, tail, head, code):
    def case(session):
        folder = session.demo_folder(records=500, name="fifo")
        change(folder, tail)
        run = session.start(folder)
        answered(run, numbered(head, code))
        ends_with_status_0(run)
    case.__name__ = "case_fifo_%s" % name
    return case


for _row in FIFO_STARTS:
    globals()["case_fifo_%s" % _row[0]] = make_fifo_case(*_row)


def case_fifo_user_data(session):
    """A FIFO as user.dat: start-up goes on with the defaults, the FIFO is kept aside and named."""
    folder = session.demo_folder(records=500, name="fifo")
    fifo_instead(folder, "user/user.dat")
    run = session.start(folder)
    message = run.wait_message(timeout=60, contains="user.dat.unreadable-")
    kept = [n for n in os.listdir(os.path.join(folder, "user")) if n.startswith("user.dat.unreadable-")]
    if len(kept) != 1 or kept[0] not in message.text:
        raise WindowTestError("kept %r, message %r" % (kept, message.text))
    message.press()
    run.wait_window(timeout=60)
    if not os.path.isfile(os.path.join(folder, "user", "user.dat")):
        raise WindowTestError("user.dat was not written afresh")


def case_fifo_region_blocks_while_searching(session):
    """A FIFO as 10200.pib: "搜索(S)" fails with the search's message instead of freezing."""
    folder = session.demo_folder(records=500, name="fifo")
    fifo_instead(folder, "config/10200.pib")
    run = started(session, folder)
    province = find(run.wait_window(), role="combo box", name="所有省份")
    run.focus()
    province.queryAction().doAction(0)  # opens its list
    time.sleep(0.5)
    xdotool("key", "Down", "Return")  # the first province
    wait_for(lambda: find(run.wait_window(), role="combo box", name="北京"), 10, "北京 chosen")
    run.click("搜索(S)")
    answered(run, "无相关搜索结果！", timeout=20)
    run.wait_window(timeout=10)
    if not run.alive():
        raise WindowTestError("zorvik ended after the search")


# --- a full user folder -------------------------------------------------------------------------

@needs_root
def case_full_user_folder_at_first_start(session):
    """No room in user/ at the first start: the start-up save says it could not write the
    backup, then no room for the marketing index gives the numbered message (119), then
    status 0, never SIGBUS."""
    folder = session.demo_folder(records=2000, name="full")
    with SmallTmpfs(os.path.join(folder, "user"), 64 * 1024) as user:
        user.fill()
        run = session.start(folder)
        first = "无法保存 %s：磁盘空间不足" % os.path.join(folder, "user", "user.dat.bak")
        answered(run, first)
        # The call-back store cannot be made either, and says so beside the numbered message.
        expected = {numbered(DATABASE, 119), "无法打开回访时间文件 user/callbacks.db：磁盘空间不足。"}
        seen = {first}  # gone from the bus a moment after it was answered
        while run.alive() and not expected <= seen:
            message = wait_for(lambda: [m for m in run.messages() if m.text and m.text not in seen] or not run.alive(),
                               60, "the next message")
            if message is True:
                break
            message = message[-1]
            if message.text not in expected:
                raise WindowTestError("message %r, expected one of %r" % (message.text, expected))
            seen.add(message.text)
            message.press()
        if numbered(DATABASE, 119) not in seen:
            raise WindowTestError("no numbered message 119; seen %r" % seen)
        ends_with_status_0(run)


@needs_root
def case_full_user_folder_when_adding_a_category(session):
    """The disk fills while the program runs: "添加(A)" says which file could not be saved and
    why, and the category list stays as it was."""
    folder = session.demo_folder(records=2000, name="full")
    with SmallTmpfs(os.path.join(folder, "user"), 256 * 1024) as user:
        run = started(session, folder)
        before = open(os.path.join(folder, "user", "user.dat"), "rb").read()
        user.fill()
        show_customer_page(run)
        type_category_name(run, "新客户")
        run.click("添加(A)")
        path = os.path.join(folder, "user", "user.dat.bak")
        answered(run, "无法保存 %s：磁盘空间不足" % path, timeout=20)
        if open(os.path.join(folder, "user", "user.dat"), "rb").read() != before:
            raise WindowTestError("user.dat changed")
        if find(run.wait_window(), name="新客户", role="list item") is not None:
            raise WindowTestError("the category was added in memory")
        run.kill()


def case_user_dat_a_folder_when_adding_a_category(session):
    """A folder takes user.dat's place while the program runs: "添加(A)" says so in Chinese,
    naming user.dat, and the backup keeps what it held."""
    folder = session.demo_folder(records=500, name="folder")
    run = started(session, folder)
    user = os.path.join(folder, "user")
    backup = open(os.path.join(user, "user.dat.bak"), "rb").read()
    os.remove(os.path.join(user, "user.dat"))
    os.mkdir(os.path.join(user, "user.dat"))
    show_customer_page(run)
    type_category_name(run, "新客户")
    run.click("添加(A)")
    answered(run, "无法保存 %s：目标是一个文件夹" % os.path.join(user, "user.dat"), timeout=20)
    if open(os.path.join(user, "user.dat.bak"), "rb").read() != backup:
        raise WindowTestError("user.dat.bak changed")
    if find(run.wait_window(), name="新客户", role="list item") is not None:
        raise WindowTestError("the category was added in memory")
    run.kill()


def case_backup_that_cannot_be_written_at_start_is_said(session):
    """user.dat.bak cannot be written at start (a folder in its place): the start says so,
    user.dat keeps the user's categories, and the window runs with them."""
    folder = session.demo_folder(records=500, name="nobackup")
    user = os.path.join(folder, "user")
    image = scrambled(user_dat_image(2, ["我的客户", "老客户"]))
    with open(os.path.join(user, "user.dat"), "wb") as f:
        f.write(image)
    if os.path.lexists(os.path.join(user, "user.dat.bak")):
        os.remove(os.path.join(user, "user.dat.bak"))
    os.mkdir(os.path.join(user, "user.dat.bak"))
    run = session.start(folder)
    message = run.wait_message(timeout=60)
    expected = "无法保存 %s：目标是一个文件夹" % os.path.join(user, "user.dat.bak")
    if message.text != expected:
        raise WindowTestError("message %r, expected %r" % (message.text, expected))
    time.sleep(max(0.0, 5.0 - run.seconds_alive()))  # answered after the splash has gone
    message.press()
    show_customer_page(run)
    wait_for(lambda: find(run.wait_window(), name="老客户"), 20, "the category 老客户 in the window")
    if open(os.path.join(user, "user.dat"), "rb").read() != image:
        raise WindowTestError("user.dat changed")
    run.kill()


# --- damaged user data ----------------------------------------------------------------------------

def case_damaged_user_data_kept_and_named(session):
    """A user.dat whose category count overflows: kept beside it, named in one message, and the
    program runs on with the default categories."""
    folder = session.demo_folder(records=500, name="damaged")
    original = scrambled(user_dat_image(0x7FFFFFFF, ["我的客户"]))
    with open(os.path.join(folder, "user", "user.dat"), "wb") as f:
        f.write(original)
    run = session.start(folder)
    message = run.wait_message(timeout=60, contains="user.dat.damaged-")
    kept = [n for n in os.listdir(os.path.join(folder, "user")) if n.startswith("user.dat.damaged-")]
    if len(kept) != 1 or os.path.join(folder, "user", kept[0]) not in message.text:
        raise WindowTestError("kept %r, message %r" % (kept, message.text))
    if open(os.path.join(folder, "user", kept[0]), "rb").read() != original:
        raise WindowTestError("the kept file does not hold the original bytes")
    time.sleep(max(0.0, 5.0 - run.seconds_alive()))  # answered after the splash has gone
    message.press()
    run.wait_window(timeout=60)
    if not run.alive():
        raise WindowTestError("zorvik ended after the message")


def case_user_data_with_a_trailing_byte_loads(session):
    """A user.dat whose size field is off by a trailing byte loads as it is: its categories
    are there, and nothing is said."""
    folder = session.demo_folder(records=500, name="trailing")
    image = user_dat_image(2, ["我的客户", "老客户"]) + b"\0"
    with open(os.path.join(folder, "user", "user.dat"), "wb") as f:
        f.write(scrambled(image))
    run = started(session, folder)
    show_customer_page(run)
    wait_for(lambda: find(run.wait_window(), name="老客户"), 20, "the category 老客户 in the window")
    if run.messages():
        raise WindowTestError("unexpected message %r" % run.messages()[0].text)
    run.kill()


# --- a save that fails ----------------------------------------------------------------------------

class ReadOnlyBind:
    """The folder, bound onto itself read-only: files the program has open stay writable
    through the mount they were opened on, every new open or rename in it fails (EROFS)."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        subprocess.run(["mount", "--bind", self.folder, self.folder], check=True)
        subprocess.run(["mount", "-o", "remount,ro,bind", self.folder], check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", "-l", self.folder])
        return False


@needs_root
def case_read_only_user_folder_when_adding_a_category(session):
    """user/ becomes read-only after start: "添加(A)" names the file and the system's reason,
    and user.dat stays as it was."""
    folder = session.demo_folder(records=2000, name="readonly")
    run = started(session, folder)
    user = os.path.join(folder, "user")
    before = open(os.path.join(user, "user.dat"), "rb").read()
    with ReadOnlyBind(user):
        show_customer_page(run)
        type_category_name(run, "新客户")
        run.click("添加(A)")
        answered(run, "无法保存 %s：磁盘或文件夹只读" % os.path.join(user, "user.dat.bak"), timeout=20)
        run.kill()
    if open(os.path.join(user, "user.dat"), "rb").read() != before:
        raise WindowTestError("user.dat changed")


def open_record_dialog(run, row=1):
    """Double-clicks a row of the result grid (1: the first record) and returns the record
    dialog ("当前记录")."""
    import pyatspi
    table = find(run.wait_window(), role="table")
    # The header row and the number column are the table's headers: its cells are the data.
    cell = table.queryTable().getAccessibleAt(row - 1, 0)
    x, y, width, height = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    run.focus()
    xdotool("mousemove", str(x + width // 2), str(y + height // 2))
    xdotool("click", "--repeat", "2", "--delay", "80", "1")

    def dialog():
        app = run.application()
        for i in range(app.childCount):
            c = app.getChildAtIndex(i)
            if role_of(c) == "dialog" and name_of(c) == "当前记录":
                return c
        return None
    return wait_for(dialog, 20, "the record dialog")


@needs_root
def case_full_user_folder_when_saving_a_marketing_record(session):
    """The disk fills while the program runs: the record dialog's "保存(S)" says "保存失败!"
    and the program goes on (no SIGBUS from the mapped index)."""
    folder = session.demo_folder(records=2000, name="full")
    with SmallTmpfs(os.path.join(folder, "user"), 256 * 1024) as user:
        run = started(session, folder)
        user.fill()
        dialog = open_record_dialog(run)
        press(find(dialog, role="push button", name="保存(S)"))
        answered(run, "保存失败!", timeout=20)
        wait_for(lambda: run.alive() and run.main_window(), 10, "the window after the failed save")
        if os.path.exists(os.path.join(folder, "user", "10200.mmf")) and \
                os.path.getsize(os.path.join(folder, "user", "10200.mmf")) != 0:
            raise WindowTestError("a journal entry was written on a full disk")
        run.kill()
