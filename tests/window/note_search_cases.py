"""在备注中查找 and 下一家 in the real window, against a marketing journal this case wrote itself:
the companies whose newest note holds the text fill the grid, page by page, in the order of
the database (an older version holding it does not count); from the last company of a page
下一家 opens the next one that has no version of today, on the next page, which the main
window then shows; past the last one it says so."""
import datetime
import os
import struct

import pyatspi

from zorvik_window import WindowTestError, find, find_all, name_of, role_of, text_of, wait_for, xdotool

FILE_KEY = 0x5A  # the XOR key of the program's scrambled files
FIRST_RECORD = 11000001
RECORDS = 2000
PAGE = 30  # rows of a page of the grid
TEXT = "价格太贵"


def china_today():
    return (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=8)).date()


def write_marketing(folder, versions):
    """user/10200.mmf (scrambled) and user/10200.mif as saves write them: `versions` is a list
    of (record, date, note) in the order saved; each company's slot names its last one."""
    journal = bytearray()
    last = {}  # record -> (offset, length)
    for record, day, note in versions:
        body = note.encode("gbk")
        previous = last.get(record, (-1, 0))
        length = 44 + len(body)
        journal += struct.pack("<iiIiiihBBBBB13x", previous[0], previous[1], record, len(journal), length, 1,
                               day.year, day.month, day.day, 10, 0, 0) + body
        last[record] = (len(journal) - length, length)
    index = bytearray()
    for i in range(RECORDS):
        index += struct.pack("<ii", *last.get(FIRST_RECORD + i, (-1, 0)))
    os.makedirs(os.path.join(folder, "user"), exist_ok=True)
    with open(os.path.join(folder, "user", "10200.mmf"), "wb") as f:
        f.write(bytes(b ^ FILE_KEY for b in journal))
    with open(os.path.join(folder, "user", "10200.mif"), "wb") as f:
        f.write(index)


def notes_folder(session):
    """A demo folder whose journal gives 45 companies a newest note holding TEXT (two of
    them, the 31st and 32nd by number, saved today), 20 an older one only, 20 none of it.
    The folder and the 45 numbers, ascending."""
    folder = session.demo_folder(records=RECORDS)
    today = china_today()
    earlier = today - datetime.timedelta(days=3)
    found = [FIRST_RECORD + 1 + 3 * i for i in range(45)]
    versions = []
    for i, record in enumerate(found):
        versions.append((record, earlier - datetime.timedelta(days=1), "第一次打,没人接"))
        versions.append((record, today if i in (30, 31) else earlier, "客户说%s,下周再联系" % TEXT))
    for i in range(20):
        versions.append((FIRST_RECORD + 2 + 3 * i, earlier - datetime.timedelta(days=1), "以前说" + TEXT))
        versions.append((FIRST_RECORD + 2 + 3 * i, earlier, "现在愿意谈"))
        versions.append((FIRST_RECORD + 3 * i, earlier, "价格可以, 太贵的不要"))
    write_marketing(folder, versions)
    return folder, found


def grid_of(run):
    return find_all(run.wait_window(), "table")[0].queryTable()


def shown_numbers(run):
    """The record numbers of the grid's rows that hold a company (its row headers)."""
    grid = grid_of(run)
    numbers = [name_of(grid.getRowHeader(r)) for r in range(grid.nRows)]
    return [int(n) for n in numbers if n.isdigit() and n != "0"]


def search_notes(run, text):
    """文件 > 在备注中查找(&O)... (F10, O), `text` typed, 查找 pressed with Enter."""
    run.key("F10")
    entry = run.control("在备注中查找(&O)...", role="menu item")
    wait_for(lambda: entry.getState().contains(pyatspi.STATE_SHOWING), 10, "the 文件 menu to open")
    run.key("o")
    dialog = run.wait_dialog("在备注中查找")
    box = find(dialog, role="text")
    if box is None:
        raise WindowTestError("no text box in 在备注中查找")
    run.set_text(box, text)
    run.dialog_keys(dialog, "在备注中查找", "Return")
    wait_for(lambda: not [c for c in run._top_levels() if role_of(c) == "dialog" and name_of(c) == "在备注中查找"],
             15, "在备注中查找 to close with the companies found")


