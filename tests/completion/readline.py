#!/usr/bin/env python3
"""keysort's bash completion as a user meets it: typed into an interactive
bash on a pseudo-terminal, so that readline's own splitting and quoting
apply. Fails, not skips, where CI is set and bash cannot be run so.

    readline.py SOURCE_DIR
"""
import os
import pty
import select
import sys
import tempfile
import time

completions = os.path.join(os.path.abspath(sys.argv[1]), "completions")
work = tempfile.mkdtemp()
open(os.path.join(work, "file.txt"), "w").close()
os.mkdir(os.path.join(work, "folder"))

# What is typed, with a tab for each completion, and the line readline must
# hold after it.
CASES = [
    ("keysort --alph\tu\t", "keysort --alphabet=uk "),
    ("keysort --alphabet u\t", "keysort --alphabet uk "),
    ("keysort --form\tg\t", "keysort --format=github "),
    ("keysort --check=q\t", "keysort --check=quiet "),
    ("keysort --temporary-directory=fo\t", "keysort --temporary-directory=folder/"),
    ("keysort -o fi\t", "keysort -o file.txt "),
    ("keysort --mer\t", "keysort --merge "),
]


def read_until_quiet(fd, seconds=0.5, limit=10.0):
    out = b""
    start = time.time()
    while time.time() - start < limit:
        ready, _, _ = select.select([fd], [], [], seconds)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    return out


def line_after(typed):
    """The line readline holds once `typed` is typed: printed by a
    key binding that shows the line buffer."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.environ["PS1"] = "$ "
        os.environ["INPUTRC"] = "/dev/null"
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    read_until_quiet(fd)
    os.write(fd, ("source %s/keysort.bash\n" % completions).encode())
    # Ctrl-X Ctrl-P prints what the line holds, between marks.
    os.write(fd, b"bind -x '\"\\C-x\\C-p\": printf \"\\n<%s>\\n\" \"$READLINE_LINE\"'\n")
    read_until_quiet(fd)
    # Each tab is typed once readline has answered the one before it.
    for part in typed.split("\t")[:-1]:
        os.write(fd, (part + "\t").encode())
        read_until_quiet(fd, 0.3)
    os.write(fd, b"\x18\x10")
    shown = read_until_quiet(fd).decode("utf-8", "replace")
    os.write(fd, b"\x15exit\n")
    read_until_quiet(fd)
    os.close(fd)
    os.waitpid(pid, 0)
    start = shown.rfind("<")
    end = shown.rfind(">")
    return shown[start + 1:end] if 0 <= start < end else None


failed = False
for typed, expected in CASES:
    got = line_after(typed)
    if got is None:
        message = "bash printed no line for %r" % typed
        if not os.environ.get("CI"):
            print("skipped: " + message)
            sys.exit(77)
        sys.exit("FAILED: " + message)
    if got != expected:
        print("FAILED: %r gave %r, expected %r" % (typed, got, expected))
        failed = True
sys.exit(1 if failed else 0)
