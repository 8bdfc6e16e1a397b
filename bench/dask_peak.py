#!/usr/bin/env python3
"""Runs examples/dask_sort.py on a local cluster, its standard output to
/dev/null, and prints in KiB the largest resident set a worker and the
keysort processes it started held at once, read from /proc every 20 ms
(Dask's own figure counts the worker alone). With PHASES=FILE, appends the
program's --times line to FILE behind LABEL.

    dask_peak.py LABEL COMMAND [ARG...]
"""
import os
import subprocess
import sys
import time


def children():
    """Each process's children, from /proc."""
    tree = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            tree.setdefault(parent, []).append(int(name))
    return tree


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_kib(pid, tree):
    return rss_kib(pid) + sum(tree_kib(child, tree) for child in tree.get(pid, []))


def is_worker(pid):
    """A local cluster's worker: a process Python's multiprocessing spawned."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            words = cmdline.read().split(b"\0")
    except OSError:
        return False
    return any(b"spawn_main" in word for word in words)


def main():
    label, command = sys.argv[1], sys.argv[2:]
    phases = os.environ.get("PHASES")
    run = subprocess.Popen(command + (["--times"] if phases else []),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while run.poll() is None:
        tree = children()
        workers = [pid for pid in tree.get(run.pid, []) if is_worker(pid)]
        peak = max([peak] + [tree_kib(pid, tree) for pid in workers])
        time.sleep(0.02)
    error = run.stderr.read().decode(errors="replace")
    if run.returncode != 0:
        sys.stderr.write(error)
        sys.exit(run.returncode)
    if phases:
        said = [line for line in error.splitlines() if " s (" in line]
        with open(phases, "a") as out:
            out.write(f"{label} {said[-1] if said else 'no phases said'}\n")
    print(peak)


main()
