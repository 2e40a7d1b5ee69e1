"""The real zorvik as a screen reader meets it: the grid's column names and row numbers
are table headers, every text box is read by its label, and Return on a selected row
opens the record dialog, whose boxes are read by their labels too."""
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import zorvik_window as d  # noqa: E402

TEXT_ROLES = ("text", "entry", "password text")

TITLES = ["公司名称", "姓名", "性别", "部门", "职位", "固定电话1", "移动电话1", "传真1", "公司地址",
          "邮编", "公司网址1", "主营产品或服务", "主营行业", "注册资本", "公司注册地", "公司成立时间", "主要客户"]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def text_boxes(node):
    """Every text box under `node`, those inside tables too (the driver's walk stops at a
    table unless it starts there)."""
    boxes = d.find_all(node, TEXT_ROLES)
    for table in d.find_all(node, "table"):
        boxes += d.find_all(table, TEXT_ROLES)
    return boxes


def text_box_named(node, name):
    return next((n for n in text_boxes(node) if n.name == name), None)


app = d.application_named("Zorvik")
window = d.wait_for(lambda: d.find(app, role="frame", contains="Zorvik"), what="the main window")
table = d.wait_for(lambda: d.find(window, role="table"), what="the result grid")
grid = table.queryTable()
check(grid.nColumns == 17 and grid.nRows == 30, "the grid has 30 rows of 17 data columns (%d x %d)"
      % (grid.nRows, grid.nColumns))
names = [grid.getColumnHeader(c).name if grid.getColumnHeader(c) else None for c in range(grid.nColumns)]
check(names == TITLES, "column headers read as the titles: %s" % names)
first_number = grid.getRowHeader(0).name if grid.getRowHeader(0) else ""
check(first_number.isdigit() and int(first_number) > 0, "row 1's header reads its company number (%r)" % first_number)
first_company = d.text_of(grid.getAccessibleAt(0, 0))
check(bool(first_company), "cell 1,1 reads the company name (%r)" % first_company)

for label in ["第页", "总页", "数据库记录总数：", "关键字:"]:
    check(text_box_named(window, label) is not None, "a text box is read as %r" % label)
unnamed = [n for n in text_boxes(window)
           if not (n.name or "").strip() and n.getState().contains(pyatspi.STATE_SHOWING)]
check(not unnamed, "every text box shown has a name (%d without)" % len(unnamed))

# Return on a selected row opens its record, as a double-click does.
d.focus_window("Zorvik")
d.click(grid.getAccessibleAt(0, 0))
d.key("Return")
dialog = None
try:
    dialog = d.wait_for(lambda: d.find(app, role="dialog"), timeout=10, what="the record dialog")
except AssertionError:
    pass
check(dialog is not None, "Return on the selected row opened the record dialog")
if dialog is not None:
    name_box = text_box_named(dialog, "公司名称:")
    check(name_box is not None and d.text_of(name_box) == first_company,
          "the dialog's box read as '公司名称:' holds the company of row 1")
    unnamed = [n for n in text_boxes(dialog)
               if not (n.name or "").strip() and n.getState().contains(pyatspi.STATE_SHOWING)]
    check(not unnamed, "every text box of the dialog shown has a name (%d without)" % len(unnamed))
    close = d.find(dialog, role="push button", contains="关闭")
    check(close is not None, "the dialog has its close button")
    close.queryAction().doAction(0)
    d.wait_for(lambda: d.find(app, role="dialog") is None, timeout=10, what="the dialog to close")
check(d.find(app, role="frame", contains="Zorvik") is not None, "the main window is still open")

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
