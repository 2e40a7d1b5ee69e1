"""The running main window as a user meets it: its title, its keys, a message in its first
seconds, and a second start on the same database folder."""
import os
import signal
import subprocess
import time

from zorvik_window import WindowTestError, find_all, name_of, role_of, text_of, wait_for, walk, xdotool

TITLE = "Zorvik(Kestrow) 2.2.1"
SPLASH_SECONDS = 2.75


def page_box(run):
    """The page number box: the text box right after the label "第"."""
    boxes = [n for n in walk(run.wait_window()) if role_of(n) in ("label", "text")]
    for i, n in enumerate(boxes[:-1]):
        if role_of(n) == "label" and name_of(n) == "第" and role_of(boxes[i + 1]) == "text":
            return boxes[i + 1]
    raise WindowTestError("no page box after the label 第")


def popup_windows(run):
    """The override-redirect windows (open menus, drop-down lists) the program shows now,
    as (x, y, width, height)."""
    out = []
    for window in xdotool("search", "--onlyvisible", "--pid", str(run.pid), "").stdout.split():
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "Override Redirect State: yes" not in info:
            continue
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, value = line.strip().split(":", 1)
                fields[key] = value.strip()
        try:
            out.append((int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                        int(fields["Width"]), int(fields["Height"])))
        except (KeyError, ValueError):
            continue
    return out


def menu_title_x(run, title):
    """The screen x of a menu bar title."""
    for n in find_all(run.wait_window(), "menu item"):
        if name_of(n) == title:
            x, y, w, h = n.queryComponent().getExtents(0)  # screen coordinates
            return x
    raise WindowTestError("no menu title %r" % title)


def open_menu(run):
    """The menu bar title whose menu is open now ("文件(F)" or "帮助(H)"), or None."""
    popups = popup_windows(run)
    if not popups:
        return None
    titles = {t: menu_title_x(run, t) for t in ("文件(F)", "帮助(H)")}
    x = popups[0][0]
    return min(titles, key=lambda t: abs(titles[t] - x))


def past_splash(run):
    waited = run.seconds_alive()
    if waited < SPLASH_SECONDS + 0.5:
        time.sleep(SPLASH_SECONDS + 0.5 - waited)


def close_window(run):
    run.close()


def case_title_is_exactly_the_programs(session):
    run = session.start(session.demo_folder())
    window = run.wait_window()
    assert name_of(window) == TITLE, name_of(window)
    title = run.x_title()
    assert title == TITLE, "the window manager reads %r" % title
    wm_name = subprocess.run(["xprop", "-id", run.x_window(), "WM_NAME"], capture_output=True, text=True).stdout
    assert "— Zorvik" not in wm_name and "Kestrow" in wm_name, wm_name
    close_window(run)
    assert run.wait_exit() == 0


def case_window_message_in_the_first_seconds_outlives_the_splash(session):
    run = session.start(session.demo_folder())
    run.wait_window()
    # While the splash is still up (it lives 2.75 s from its start).
    run.click("浏览全库数据(&A)")
    assert run.splash_showing(), "the splash was gone before the button was pressed (after %.1f s)" % run.seconds_alive()
    message = run.wait_message(contains="当前已是全数据库浏览")
    assert message.text == "当前已是全数据库浏览。", message.text
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    time.sleep(max(0.0, 5.0 - run.seconds_alive()))
    assert run.alive(), "zorvik ended (status %s) with the message open:\n%s" % (run.exit_code, run.output())
    run.wait_message(contains="当前已是全数据库浏览").press()
    wait_for(lambda: not run.messages(), 10, "the message to close")
    # The window goes on working after the answer.
    run.click("下一页(&N)")
    wait_for(lambda: text_of(page_box(run)) == "2", 10, "page 2")
    close_window(run)
    assert run.wait_exit() == 0, run.output()


