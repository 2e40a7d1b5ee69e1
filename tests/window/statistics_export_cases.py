"""营销统计's "导出数据(&X)..." in the real program: the window's table read cell by cell over
the accessibility bus, then exported through the real save dialog; the file written is UTF-8
with a byte-order mark, CR LF after every row, and holds the table's cells, its numbers the
journal's own (counted by this case), by day and then by person."""
import csv
import datetime
import io
import os
import random

from statistics_cases import FIRST_RECORD, china_today, open_statistics_table, read_table, write_journal
from zorvik_window import WindowTestError, find, find_all, name_of, press, text_of, wait_for

BOM = b"\xef\xbb\xbf"


def save_through_dialog(run, dialog, path):
    """Presses 导出数据(&X)..., names `path` in the save dialog and saves; waits for the file."""
    press(run.control("导出数据(&X)...", within=dialog))
    chooser = run.wait_dialog("导出数据")
    # The file name box is the editable one that holds the proposed name.
    boxes = [b for b in find_all(chooser, "text") if text_of(b).endswith("营销统计.csv")]
    if not boxes:
        raise WindowTestError("the save dialog proposes no 营销统计.csv: %s"
                              % [text_of(b) for b in find_all(chooser, "text")])
    run.set_text(boxes[0], path)
    buttons = [b for b in find_all(chooser, "push button") if name_of(b).replace("&", "") in ("Save", "保存", "保存(S)")]
    if not buttons:
        raise WindowTestError("no Save button in the save dialog: %s"
                              % [name_of(b) for b in find_all(chooser, "push button")])
    press(buttons[0])
    return wait_for(lambda: os.path.exists(path) and open(path, "rb").read(), 15, "the exported file %s" % path)


def rows_of_file(data, path):
    if not data.startswith(BOM):
        raise WindowTestError("%s does not start with the UTF-8 byte-order mark: %r" % (path, data[:8]))
    text = data[len(BOM):].decode("utf-8")
    if not text.endswith("\r\n") or "\n" in text.replace("\r\n", ""):
        raise WindowTestError("%s has a row not ended by CR LF" % path)
    return list(csv.reader(io.StringIO(text, newline="")))


def case_the_export_holds_the_table_shown(session):
    folder = session.demo_folder(records=2000)
    today = china_today()
    rng = random.Random(8)
    entries = []
    tally = {}  # (date, status) -> calls within the 30 days
    for _ in range(400):
        day = today - datetime.timedelta(days=rng.randrange(0, 40))
        status = rng.randrange(9)
        entries.append((FIRST_RECORD + rng.randrange(2000), day, 9 + rng.randrange(9), status))
        if (today - day).days < 30:
            tally[(day, status)] = tally.get((day, status), 0) + 1
    write_journal(folder, entries)

    run, dialog, table = open_statistics_table(session, folder)
    headers, shown = read_table(table)
    if len(shown) != 31:
        raise WindowTestError("30 days and 合计 expected, the table shows %d rows" % len(shown))

    by_day = os.path.join(session.scratch, "按日.csv")
    exported = rows_of_file(save_through_dialog(run, dialog, by_day), by_day)
    if exported != [headers] + shown:
        raise WindowTestError("the export differs from the table:\n%s\n%s" % (exported, [headers] + shown))
    # Its numbers are the journal's: each day's calls per status and their total.
    first = today - datetime.timedelta(days=29)
    for i, row in enumerate(exported[1:-1]):
        day = first + datetime.timedelta(days=i)
        want = [tally.get((day, s), 0) for s in range(9)]
        if row[0] != day.isoformat() or [int(c) for c in row[1:11]] != want + [sum(want)]:
            raise WindowTestError("the export's row %s reads %s, the journal holds %s" % (row[0], row[1:11], want))
    totals = [sum(tally.get((first + datetime.timedelta(days=d), s), 0) for d in range(30)) for s in range(9)]
    if exported[-1][0] != "合计" or [int(c) for c in exported[-1][1:11]] != totals + [sum(totals)]:
        raise WindowTestError("the export's 合计 reads %s, the journal adds up to %s" % (exported[-1], totals))

    # By person: the table's rows change, and so does the export.
    press(run.control("按人员(&P)", role="check box", within=dialog))

    def people_table():
        h, r = read_table(find(dialog, role="table", name="营销统计数据表"))
        return (h, r) if h and h[0] == "人员" else None
    headers, shown = wait_for(people_table, 15, "the table by person")
    by_person = os.path.join(session.scratch, "按人员.csv")
    exported = rows_of_file(save_through_dialog(run, dialog, by_person), by_person)
    if exported != [headers] + shown:
        raise WindowTestError("the export by person differs from the table:\n%s\n%s" % (exported, [headers] + shown))
    if [int(c) for c in exported[1][1:11]] != totals + [sum(totals)]:
        raise WindowTestError("the user's row reads %s, the journal adds up to %s" % (exported[1][1:11], totals))
    run.close()
