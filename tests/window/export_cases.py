"""导出到(&E)... in the real window, through Qt's own save dialog: the tick box "公式原样写出(&R)"
(off: a cell a spreadsheet would evaluate is written behind an apostrophe; ticked: as stored),
and the leftovers of killed exports (`.<name>.<random>.part`) in the folder exported into: the
next export removes those that are the program's own (a regular file of the user, unchanged for
5 seconds and not locked) and leaves every other entry of that look alone.
"""
import csv
import fcntl
import os
import subprocess
import time

import pyatspi

from zorvik_window import WindowTestError, name_of, role_of, wait_for, walk

# (column of the export, the cell as imported and stored, the cell as written with the tick
# box off). The import takes one apostrophe off a neutralised cell, so ''=x is stored as '=x.
CELLS = [
    ("公司名称", "=HYPERLINK(\"http://example.com\")", "'=HYPERLINK(\"http://example.com\")"),
    ("公司名称", "@SUM(A1:A9)", "'@SUM(A1:A9)"),
    ("公司名称", "'=1+2", "''=1+2"),
    ("固定电话1", "+86 755 8888 0000", "'+86 755 8888 0000"),
    ("公司地址", "-3+4", "'-3+4"),
    ("公司名称", "普通的公司", "普通的公司"),
]


