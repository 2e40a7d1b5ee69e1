"""营销统计 as a screen reader meets it: the window opened from the menu of the real program,
its table of numbers read cell by cell over the accessibility bus (headers, one row per day,
the totals), against a journal this case wrote itself and counted on its own; then by person
(the program's user alone, without a team)."""
import datetime
import getpass
import os
import random
import struct

from zorvik_window import WindowTestError, find, name_of, press, text_of, wait_for

FILE_KEY = 0x5A  # the XOR key of the program's scrambled files
STATUSES = ["未联系", "成功联系", "空号", "错号", "关机", "停机", "无人接", "语音信箱", "不在服务区"]
FIRST_RECORD = 11000001


def china_today():
    return (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=8)).date()


def write_journal(folder, entries):
    """user/10200.mmf with one version per (record, date, hour, status), scrambled, each entry
    naming its own place as a save writes it."""
    data = bytearray()
    for record, day, hour, status in entries:
        note = "回访".encode("gbk")
        header = struct.pack("<iiIiiihBBBBB13x", -1, 0, record, len(data), 44 + len(note), status,
                             day.year, day.month, day.day, hour, 5, 0)
        assert len(header) == 44
        data += header + note
    os.makedirs(os.path.join(folder, "user"), exist_ok=True)
    with open(os.path.join(folder, "user", "10200.mmf"), "wb") as f:
        f.write(bytes(b ^ FILE_KEY for b in data))


def read_table(table):
    """(headers, rows of cell texts) of an accessible table."""
    t = table.queryTable()
    headers = [name_of(t.getColumnHeader(c)) if t.getColumnHeader(c) else "" for c in range(t.nColumns)]
    rows = [[text_of(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]
    return headers, rows


def open_statistics_table(session, folder):
    """Starts zorvik on `folder`, opens 营销统计 and its 数据表(&A) page: (run, dialog, table)."""
    run = session.start(folder)
    run.wait_window()
    wait_for(lambda: not run.splash_showing(), 15, "the splash to go")
    run.menu("营销统计(&G)...")
    dialog = run.wait_dialog("营销统计")
    press(run.control("数据表(&A)", role="page tab", within=dialog))
    table = wait_for(lambda: find(dialog, role="table", name="营销统计数据表"), 15, "the table of numbers")
    return run, dialog, table


def case_the_table_reads_the_counts_of_the_journal(session):
    folder = session.demo_folder(records=2000)
    today = china_today()
    rng = random.Random(5)
    entries = []
    tally = {}  # (date, status) -> calls
    for _ in range(300):
        day = today - datetime.timedelta(days=rng.randrange(0, 40))  # some before the 30 days
        status = rng.randrange(9)
        entries.append((FIRST_RECORD + rng.randrange(2000), day, 9 + rng.randrange(9), status))
        tally[(day, status)] = tally.get((day, status), 0) + 1
    write_journal(folder, entries)

    run, dialog, table = open_statistics_table(session, folder)

    headers, rows = read_table(table)
    want_headers = ["日期"] + STATUSES + ["合计", "成功联系占比"]
    if headers != want_headers:
        raise WindowTestError("the table's headers read %s, not %s" % (headers, want_headers))
    if len(rows) != 31 or rows[-1][0] != "合计":
        raise WindowTestError("30 days and 合计 expected, read %d rows ending %r" % (len(rows), rows[-1][:1]))
    first = today - datetime.timedelta(days=29)
    totals = [0] * 9
    for i, row in enumerate(rows[:-1]):
        day = first + datetime.timedelta(days=i)
        if row[0] != day.isoformat():
            raise WindowTestError("row %d reads the date %r, not %s" % (i, row[0], day.isoformat()))
        want = [tally.get((day, s), 0) for s in range(9)]
        got = [int(c) for c in row[1:10]]
        if got != want or int(row[10]) != sum(want):
            raise WindowTestError("%s reads %s (total %s), the journal holds %s" % (row[0], got, row[10], want))
        totals = [a + b for a, b in zip(totals, want)]
    if [int(c) for c in rows[-1][1:11]] != totals + [sum(totals)]:
        raise WindowTestError("合计 reads %s, the days add up to %s" % (rows[-1][1:11], totals))
    share = "%.1f%%" % (100.0 * totals[1] / sum(totals))
    if rows[-1][11] != share:
        raise WindowTestError("the share of 成功联系 reads %r, not %r" % (rows[-1][11], share))

    # By person: without a team the program's user is the one person, with every call.
    press(run.control("按人员(&P)", role="check box", within=dialog))
    def people_rows():
        h, r = read_table(find(dialog, role="table", name="营销统计数据表"))
        return r if h and h[0] == "人员" else None
    rows = wait_for(people_rows, 15, "the table by person")
    if [r[0] for r in rows] != [getpass.getuser(), "合计"]:
        raise WindowTestError("by person the rows read %s" % [r[0] for r in rows])
    if [int(c) for c in rows[0][1:11]] != totals + [sum(totals)]:
        raise WindowTestError("the user's row reads %s, not %s" % (rows[0][1:11], totals))
    run.close()
