"""The launcher's first-start window (zorvik-launcher with no database) imports a CSV file
through "导入 CSV 文件(&I)…" and Qt's own open dialog, then hands over to zorvik on the new
database. Its tick box "导入时跳过重复的公司(&D)" is off at first; ticked, the rows repeating an
earlier row's company name or number are left out of the database made (the grid zorvik shows
and the data files both hold the kept rows only); off, every row is imported.
"""
import os

import pyatspi

from zorvik_window import WindowTestError, click, find, find_all, name_of, role_of, wait_for

CSV = ("公司名称,移动电话1\n"
       "甲公司,13900001111\n"
       "乙公司,+86 139 0000 1111\n"  # the same number as 甲公司's
       "甲公司,\n"                  # the same name
       "丙公司,13700000000\n")
KEPT = {False: ["甲公司", "乙公司", "甲公司", "丙公司"], True: ["甲公司", "丙公司"]}
RECORD_SIZE = 6176


def launcher_program(session):
    given = os.environ.get("ZORVIK_WINDOW_LAUNCHER")
    if given:
        return given
    return os.path.join(os.path.dirname(session.builder), "..", "src", "launcher", "zorvik-launcher")


def top_level(run, title):
    for c in run._top_levels():
        if role_of(c) in ("dialog", "frame") and name_of(c) == title and \
                c.getState().contains(pyatspi.STATE_SHOWING):
            return c
    return None


def zorvik_after_launcher(run):
    """zorvik's main window once the launcher's process has become zorvik (a new application
    of the same process id on the bus), or None before."""
    if run.poll() is not None:
        raise WindowTestError("the launcher ended with status %s:\n%s" % (run.exit_code, run.output()))
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != run.pid:
                continue
            run._app = app
            window = run.main_window()
            if window is not None and find(window, role="push button") is not None:
                return window
        except Exception:
            continue
    return None


def import_through_launcher(session, skip):
    root = os.path.join(session.scratch, "skip" if skip else "all")
    data_home = os.path.join(root, "data")
    os.makedirs(data_home)
    csv_path = os.path.join(root, "名单.csv")
    with open(csv_path, "w", encoding="utf-8") as f:
        f.write(CSV)
    path = os.pathsep.join([os.path.dirname(session.zorvik), os.path.dirname(session.builder),
                            os.environ.get("PATH", "/usr/bin:/bin")])
    env = {"XDG_DATA_HOME": data_home, "ZORVIK_SHARED_DATABASE": os.path.join(root, "no-shared-database"),
           "PATH": path, "HOME": root}
    run = session.start(root, env=env, program=launcher_program(session))
    window = run._wait(lambda: top_level(run, "Zorvik：没有找到数据库"), 60, "the launcher's window")
    box = run.control("导入时跳过重复的公司(D)", role="check box", within=window)
    if box.getState().contains(pyatspi.STATE_CHECKED):
        raise WindowTestError("导入时跳过重复的公司 is ticked before the user ticks it")
    if skip:
        run.click("导入时跳过重复的公司(D)", role="check box", within=window)
        wait_for(lambda: box.getState().contains(pyatspi.STATE_CHECKED), 10, "the tick box ticked")
    # The button opens a modal dialog before its press returns: an X click, not a bus action.
    click(run.control("导入 CSV 文件(I)…", within=window))
    chooser = run._wait(lambda: top_level(run, "选择要导入的 CSV 文件"), 30, "the open dialog")
    # The launcher loads no translation of Qt's own texts: the dialog's are English.
    name = run.control("File name:", role="text", within=chooser)
    run.set_text(name, csv_path)
    wait_for(lambda: run.text_of(name) == csv_path, 10, "the file name in the dialog")
    run.click("Open", within=chooser)

    # The launcher becomes zorvik (the same process) on the database it made.
    main = wait_for(lambda: zorvik_after_launcher(run), 120, "zorvik's main window after the import")
    table = find_all(main, "table")[0].queryTable()
    expected = KEPT[skip]
    shown = lambda: [name_of(table.getAccessibleAt(r, 0)) for r in range(len(expected) + 1)]
    wait_for(lambda: shown()[:len(expected)] == expected and shown()[-1] == "", 30,
             "the grid to show %r" % expected)
    folder = os.path.join(data_home, "zorvik")
    data = os.path.join(folder, "data")
    size = sum(os.path.getsize(os.path.join(data, n)) for n in os.listdir(data))
    if size != len(expected) * RECORD_SIZE:
        raise WindowTestError("the data files hold %d bytes, %d records expected" % (size, len(expected)))
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    run.close()
    if run.wait_exit(timeout=30) != 0:
        raise WindowTestError(run.output())


def case_the_tick_box_leaves_out_repeated_companies(session):
    for skip in (False, True):
        import_through_launcher(session, skip)