def case_alt_f_presses_first_page_and_alt_reaches_the_menus(session):
    run = session.start(session.demo_folder())
    run.wait_window()
    past_splash(run)
    run.click("下一页(&N)")
    box = page_box(run)
    wait_for(lambda: text_of(box) == "2", 10, "page 2")

    run.key("alt+f")
    wait_for(lambda: text_of(box) == "1", 10, "Alt+F to show page 1 (首页(&F))")
    time.sleep(0.3)  # a menu opened by the same key would be mapped by now
    assert open_menu(run) is None, "Alt+F also opened the %s menu" % open_menu(run)

    # Alt alone, then F: the 文件 menu.
    run.key("alt")
    run.key("f")
    wait_for(lambda: open_menu(run) == "文件(F)", 10, "Alt, F to open the 文件 menu")
    run.key("Escape", "Escape")
    wait_for(lambda: open_menu(run) is None, 10, "Esc to close the menu")
    assert text_of(box) == "1"

    # F10: the first menu.
    run.key("F10")
    wait_for(lambda: open_menu(run) == "文件(F)", 10, "F10 to open the 文件 menu")
    run.key("Escape", "Escape")
    wait_for(lambda: open_menu(run) is None, 10, "Esc to close the menu")

    # Alt+H, then B: the plain About box (its database boxes empty); A: the full one.
    for letter, plain in (("b", True), ("a", False)):
        run.key("alt+h")
        wait_for(lambda: open_menu(run) == "帮助(H)", 10, "Alt+H to open the 帮助 menu")
        run.key(letter)
        about = wait_for(lambda: [c for c in top_levels(run) if role_of(c) == "dialog" and name_of(c) == "关于"],
                         10, "the About box from letter %s" % letter)[0]
        boxes = [text_of(n) for n in find_all(about, "text")]
        if plain:
            assert boxes and all(b == "" for b in boxes), "plain About box shows %r" % boxes
        else:
            assert "2000" in boxes, "About box shows %r" % boxes
        for n in find_all(about, "push button"):
            if name_of(n) in ("OK", "确定"):
                n.queryAction().doAction(0)
        wait_for(lambda: not [c for c in top_levels(run) if role_of(c) == "dialog" and name_of(c) == "关于"],
                 10, "the About box to close")
    close_window(run)
    assert run.wait_exit() == 0, run.output()


def top_levels(run):
    app = run.application()
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def x_stacking(window_ids):
    """The given X windows in stacking order, bottom first (children of the root)."""
    tree = subprocess.run(["xwininfo", "-root", "-children", "-int"], capture_output=True, text=True).stdout
    order = []
    for line in tree.splitlines():
        parts = line.split()
        if parts and parts[0].isdigit() and parts[0] in window_ids:
            order.append(parts[0])
    return list(reversed(order))  # xwininfo lists the top first