def start(session, folder):
    run = session.start(folder)
    run.wait_window()
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    return run


def open_row(run, row):
    """Opens the record dialog of the grid's row `row` (0-based): a click on a cell in view,
    the cursor moved to that row with the keys (the grid scrolls it into view), a double click."""
    table = find_all(run.wait_window(), "table")[0]
    grid = table.queryTable()
    top, height = table.queryComponent().getExtents(0)[1], table.queryComponent().getExtents(0)[3]
    for r in range(grid.nRows):
        x, y, w, h = grid.getAccessibleAt(r, 0).queryComponent().getExtents(0)
        if y > top and y + h < top + height:
            xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
            break
    run.key("ctrl+Home", *["Down"] * row)
    run.double_click(grid.getAccessibleAt(row, 0))
    return run.wait_dialog("当前记录")


def record_dialog_name(dialog):
    return [text_of(n) for n in find_all(dialog, "text")]


def case_the_companies_found_fill_the_grid(session):
    folder, found = notes_folder(session)
    run = start(session, folder)
    whole = shown_numbers(run)
    assert whole == list(range(FIRST_RECORD, FIRST_RECORD + PAGE)), "the database's first page: %r" % whole
    search_notes(run, TEXT)
    wait_for(lambda: shown_numbers(run) == found[:PAGE], 15, "the first page of the companies found")
    labels = [name_of(n) for n in find_all(run.wait_window(), "label")]
    assert any("'备注:%s'" % TEXT in l for l in labels), labels
    run.click("下一页(&N)")
    wait_for(lambda: shown_numbers(run) == found[PAGE:], 15, "the second page of the companies found")
    run.close()
    assert run.wait_exit() == 0, run.output()


def case_next_company_skips_todays_across_the_page_end(session):
    folder, found = notes_folder(session)
    run = start(session, folder)
    search_notes(run, TEXT)
    wait_for(lambda: shown_numbers(run) == found[:PAGE], 15, "the first page of the companies found")
    grid = grid_of(run)
    page_one = {int(name_of(grid.getRowHeader(r))): name_of(grid.getAccessibleAt(r, 0)) for r in range(PAGE)}
    dialog = open_row(run, PAGE - 1)  # the page's last company
    wait_for(lambda: page_one[found[PAGE - 1]] in record_dialog_name(dialog), 10,
             "the record dialog of the page's last company")
    before = record_dialog_name(dialog)
    run.click("下一家(&X)", within=dialog)
    # Places 30 and 31 (the 31st and 32nd) have a version of today: the 33rd is next.
    wait_for(lambda: shown_numbers(run) == found[PAGE:], 15, "the main window to show the next page")
    grid = grid_of(run)  # its names tell which company the dialog shows
    names = {int(name_of(grid.getRowHeader(r))): name_of(grid.getAccessibleAt(r, 0))
             for r in range(len(found) - PAGE)}
    wait_for(lambda: names[found[32]] in record_dialog_name(dialog), 15,
             "the record dialog to show the 33rd company (%s)" % names[found[32]])
    assert record_dialog_name(dialog) != before
    assert names[found[30]] not in record_dialog_name(dialog)
    run.click("关闭(&C)", within=dialog)
    wait_for(lambda: not [c for c in run._top_levels() if role_of(c) == "dialog" and name_of(c) == "当前记录"],
             10, "the record dialog to close")

    # From the last company found, nothing follows: a message, and the dialog stays on it.
    dialog = open_row(run, len(found) - PAGE - 1)
    last = names[found[-1]]
    wait_for(lambda: last in record_dialog_name(dialog), 10, "the record dialog of the last company")
    run.dialog_keys(dialog, "当前记录", "alt+x")
    message = run.wait_message(15, contains="后面没有今天还未记录的公司了")
    message.press()
    assert last in record_dialog_name(dialog)
    assert shown_numbers(run) == found[PAGE:]
    run.click("关闭(&C)", within=dialog)
    run.close()
    assert run.wait_exit() == 0, run.output()