def imported_folder(session, rows):
    """A database made by zorvik-build import from `rows` (dicts of caption -> cell)."""
    path = os.path.join(session.scratch, "companies.csv")
    columns = ["公司名称", "固定电话1", "公司地址"]
    with open(path, "w", encoding="utf-8", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(columns)
        for row in rows:
            # A stored '=1+2 is imported from ''=1+2 (one apostrophe is taken off).
            writer.writerow(["'" + row[c] if row.get(c, "").startswith("'") else row.get(c, "") for c in columns])
    folder = os.path.join(session.scratch, "db")
    subprocess.run([session.builder, "import", path, folder], check=True, capture_output=True, timeout=120)
    return folder


def started(session, folder):
    home = os.path.join(session.scratch, "home")
    os.makedirs(home, exist_ok=True)
    run = session.start(folder, env={"HOME": home})
    run.wait_window(timeout=60)
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    return run


def status_line(run):
    """The status line: the first label after the paging's "跳转(J)"."""
    seen_jump = False
    for n in walk(run.wait_window()):
        if role_of(n) == "push button" and name_of(n) == "跳转(J)":
            seen_jump = True
        elif seen_jump and role_of(n) == "label":
            return n
    raise WindowTestError("no status line")


def export(run, path, raw=False, records=None):
    """文件 > 导出到(&E)... (F10, E), the file name typed into the save dialog, the tick box
    ticked when `raw`, 保存(S); waits for the status line to say the records were exported."""
    status = status_line(run)
    run.key("F10")
    entry = run.control("导出到(&E)...", role="menu item")
    wait_for(lambda: entry.getState().contains(pyatspi.STATE_SHOWING), 10, "the 文件 menu to open")
    run.key("e")
    dialog = run.wait_dialog("导出到")
    tick = run.control("公式原样写出(R)", role="check box", within=dialog)
    if tick.getState().contains(pyatspi.STATE_CHECKED):
        raise WindowTestError("公式原样写出 is ticked before the user ticks it")
    if raw:
        run.click("公式原样写出(R)", role="check box", within=dialog)
        wait_for(lambda: tick.getState().contains(pyatspi.STATE_CHECKED), 10, "the tick box ticked")
    name = run.control("文件名称(N)：", role="text", within=dialog)
    run.set_text(name, path)
    wait_for(lambda: run.text_of(name) == path, 10, "the file name in the dialog")
    run.click("保存(S)", within=dialog)
    expected = "已导出 %s 条记录到 %s。" % (records if records is not None else "", os.path.basename(path))
    if records is None:
        done = lambda: run.text_of(status).startswith("已导出 ") and run.text_of(status).endswith(expected[4:])
    else:
        done = lambda: run.text_of(status) == expected
    wait_for(done, 30, "the status line to say %r (it says %r)" % (expected, run.text_of(status)))
    if run.messages():
        raise WindowTestError("the export showed %r" % run.messages()[0].text)


def read_export(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def case_formula_cells_are_neutralised_unless_written_raw(session):
    rows = []
    for column, stored, _ in CELLS:
        row = {"公司名称": "公司%d" % len(rows)}
        row[column] = stored
        rows.append(row)
    run = started(session, imported_folder(session, rows))
    out = os.path.join(session.scratch, "out")
    os.mkdir(out)
    for raw in (False, True):
        path = os.path.join(out, "raw.csv" if raw else "neutral.csv")
        export(run, path, raw=raw, records=len(rows))
        header, written = read_export(path)
        if len(written) != len(rows):
            raise WindowTestError("%d rows written, %d expected" % (len(written), len(rows)))
        for i, (column, stored, neutral) in enumerate(CELLS):
            cell = written[i][header.index(column)]
            wanted = stored if raw else neutral
            if cell != wanted:
                raise WindowTestError("%s %r written as %r with 公式原样写出 %s, expected %r"
                                      % (column, stored, cell, "ticked" if raw else "off", wanted))
    run.close()
    if run.wait_exit() != 0:
        raise WindowTestError(run.output())


def aged(path, seconds):
    """Gives `path` (not followed) a modification time `seconds` from now."""
    when = time.time() + seconds
    os.utime(path, (when, when), follow_symlinks=False)


def case_the_next_export_removes_only_its_own_leftovers(session):
    rows = [{"公司名称": "甲公司"}, {"公司名称": "乙公司"}]
    folder = imported_folder(session, rows)
    out = os.path.join(session.scratch, "out")
    os.mkdir(out)
    held = []

    def plain(name, age=-3600):
        path = os.path.join(out, name)
        with open(path, "w") as f:
            f.write("公司编号,公司名称\r\n")
        aged(path, age)
        return path

    def locked(name):
        path = plain(name)
        f = open(path, "rb")
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)  # as a running export holds its file
        held.append(f)
        return path

    def link(name):
        target = plain("old-target.csv")
        path = os.path.join(out, name)
        os.symlink(target, path)
        aged(path, -3600)
        return path

    def folder_entry(name):
        path = os.path.join(out, name)
        os.mkdir(path)
        aged(path, -3600)
        return path

    def someone_elses(name):
        path = plain(name)
        os.chown(path, 65534, 65534, follow_symlinks=False)
        aged(path, -3600)
        return path

    # (what, makes it, removed by the next export)
    entries = [
        ("a quiet leftover of an export of the same name", lambda n: plain(n), ".名单.csv.0a1b2c3d.part", True),
        ("a quiet leftover of another export", lambda n: plain(n), ".其它.xlsx.ffffffff.part", True),
        ("one changed within the last 5 seconds", lambda n: plain(n, age=60), ".名单.csv.11111111.part", False),
        ("one an export holds locked", locked, ".名单.csv.22222222.part", False),
        ("a link of that name", link, ".名单.csv.33333333.part", False),
        ("a folder of that name", folder_entry, ".名单.csv.44444444.part", False),
        ("upper-case digits", lambda n: plain(n), ".名单.csv.0A1B2C3D.part", False),
        ("seven digits", lambda n: plain(n), ".名单.csv.0a1b2c3.part", False),
        ("not hidden", lambda n: plain(n), "名单.csv.0a1b2c3d.part", False),
    ]
    if os.geteuid() == 0:
        entries.append(("a file of another user", someone_elses, ".名单.csv.55555555.part", False))
    else:
        print("not checked: a file of another user (making one needs root)")
    try:
        run = started(session, folder)
        for what, make, name, _ in entries:
            make(name)
        export(run, os.path.join(out, "名单.csv"), records=len(rows))
        for what, _, name, removed in entries:
            there = os.path.lexists(os.path.join(out, name))
            if there == removed:
                raise WindowTestError("%s (%s) was %s" % (what, name, "left" if there else "removed"))
        if not os.path.exists(os.path.join(out, "old-target.csv")):
            raise WindowTestError("the file a link named was removed")
        left = sorted(n for n in os.listdir(out) if n.endswith(".part"))
        expected = sorted(name for _, _, name, removed in entries if not removed)
        if left != expected:
            raise WindowTestError("the export left %r, expected %r" % (left, expected))
        if [r[1] for r in read_export(os.path.join(out, "名单.csv"))[1]] != ["甲公司", "乙公司"]:
            raise WindowTestError("the export wrote %r" % read_export(os.path.join(out, "名单.csv"))[1])
        run.close()
        if run.wait_exit() != 0:
            raise WindowTestError(run.output())
    finally:
        for f in held:
            f.close()