def case_second_start_brings_the_first_to_the_front(session):
    folder = session.demo_folder()
    first = session.start(folder)
    first.wait_window()
    window = first.x_window()
    # Another window over it, with the keyboard.
    other = subprocess.Popen(["xmessage", "-name", "zorvik-test-other", "another window"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        other_window = wait_for(
            lambda: xdotool("search", "--onlyvisible", "--name", "^zorvik-test-other$").stdout.split(), 10,
            "the other window")[0]
        xdotool("windowraise", other_window)
        xdotool("windowfocus", "--sync", other_window)
        wait_for(lambda: xdotool("getwindowfocus").stdout.strip() == other_window, 10, "the other window's focus")
        wait_for(lambda: x_stacking({window, other_window})[-1:] == [other_window], 10, "the other window on top")

        second = session.start(os.path.join(folder, "config", ".."))  # the same folder, spelt otherwise
        status = second.wait_exit(timeout=30)
        assert status == 0, "second start ended with %d:\n%s" % (status, second.output())
        wait_for(lambda: x_stacking({window, other_window})[-1:] == [window], 10, "the first window on top")
        wait_for(lambda: xdotool("getwindowfocus").stdout.strip() == window, 10, "the first window to take the keyboard")
        assert first.alive(), "the first zorvik ended (status %s)" % first.exit_code
        assert not first.messages(), "the first shows %r" % first.messages()
        first.click("下一页(&N)")
        wait_for(lambda: text_of(page_box(first)) == "2", 10, "the first window to go on working")
    finally:
        other.kill()
        other.wait()
    close_window(first)
    assert first.wait_exit() == 0


def case_second_start_on_another_folder_runs_beside_the_first(session):
    first = session.start(session.demo_folder(name="one"))
    first.wait_window()
    second = session.start(session.demo_folder(name="two"))
    second.wait_window()
    assert first.alive() and second.alive()
    for run in (second, first):
        close_window(run)
        assert run.wait_exit() == 0, run.output()


def case_second_start_says_when_the_first_does_not_answer(session):
    folder = session.demo_folder()
    first = session.start(folder)
    first.wait_window()
    first.process.send_signal(signal.SIGSTOP)  # a first zorvik that cannot answer
    try:
        second = session.start(folder)
        message = second.wait_message(timeout=60)
        expected = "数据库文件夹已被另一个Zorvik程序使用，请先关闭该程序。\n\n进程号: %d " % first.pid
        assert message.text == expected, message.text
        assert "破坏" not in message.text
        message.press()
        assert second.wait_exit() == 0, second.output()
    finally:
        first.process.send_signal(signal.SIGCONT)
    assert first.alive()
    close_window(first)
    assert first.wait_exit() == 0


def case_double_click_on_a_row_opens_its_record(session):
    run = session.start(session.demo_folder())
    window = run.wait_window()
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")  # it would take the click
    table = [n for n in find_all(window, "table")][0]
    # The header row and the number column are the table's headers; its cells are the data.
    grid = table.queryTable()
    number, name_cell = name_of(grid.getRowHeader(0)), grid.getAccessibleAt(0, 0)
    name = name_of(name_cell)
    assert number.isdigit() and name, (number, name)
    run.double_click(name_cell)
    dialog = run.wait_dialog("当前记录")
    boxes = [text_of(n) for n in find_all(dialog, "text")]
    assert name in boxes, "the record dialog shows %r, not %r" % (boxes[:6], name)
    run.click("关闭(&C)", within=dialog)
    wait_for(lambda: not [c for c in top_levels(run) if role_of(c) == "dialog" and name_of(c) == "当前记录"],
             10, "the record dialog to close")
    run.close()
    assert run.wait_exit() == 0, run.output()


def case_a_start_after_a_killed_one_owns_the_folder(session):
    folder = session.demo_folder()
    killed = session.start(folder)
    killed.wait_window()
    killed.kill()  # SIGKILL: its lock file and socket stay behind
    assert killed.exit_code == -signal.SIGKILL
    again = session.start(folder)
    again.wait_window()
    third = session.start(folder)
    assert third.wait_exit(timeout=30) == 0, third.output()
    assert again.alive() and not again.messages()
    again.close()
    assert again.wait_exit() == 0, again.output()


def fake_browser(session):
    """A folder with an xdg-open that writes the address it is given to a file, one a line;
    the program's web addresses go to xdg-open on a desktop without its own browser setting."""
    folder = os.path.join(session.scratch, "bin")
    os.makedirs(folder, exist_ok=True)
    record = os.path.join(session.scratch, "opened.txt")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % record)
    os.chmod(script, 0o755)
    return folder, record


def opened(record):
    try:
        with open(record) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def case_only_web_addresses_reach_the_desktop(session):
    folder = session.demo_folder()
    bin_folder, record = fake_browser(session)
    path = bin_folder + ":" + os.environ.get("PATH", "/usr/bin:/bin")
    # The maker's site is the address 检查更新(&U) opens and 帮助(&H)... opens with /faq.html.
    for site, expected in (("http://127.0.0.9", ["http://127.0.0.9", "http://127.0.0.9/faq.html"]),
                           ("FILE:/etc/passwd", [])):
        before = len(opened(record))
        run = session.start(folder, env={"PATH": path, "ZORVIK_MAKER_SITE": site,
                                         "XDG_CURRENT_DESKTOP": "", "DESKTOP_SESSION": ""})
        run.wait_window()
        run.menu("检查更新(&U)...")
        run.menu("帮助(&H)...")
        if expected:
            wait_for(lambda: len(opened(record)) - before >= len(expected), 15, "the addresses at xdg-open")
            assert sorted(opened(record)[before:]) == sorted(expected), opened(record)
        else:
            # The same two commands handed on the http addresses above within moments.
            time.sleep(2.0)
            assert opened(record)[before:] == [], "handed to the desktop: %r" % opened(record)[before:]
        run.close()
        assert run.wait_exit() == 0, run.output()
