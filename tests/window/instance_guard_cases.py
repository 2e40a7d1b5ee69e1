"""One zorvik per database folder, however its lock files lie: a lock file in the runtime
folder that is a link, a FIFO, a folder or another user's file makes the program fall back to
the lock in the folder's user/, so a second start is still refused (with the first's process
id) and writes nothing in user/; with no lock at all the program says so and does not start.
The owner's socket stays usable under a flood of idle connections and an endless line, and
comes back when its file is removed.
"""
import os
import resource
import signal
import socket
import time

from zorvik_window import wait_for

IN_USE = "数据库文件夹已被另一个Zorvik程序使用，请先关闭该程序。\n\n进程号: %d "


def lock_base(session, folder):
    """The runtime lock and socket paths of `folder` (64-bit FNV-1a of "<uid>:<folder>")."""
    h = 14695981039346656037
    for b in ("%d:%s" % (os.getuid(), os.path.realpath(folder))).encode():
        h ^= b
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return os.path.join(session.base_env["XDG_RUNTIME_DIR"], "zorvik-%016x" % h)


def user_files(folder):
    """Every entry of user/ with its bytes and modification time (what a start may not touch)."""
    user = os.path.join(folder, "user")
    seen = {}
    for name in sorted(os.listdir(user)):
        path = os.path.join(user, name)
        st = os.lstat(path)
        data = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else b""
        seen[name] = (st.st_mtime_ns, data)
    return seen


def make_link(path):
    os.symlink(path + ".target", path)


def make_fifo(path):
    os.mkfifo(path)


def make_folder(path):
    os.mkdir(path)


def make_theirs(path):
    with open(path, "w") as f:
        f.write("4242\n")
    os.chown(path, 65534, 65534)


UNUSABLE_LOCKS = [
    ("a symbolic link", make_link, False),
    ("a FIFO", make_fifo, False),
    ("a folder", make_folder, False),
    ("another user's file", make_theirs, True),
]


def case_an_unusable_runtime_lock_still_keeps_a_second_start_out(session):
    for what, make, needs_root in UNUSABLE_LOCKS:
        if needs_root and os.geteuid() != 0:
            print("not root: row %r left out" % what)
            continue
        folder = session.demo_folder(records=300)
        lock = lock_base(session, folder) + ".lock"
        make(lock)
        before = open(lock).read() if needs_root else None
        first = session.start(folder)
        first.wait_window()
        # A save of the first one under way: the second must leave its temporary file alone.
        with open(os.path.join(folder, "user", "user.dat.tmp-AbCdEf"), "wb") as f:
            f.write(b"half a save")
        files = user_files(folder)
        second = session.start(folder)
        message = second.wait_message(timeout=60)
        assert message.text == IN_USE % first.pid, (what, message.text)
        message.press()
        assert second.wait_exit() == 0, second.output()
        assert user_files(folder) == files, "%s: the second start changed user/" % what
        if needs_root:
            assert open(lock).read() == before, "%s: our process id was written into it" % what
        assert first.alive() and not first.messages(), what
        first.close()
        assert first.wait_exit() == 0, first.output()


def case_no_lock_at_all_says_so_and_writes_nothing(session):
    folder = session.demo_folder(records=300)
    make_fifo(lock_base(session, folder) + ".lock")
    make_fifo(os.path.join(folder, "user", "zorvik.lock"))
    files = user_files(folder)
    run = session.start(folder)
    message = run.wait_message(timeout=60)
    expected = "无法锁定数据库文件夹，程序不能启动。\n\n%s/user/zorvik.lock：" % folder
    assert message.text.startswith(expected), message.text
    assert message.text != expected  # and the reason
    message.press()
    assert run.wait_exit() == 0, run.output()
    assert user_files(folder) == files, "user/ changed although nothing guarded it"


def memory_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def raise_answered(path, timeout=5.0):
    """Asks the owner at `path` to come to the front as a second start does; its answer."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.connect(path)
        s.sendall(b"raise\n")
        answer = b""
        while not answer.endswith(b"\n") and len(answer) < 64:
            chunk = s.recv(64)
            if not chunk:
                break
            answer += chunk
        return answer
    except OSError:
        return b""
    finally:
        s.close()


def case_the_socket_outlives_floods_and_its_file_coming_off(session):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
    folder = session.demo_folder(records=300)
    first = session.start(folder)
    first.wait_window()
    path = lock_base(session, folder) + ".socket"
    wait_for(lambda: raise_answered(path) == b"raised\n", 30, "the owner to answer")
    memory, fds = memory_kib(first.pid), descriptors(first.pid)

    idle = []
    for _ in range(1100):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect(path)
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            s.close()
            continue
        idle.append(s)
    endless = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    endless.connect(path)
    endless.settimeout(0.2)
    sent = 0
    chunk = b"x" * 65536
    deadline = time.monotonic() + 10
    while sent < 64 * 1024 * 1024 and time.monotonic() < deadline:
        try:
            sent += endless.send(chunk)
        except socket.timeout:
            continue
        except OSError:
            break  # the owner ended the connection
    assert sent < 16 * 1024 * 1024, "the owner took %d bytes of one line" % sent
    assert memory_kib(first.pid) < memory + 32 * 1024, (memory, memory_kib(first.pid))
    assert descriptors(first.pid) < fds + 64, (fds, descriptors(first.pid))
    # The idle ones are closed by the owner in time; a second start meanwhile is answered.
    second = session.start(folder)
    assert second.wait_exit(timeout=30) == 0, second.output()
    assert second.seconds_alive() < 8, "the second start took %.1f s" % second.seconds_alive()
    wait_for(lambda: descriptors(first.pid) < fds + 8, 20, "the idle connections to be closed")
    for s in idle:
        s.close()
    endless.close()

    # A cleaner removes the socket file: the owner listens again.
    os.unlink(path)
    wait_for(lambda: raise_answered(path, 1.0) == b"raised\n", 15, "the socket to come back")
    third = session.start(folder)
    assert third.wait_exit(timeout=30) == 0, third.output()
    assert first.alive() and not first.messages()
    first.close()
    assert first.wait_exit() == 0, first.output()
