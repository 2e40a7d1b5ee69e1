"""Calling from the running window: Ctrl+Return on a selected 固定电话1 cell hands tel:<number>
to the desktop's handler (a stand-in registered in the case's own desktop folders) and opens
the company's record dialog with the time of the call; without a handler a message says how
to set one up. A dial command set in 文件 > 拨号命令 is kept under user/ and a call runs it
with the number inside one argument."""
import os
import re

import pyatspi

from zorvik_window import WindowTestError, find, find_all, name_of, role_of, wait_for, xdotool

PHONE_COLUMN = 5  # the table's data column of 固定电话1 (grid column 6)


def desktop(session, with_handler):
    """The XDG folders of the case; with a stand-in tel: handler that writes its arguments to a file."""
    root = os.path.join(session.scratch, "xdg")
    for sub in ("data/applications", "config", "none"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    record = os.path.join(session.scratch, "dialled.txt")
    if with_handler:
        script = os.path.join(session.scratch, "stand-in-dialer")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % record)
        os.chmod(script, 0o755)
        with open(os.path.join(root, "data/applications/stand-in-dialer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stand-in dialer\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/tel;\n" % script)
        with open(os.path.join(root, "config/mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/tel=stand-in-dialer.desktop\n")
    env = {"XDG_DATA_HOME": os.path.join(root, "data"), "XDG_CONFIG_HOME": os.path.join(root, "config"),
           "XDG_DATA_DIRS": os.path.join(root, "none") + ":/usr/share", "XDG_CONFIG_DIRS": os.path.join(root, "none"),
           "XDG_CURRENT_DESKTOP": "", "DESKTOP_SESSION": ""}
    return env, record


def dialled(record):
    try:
        with open(record) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def expected_uri(text):
    digits = re.sub(r"\D", "", text)
    if digits.startswith("0") and 10 <= len(digits) <= 12:
        return "tel:+86" + digits[1:]
    if len(digits) == 11 and digits[0] == "1" and digits[1] != "0":
        return "tel:+86" + digits
    return "tel:" + digits


def call_first_phone(run):
    window = run.wait_window()
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    grid = [n for n in find_all(window, "table")][0].queryTable()
    cell = grid.getAccessibleAt(0, PHONE_COLUMN)
    text = name_of(cell)
    assert re.search(r"\d", text), "no number in the first 固定电话1 cell: %r" % text
    x, y, w, h = cell.queryComponent().getExtents(0)
    xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
    run.key("ctrl+Return")
    return text


def case_ctrl_return_on_a_number_cell_calls_through_the_desktop(session):
    env, record = desktop(session, with_handler=True)
    run = session.start(session.demo_folder(), env=env)
    text = call_first_phone(run)
    wait_for(lambda: dialled(record), 15, "the stand-in dialer to be started")
    assert dialled(record) == [expected_uri(text)], (text, dialled(record))
    dialog = run.wait_dialog("当前记录")
    labels = [name_of(n) for n in find_all(dialog, "label")]
    assert any(l.startswith("拨打时间: ") for l in labels), labels
    run.click("关闭(&C)", within=dialog)
    run.close()
    assert run.wait_exit() == 0, run.output()


def case_without_a_handler_a_call_says_how_to_set_one(session):
    env, record = desktop(session, with_handler=False)
    env["XDG_DATA_DIRS"] = env["XDG_CONFIG_DIRS"]  # no system-wide handler either
    run = session.start(session.demo_folder(), env=env)
    call_first_phone(run)
    message = run.wait_message(15, contains="拨号命令")
    assert "tel:" in message.text, message.text
    message.press()
    assert not [c for c in run._top_levels() if role_of(c) == "dialog" and name_of(c) == "当前记录"]
    run.close()
    assert run.wait_exit() == 0, run.output()


def open_dial_command(run):
    """文件 > 拨号命令(&D)... (F10 opens the first menu, D chooses the entry); the dialog and its box."""
    run.key("F10")
    entry = run.control("拨号命令(&D)...", role="menu item")
    wait_for(lambda: entry.getState().contains(pyatspi.STATE_SHOWING), 10, "the 文件 menu to open")
    run.key("d")
    dialog = run.wait_dialog("拨号命令")
    box = find(dialog, role="text")
    if box is None:
        raise WindowTestError("no text box in 拨号命令")
    return dialog, box


def case_a_dial_command_is_kept_and_a_call_runs_it_with_the_number_as_one_argument(session):
    env, record = desktop(session, with_handler=False)  # the command alone can dial
    env["XDG_DATA_DIRS"] = env["XDG_CONFIG_DIRS"]  # no system-wide handler either
    script = os.path.join(session.scratch, "stand in dialer")  # a blank in its path, too
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % record)
    os.chmod(script, 0o755)
    command = '"%s" "dial %%n now"' % script
    folder = session.demo_folder()
    stored = os.path.join(folder, "user", "dial-command.txt")
    run = session.start(folder, env=env)
    run.wait_window()
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    dialog, box = open_dial_command(run)
    assert run.text_of(box) == "", "a command before any was set: %r" % run.text_of(box)
    run.set_text(box, command)
    run.dialog_keys(dialog, "拨号命令", "Return")
    wait_for(lambda: os.path.exists(stored), 10, "user/dial-command.txt")
    with open(stored, encoding="utf-8") as f:
        assert f.read().strip() == command, open(stored, encoding="utf-8").read()

    text = call_first_phone(run)
    wait_for(lambda: dialled(record), 15, "the dial command to run")
    assert dialled(record) == ["dial %s now" % expected_uri(text)[len("tel:"):]], (text, dialled(record))
    call = run.wait_dialog("当前记录")
    labels = [name_of(n) for n in find_all(call, "label")]
    assert any(l.startswith("拨打时间: ") for l in labels), labels
    run.click("关闭(&C)", within=call)
    run.close()
    assert run.wait_exit() == 0, run.output()

    # The next start shows the command in force; emptied, calls go to the desktop again.
    run = session.start(folder, env=env)
    run.wait_window()
    wait_for(lambda: not run.splash_showing(), 30, "the splash to close itself")
    dialog, box = open_dial_command(run)
    assert run.text_of(box) == command, run.text_of(box)
    run.set_text(box, "")
    run.dialog_keys(dialog, "拨号命令", "Return")
    wait_for(lambda: not os.path.exists(stored), 10, "user/dial-command.txt to go")
    call_first_phone(run)
    message = run.wait_message(15, contains="拨号命令")
    message.press()
    assert len(dialled(record)) == 1, dialled(record)
    run.close()
    assert run.wait_exit() == 0, run.output()
