#!/usr/bin/python3
"""Sorts text files in keysort's order on a Dask cluster, as a sample sort.

    dask_sort.py INPUT... OUTPUT [--utf8] [--alphabet=A]
                 [--scheduler ADDRESS | --workers N --memory-limit SIZE]
                 [--partition-size SIZE] [--progress] [--dashboard] [--times]
    dask_sort.py INPUT... --output-parts DIR [same options]

Map: each partition of whole lines is sorted on a worker by keysort into a
run on the worker's own disk. Sample: each run gives the keys of evenly
spaced lines, from which the client picks one splitter key per range.
Split: each worker cuts its runs at the splitters by binary search on keys,
into byte ranges. Reduce: range j of every run, in run order, is merged by
`keysort --merge` (ties to the earlier run, so the sort stays stable).
Join: the merged ranges are written in place into a temporary file beside
OUTPUT, which one rename puts in place; or left as DIR/part-00000... with
DIR/_SUCCESS written last.

The result is byte for byte `keysort [--utf8] [--alphabet=A] -o - INPUT...`.
The inputs and OUTPUT's folder (or DIR) must be on storage every worker
shares, and keysort on every worker's PATH. Dask serves Debian's Python,
/usr/bin/python3; from another Python, run it in a venv made with
--system-site-packages. Exit status: 0 when sorted, 2 on any failure, said
on standard error in one line. See examples/dask.md.
"""
import argparse
import bisect
import contextlib
import mmap
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time
import uuid

MARK = b"\xef\xbb\xbf"
DEBIAN_PYTHON = "/usr/bin/python3"
MiB = 1 << 20
# What a worker needs beside twice its partition: the worker process at rest
# (about 90 MiB) and keysort's own tables.
WORKER_BASE = 150 * MiB
# Sampled lines a run gives, at most: enough that a range's bytes stay
# within a few per cent of their share.
SAMPLES_PER_RUN = 4096
PIPE_BLOCK = MiB
# Each range merges a piece of every run, a file each: runs x ranges files.
MAX_PARTITIONS = 4096


class Failure(Exception):
    """A failure said on standard error, with status 2."""


# ---------------------------------------------------------------- sizes

def parse_size(text):
    """Bytes of SIZE: keysort's form (digits, then K, M or G as powers of
    1024) or Dask's ("400MiB", "1GB", "2 GiB")."""
    own = re.fullmatch(r"([0-9]+)([KMGkmg]?)", text)
    if own:
        number = int(own.group(1)) << {"": 0, "k": 10, "m": 20, "g": 30}[
            own.group(2).lower()]
    else:
        try:
            from dask.utils import parse_bytes
            number = parse_bytes(text)
        except (ImportError, ValueError):
            number = 0
    if number <= 0:
        raise argparse.ArgumentTypeError(f"invalid size: {text}")
    return int(number)


def positive(text):
    if not re.fullmatch(r"[0-9]+", text) or int(text) == 0:
        raise argparse.ArgumentTypeError(f"invalid count: {text}: "
                                         "takes a number of 1 or more")
    return int(text)


def mebibytes(size):
    if size >= MiB:
        return f"{size / MiB:.0f} MiB"
    return "1 byte" if size == 1 else f"{size} bytes"


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="dask_sort.py",
        usage="%(prog)s INPUT... (OUTPUT | --output-parts DIR) [--utf8] "
              "[--alphabet=A] [--scheduler ADDRESS | --workers N "
              "--memory-limit SIZE] [--partition-size SIZE]",
        description="Sort text files in keysort's order on a Dask cluster.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="the inputs, as one text, then the output")
    parser.add_argument("--output-parts", metavar="DIR",
                        help="leave the result as DIR/part-00000..., "
                             "DIR/_SUCCESS last; every PATH is an input")
    parser.add_argument("--utf8", action="store_true",
                        help="the text is UTF-8, as keysort --utf8 reads it")
    parser.add_argument("--alphabet", metavar="A",
                        help="keysort's --alphabet: a built-in name, or a "
                             "rules file (a path with a /) sent to the workers")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the cluster's scheduler, tcp://HOST:PORT")
    parser.add_argument("--workers", type=positive, default=2, metavar="N",
                        help="workers of a local cluster (default 2)")
    parser.add_argument("--memory-limit", type=parse_size, default=None,
                        metavar="SIZE", help="each local worker's memory limit")
    parser.add_argument("--partition-size", type=parse_size,
                        default=64 * MiB, metavar="SIZE",
                        help="bytes of whole lines a worker sorts at once "
                             "(default 64M)")
    parser.add_argument("--progress", action="store_true",
                        help="show each phase's progress on standard error")
    parser.add_argument("--dashboard", action="store_true",
                        help="serve a local cluster's dashboard, its address "
                             "on standard error")
    parser.add_argument("--times", action="store_true",
                        help="say each phase's seconds on standard error")
    arguments = parser.parse_args(argv)
    if arguments.output_parts is None:
        if len(arguments.paths) < 2:
            parser.error("needs at least one INPUT and the OUTPUT")
        arguments.inputs, arguments.output = arguments.paths[:-1], arguments.paths[-1]
    else:
        arguments.inputs, arguments.output = arguments.paths, None
    if arguments.scheduler and arguments.memory_limit:
        parser.error("--memory-limit is for a local cluster, not --scheduler")
    return arguments


# ---------------------------------------------------------------- on a worker

class Settings:
    """What every keysort a task starts is given: the mode, the alphabet (a
    built-in name, or a rules file's text), the job's name."""

    def __init__(self, utf8, alphabet, alphabet_text, job):
        self.utf8, self.alphabet, self.alphabet_text = utf8, alphabet, alphabet_text
        self.job = job

    def options(self, folder):
        options = ["--utf8"] if self.utf8 else []
        if self.alphabet_text is not None:
            path = os.path.join(folder, self.job + ".alphabet")
            if not os.path.exists(path):
                fresh = f"{path}.{uuid.uuid4().hex}"
                with open(fresh, "wb") as out:
                    out.write(self.alphabet_text)
                os.replace(fresh, path)
            options.append("--alphabet=" + path)
        elif self.alphabet:
            options.append("--alphabet=" + self.alphabet)
        return options


def worker_folder():
    from distributed import get_worker
    return get_worker().local_directory


def start_keysort(arguments, **streams):
    try:
        return subprocess.Popen(["keysort", *arguments], stderr=subprocess.PIPE,
                                **streams)
    except FileNotFoundError:
        raise RuntimeError("keysort is not on this worker's PATH") from None


def finish_keysort(process):
    message = process.stderr.read().decode(errors="replace").strip()
    if process.wait() != 0:
        raise RuntimeError(message.splitlines()[-1] if message else
                           f"keysort ended with status {process.returncode}")


def line_start(path_file, at):
    """The first line start at or after byte AT of an open file: a partition
    starts there, as dask.bytes.read_bytes cuts blocks of whole lines."""
    size = os.fstat(path_file.fileno()).st_size
    if at == 0 or at >= size:
        return min(at, size)
    path_file.seek(at - 1)
    skipped = at - 1
    while True:
        block = path_file.read(64 << 10)
        if not block:
            return skipped
        found = block.find(b"\n")
        if found >= 0:
            return skipped + found + 1
        skipped += len(block)


class Partition:
    """Bytes [OFFSET, OFFSET + LENGTH) of input INPUT, widened to whole lines;
    SKIP bytes of a byte-order mark at the input's start set aside."""

    def __init__(self, number, path, offset, length, skip):
        self.number, self.path, self.offset, self.length = number, path, offset, length
        self.skip = skip


def check_fits(size, times, what):
    """A worker sorts a partition in keysort, which takes about twice its
    bytes, and merges a range it holds once; more than its limit is said."""
    from distributed import get_worker
    limit = get_worker().memory_manager.memory_limit
    if limit and times * size + WORKER_BASE > limit:
        raise RuntimeError(
            f"{what} ({mebibytes(size)}) is more than a worker's memory limit "
            f"({mebibytes(limit)}) holds: it needs {times} times its size and "
            f"{mebibytes(WORKER_BASE)}; lower --partition-size")


def sort_partition(settings, partition):
    """Map: sorts a partition into a run on this worker's disk, streaming it
    from the input into keysort, and samples the run's keys."""
    from distributed import get_worker
    folder = worker_folder()
    run = os.path.join(folder, f"{settings.job}.run{partition.number}")
    with open(partition.path, "rb") as source:
        start = max(line_start(source, partition.offset), partition.skip)
        end = line_start(source, partition.offset + partition.length)
        check_fits(end - start, 2, f"partition {partition.number} of "
                                   f"{partition.path}")
        # Past an input's start a byte-order mark is a line's text, as it is
        # inside one text: a line feed before it keeps keysort from taking it
        # for the text's mark, and is the run's first line.
        source.seek(start)
        first = source.read(min(len(MARK), end - start))
        lead = b"\n" if settings.utf8 and start > 0 and first == MARK else b""
        threads = get_worker().state.nthreads
        sort = start_keysort(settings.options(folder)
                             + [f"--parallel={threads}", "-o", run, "-"],
                             stdin=subprocess.PIPE)
        try:
            sort.stdin.write(lead + first)
            left = end - start - len(first)
            while left > 0:
                block = source.read(min(PIPE_BLOCK, left))
                if not block:
                    raise RuntimeError(f"cannot read input: {partition.path}: "
                                       "changed while reading")
                sort.stdin.write(block)
                left -= len(block)
        except BrokenPipeError:
            pass
        finally:
            sort.stdin.close()
            finish_keysort(sort)
    size = os.path.getsize(run)
    begin = len(lead)
    return {"worker": get_worker().address, "path": run, "begin": begin,
            "size": size, "number": partition.number,
            "samples": sample_run(settings, run, begin, size)}


def keys_of(settings, lines):
    """The keys of LINES (each without its line feed), as `keysort --keys`
    gives them in hex: their order is keysort's."""
    if not lines:
        return []
    keys = start_keysort(settings.options(worker_folder()) + ["--keys", "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    # A first empty line, so that no line is taken for a byte-order mark.
    out, error = keys.communicate(b"\n" + b"\n".join(lines) + b"\n")
    if keys.returncode != 0:
        message = error.decode(errors="replace").strip()
        raise RuntimeError(message.splitlines()[-1] if message else "keysort failed")
    keyed = out.split(b"\n")[1:-1]
    return [row[:row.index(b"\t")].decode("ascii") for row in keyed]


def line_at(data, start):
    end = data.find(b"\n", start)
    return data[start:end]


def sample_run(settings, run, begin, size):
    """Keys of evenly spaced lines of a run, with the bytes each stands for:
    a list of (line start, key, weight)."""
    if size <= begin:
        return []
    with open(run, "rb") as source, mmap.mmap(source.fileno(), 0,
                                              access=mmap.ACCESS_READ) as data:
        count = min(SAMPLES_PER_RUN, max(1, (size - begin) // 64))
        starts = sorted({line_start_in(data, begin, begin + (size - begin) * i // count)
                         for i in range(count)})
        keys = keys_of(settings, [line_at(data, s) for s in starts])
    weight = (size - begin) / len(starts)
    return [(s, k, weight) for s, k in zip(starts, keys)]


def line_start_in(data, begin, at):
    """The start of the line holding byte AT of a run's data, BEGIN or past."""
    found = data.rfind(b"\n", begin, at)
    return found + 1 if found >= 0 else begin


def cut_run(settings, run, targets):
    """Split: cuts a run into a file for each range, so that keysort reads
    a range as a file, and returns the cuts' byte offsets. The run goes."""
    check_here(run)
    cuts = find_cuts(settings, run, targets)
    bounds = [run["begin"], *cuts, run["size"]]
    with open(run["path"], "rb") as source:
        for r, (start, end) in enumerate(zip(bounds, bounds[1:])):
            if end > start:
                with open(range_path(run, r), "wb") as out:
                    feed(out.fileno(), (source.fileno(), start, end))
    os.unlink(run["path"])
    return cuts


def range_path(run, r):
    return f"{run['path']}.{r}"


def find_cuts(settings, run, targets):
    """The byte offsets of a run at which each target is met, by a binary
    search on keys run for every target at once. A target (key, strict) is
    met at the first line whose key is at least KEY, or more than KEY when
    STRICT; so a key's lines all fall on one side of a cut."""
    begin, size, sampled = run["begin"], run["size"], run["samples"]
    if size <= begin:
        return [begin] * len(targets)
    sample_keys = [key for _, key, _ in sampled]
    with open(run["path"], "rb") as source, \
            mmap.mmap(source.fileno(), 0, access=mmap.ACCESS_READ) as data:
        # The search for a target lies between the sampled lines around it:
        # past the last that misses it, up to the first that meets it.
        low, high = [], []
        for key, strict in targets:
            at = (bisect.bisect_right if strict else bisect.bisect_left)(sample_keys, key)
            low.append(data.find(b"\n", sampled[at - 1][0]) + 1 if at > 0 else begin)
            high.append(sampled[at][0] if at < len(sampled) else size)
        while True:
            active = [i for i in range(len(targets)) if low[i] < high[i]]
            if not active:
                return low
            probes = [line_start_in(data, low[i], (low[i] + high[i]) // 2)
                      for i in active]
            keys = keys_of(settings, [line_at(data, p) for p in probes])
            for i, probe, key in zip(active, probes, keys):
                target, strict = targets[i]
                if key > target or (key == target and not strict):
                    high[i] = probe
                else:
                    low[i] = data.find(b"\n", probe) + 1


def check_here(run):
    """A run lives on the disk of the worker that sorted it."""
    from distributed import get_worker
    if get_worker().address != run["worker"]:
        raise RuntimeError("the worker that sorted partition "
                           f"{run['number']} left the cluster")


def read_range(run, r):
    """The bytes of a run's range, on the worker that holds the run, for a
    worker on another machine."""
    check_here(run)
    with open(range_path(run, r), "rb") as source:
        return source.read()


def merge_range(settings, target, offset, mode, length, number, *pieces):
    """Reduce: the pieces of one range, each sorted and in run order (a range
    file of a run on this machine, or the bytes of one on another), merged
    into bytes [OFFSET, OFFSET + LENGTH) of TARGET; a part file of its own,
    made with MODE, when OFFSET is None."""
    check_fits(sum(len(p) for p in pieces if isinstance(p, bytes)), 1, f"range {number}")
    folder, received, paths = worker_folder(), [], []
    try:
        for piece in pieces:
            if isinstance(piece, bytes):
                received.append(os.path.join(folder, f"{settings.job}.{uuid.uuid4().hex}"))
                with open(received[-1], "wb") as file:
                    file.write(piece)
                piece = received[-1]
            paths.append(piece)
        flags = os.O_WRONLY | (os.O_CREAT | os.O_EXCL if offset is None else 0)
        out = os.open(target, flags, 0o600)
        try:
            os.lseek(out, offset or 0, os.SEEK_SET)
            merge_files(settings, paths, out)
            written = os.lseek(out, 0, os.SEEK_CUR) - (offset or 0)
            if mode is not None:
                os.fchmod(out, mode)
        finally:
            os.close(out)
    finally:
        for name in received:
            os.unlink(name)
    if written != length:
        raise RuntimeError(f"range {number} gave {written} bytes, not {length}")
    return written


def merge_files(settings, paths, out):
    """Writes the merge of the range files PATHS at OUT's place: keysort
    --merge writes there itself; one file is copied as it is."""
    if len(paths) == 1:
        with open(paths[0], "rb") as source:
            feed(out, (source.fileno(), 0, os.fstat(source.fileno()).st_size))
    elif settings.utf8 and any(head(path) == MARK for path in paths):
        sort_behind_a_line_feed(settings, paths, out)
    elif paths:
        merge = start_keysort(settings.options(worker_folder())
                              + ["--merge", "-o", "-", *paths], stdout=out)
        finish_keysort(merge)


def feed(out, piece):
    """Writes a piece at OUT's place: bytes, or a byte range (file
    descriptor, start, end) copied by the kernel."""
    if isinstance(piece, bytes):
        view = memoryview(piece)
        while view:
            view = view[os.write(out, view):]
        return
    source, start, end = piece
    while start < end:
        copied = os.sendfile(out, source, start, end - start)
        if copied == 0:
            raise RuntimeError("a run came out short")
        start += copied


def head(path):
    with open(path, "rb") as source:
        return source.read(len(MARK))


def sort_behind_a_line_feed(settings, paths, out):
    """keysort --merge takes a byte-order mark at an input's start for the
    text's: a stable sort of the pieces in order, behind a line feed, is the
    same merge with every line's bytes as they are."""
    import threading
    sort = start_keysort(settings.options(worker_folder()) + ["-o", "-", "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def feed_all():
        with contextlib.suppress(OSError, RuntimeError), sort.stdin:
            sort.stdin.write(b"\n")
            sort.stdin.flush()
            for path in paths:
                with open(path, "rb") as source:
                    feed(sort.stdin.fileno(), (source.fileno(), 0, os.fstat(source.fileno()).st_size))
    threading.Thread(target=feed_all, daemon=True).start()
    lead = 1
    while True:
        block = sort.stdout.read(PIPE_BLOCK)
        if not block:
            break
        block, lead = block[lead:], 0
        feed(out, block)
    finish_keysort(sort)


def remove_runs(job):
    """Removes a job's runs and alphabet from this worker's disk."""
    folder = worker_folder()
    for name in os.listdir(folder):
        if name.startswith(job + "."):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join(folder, name))


# ---------------------------------------------------------------- on the client

class Inputs:
    """The inputs as measured: each one's identity, checked again before the
    output is put in place, and the byte-order mark set aside at its start
    (with --utf8 the first input's leads the output; the others' go, as
    keysort -o joins them)."""

    def __init__(self, paths, utf8):
        self.paths, self.stats, self.marks = paths, [], []
        for path in paths:
            try:
                if not stat.S_ISREG(os.stat(path).st_mode):
                    raise OSError(0, "not a regular file")
                with open(path, "rb") as source:
                    info = os.fstat(source.fileno())
                    start = source.read(len(MARK))
            except OSError as error:
                raise Failure(f"cannot read input: {path}: {error.strerror}") from None
            self.stats.append(info)
            self.marks.append(len(MARK) if utf8 and start == MARK else 0)

    def check_unchanged(self):
        for path, before in zip(self.paths, self.stats):
            try:
                now = identity(os.stat(path))
            except OSError:
                now = None
            if now != identity(before):
                raise Failure(f"cannot read input: {path}: changed while reading")

    def partitions(self, size):
        parts = []
        for path, info, mark in zip(self.paths, self.stats, self.marks):
            for offset in range(0, info.st_size, size):
                parts.append(Partition(len(parts), path, offset, size,
                                       mark if offset == 0 else 0))
        return parts

    def new_file_mode(self):
        """A new output's permissions, as keysort -o gives them: the first
        input's, under the umask."""
        umask = os.umask(0)
        os.umask(umask)
        return self.stats[0].st_mode & 0o666 & ~umask


def identity(info):
    return (info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino, info.st_dev)


def pick_targets(runs, ranges):
    """Splitters from every run's samples, weighted by the bytes they stand
    for: RANGES - 1 keys at even shares. A key picked twice holds more than
    a range's share: its lines become ranges of their own, cut on both sides,
    which need no merge (equal keys keep run order) and so no one worker
    holds them all."""
    samples = sorted((key, weight) for run in runs for _, key, weight in run["samples"])
    total = sum(weight for _, weight in samples)
    picked, share, passed_weight, k = [], total / ranges, 0.0, 1
    for key, weight in samples:
        passed_weight += weight
        while k < ranges and passed_weight >= k * share:
            picked.append(key)
            k += 1
    targets = []
    for key in sorted(set(picked)):
        targets.append((key, False))
        if picked.count(key) > 1:
            targets.append((key, True))
    return targets


def plan_ranges(runs, targets, cuts, partition_size):
    """The reduce tasks: for each range, its pieces (run, range, start, end)
    in run order. A range of one key is cut by runs into tasks of about a
    partition, in order."""
    tasks = []
    for r in range(len(targets) + 1):
        pieces = []
        for run, run_cuts in zip(runs, cuts):
            start = run_cuts[r - 1] if r > 0 else run["begin"]
            end = run_cuts[r] if r < len(targets) else run["size"]
            if end > start:
                pieces.append((run, r, start, end))
        one_key = 0 < r < len(targets) and targets[r - 1][0] == targets[r][0]
        if not one_key:
            tasks.append(pieces)
            continue
        group, size = [], 0
        for piece in pieces:
            if group and size + piece[3] - piece[2] > partition_size:
                tasks.append(group)
                group, size = [], 0
            group.append(piece)
            size += piece[3] - piece[2]
        tasks.append(group)
    return [task for task in tasks if task]


class Output:
    """Where the ranges land: bytes of one temporary file beside OUTPUT, put in
    place by one rename; or part files in DIR, with _SUCCESS last."""

    def __init__(self, arguments, inputs):
        self.path, self.parts = arguments.output, arguments.output_parts
        self.made_folder, self.written, self.temporary = False, [], None
        self.mark = MARK if inputs.marks and inputs.marks[0] else b""
        self.mode = inputs.new_file_mode()
        try:
            if self.parts is not None:
                self.open_parts()
            else:
                self.open_temporary()
        except OSError as error:
            raise Failure(f"cannot write output: {self.path or self.parts}: "
                          f"{error.strerror}") from None

    def open_parts(self):
        if not os.path.isdir(self.parts):
            os.mkdir(self.parts)
            self.made_folder = True
        elif os.listdir(self.parts):
            raise OSError(0, "the folder is not empty")

    def open_temporary(self):
        # A link is followed, as keysort -o follows it; a device or FIFO is
        # never replaced by a file.
        self.target = os.path.realpath(self.path)
        try:
            old = os.stat(self.target)
            if not stat.S_ISREG(old.st_mode):
                raise OSError(0, "not a regular file (write to a file, or "
                                 "use --output-parts)")
            self.mode = old.st_mode & 0o777
        except FileNotFoundError:
            pass
        handle, self.temporary = tempfile.mkstemp(
            prefix="." + os.path.basename(self.target) + ".",
            dir=os.path.dirname(self.target))
        with os.fdopen(handle, "wb") as out:
            out.write(self.mark)

    def places(self, sizes):
        """Each range's (target, offset, mode): an offset into the temporary
        file, or a part file of its own (offset None: made by the worker)."""
        if self.parts is None:
            offsets, at = [], len(self.mark)
            for size in sizes:
                offsets.append((self.temporary, at, None))
                at += size
            return offsets
        self.written = [os.path.join(self.parts, "part-%05d" % n)
                        for n in range(max(1, len(sizes)))]
        places = [(name, None, self.mode) for name in self.written]
        if self.mark:
            with open(self.written[0], "xb") as first:
                first.write(self.mark)
            places[0] = (self.written[0], len(self.mark), self.mode)
        return places[:len(sizes)]

    def finish(self, inputs, total):
        inputs.check_unchanged()
        try:
            if self.parts is not None:
                self.finish_parts()
            else:
                self.finish_file(total)
        except OSError as error:
            raise Failure(f"cannot write output: {self.path or self.parts}: "
                          f"{error.strerror}") from None

    def finish_parts(self):
        first = self.written[0]
        if not os.path.exists(first):  # an empty text is one empty part
            with open(first, "xb"):
                pass
        os.chmod(first, self.mode)
        with open(os.path.join(self.parts, "_SUCCESS"), "xb"):
            pass

    def finish_file(self, total):
        if os.path.getsize(self.temporary) != len(self.mark) + total:
            raise OSError(0, "the ranges came out short")
        os.chmod(self.temporary, self.mode)
        os.replace(self.temporary, self.target)
        self.temporary = None
        folder = os.open(os.path.dirname(self.target), os.O_RDONLY)
        try:
            os.fsync(folder)  # the rename, as keysort makes it lasting
        finally:
            os.close(folder)

    def abandon(self):
        """Leaves OUTPUT as it was, and nothing of this run in DIR."""
        if self.temporary:
            with contextlib.suppress(OSError):
                os.unlink(self.temporary)
        for name in self.written:
            with contextlib.suppress(OSError):
                os.unlink(name)
        if self.made_folder:
            with contextlib.suppress(OSError):
                os.rmdir(self.parts)


class Phases:
    """Each phase's seconds, said at the end with --times; progress with
    --progress."""

    def __init__(self, arguments):
        self.show, self.progress = arguments.times, arguments.progress
        self.last, self.spent = time.monotonic(), []

    def end(self, name):
        now = time.monotonic()
        self.spent.append((name, now - self.last))
        self.last = now

    def count(self, name, done, total):
        if self.progress:
            print(f"\rdask_sort: {name} {done}/{total}", end="\n" if done == total else "",
                  file=sys.stderr, flush=True)

    def wait(self, client, name, futures, holders=()):
        """The results of FUTURES, in order, once all are done."""
        done = 0
        for _ in settled(client, set(futures), holders):
            done += 1
            self.count(name, done, len(futures))
        return [future.result() for future in futures]

    def say(self):
        if self.show:
            total = sum(s for _, s in self.spent) or 1
            print("dask_sort: " + ", ".join(f"{name} {s:.2f} s ({100 * s / total:.0f} %)"
                                            for name, s in self.spent),
                  file=sys.stderr)


def settled(client, pending, holders):
    """Yields each future of PENDING (a set, which may grow) as it ends; the
    first failure is raised at once. The tasks bound to a run's worker
    (HOLDERS, the addresses) would wait for ever for one that left, so that
    is said instead."""
    from distributed import wait
    while pending:
        try:
            done, _ = wait(list(pending), timeout=1, return_when="FIRST_COMPLETED")
        except TimeoutError:
            gone = set(holders) - set(client.scheduler_info()["workers"])
            if gone:
                raise Failure(f"a worker died while sorting: {sorted(gone)[0]} left "
                              "the cluster, and the runs on its disk with it") from None
            continue
        for future in done:
            pending.discard(future)
            if future.status != "finished":
                future.result()
            yield future


def start_client(arguments, inputs):
    from dask.distributed import Client, LocalCluster
    if arguments.scheduler:
        try:
            return Client(arguments.scheduler, timeout="10s")
        except (OSError, TimeoutError) as error:
            raise Failure(f"cannot reach the scheduler: {arguments.scheduler}: "
                          f"{error}") from None
    largest = max([info.st_size for info in inputs.stats] + [0])
    needed = 2 * min(arguments.partition_size, largest) + WORKER_BASE
    if arguments.memory_limit and arguments.memory_limit < needed:
        raise Failure(f"--memory-limit {mebibytes(arguments.memory_limit)} is too "
                      f"small: a worker sorting partitions of "
                      f"{mebibytes(min(arguments.partition_size, largest))} needs "
                      f"{mebibytes(needed)}; raise it or lower --partition-size")
    cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1,
                           processes=True,
                           memory_limit=arguments.memory_limit or "auto",
                           dashboard_address=":0" if arguments.dashboard else None)
    if arguments.dashboard:
        print(f"dask_sort: dashboard at {cluster.dashboard_link}", file=sys.stderr)
    return Client(cluster)


def stop(client):
    """Closes the client, and the local cluster it started, before any
    message: the cluster's own farewells come first."""
    cluster = client.cluster
    client.close()
    if cluster is not None:
        cluster.close()


def alphabet_text(alphabet):
    """A rules file's text, sent to the workers; a built-in name as it is."""
    if alphabet is None or "/" not in alphabet:
        return None
    try:
        with open(alphabet, "rb") as rules:
            return rules.read(MiB + 1)
    except OSError as error:
        raise Failure(f"cannot read alphabet: {alphabet}: {error.strerror}") from None


def sort(arguments, inputs, partitions, client, phases):
    settings = Settings(arguments.utf8, arguments.alphabet,
                        alphabet_text(arguments.alphabet),
                        ".dask_sort." + uuid.uuid4().hex)
    output = Output(arguments, inputs)
    try:
        runs = phases.wait(client, "sorting partitions", [
            client.submit(sort_partition, settings, part, pure=False)
            for part in partitions])
        phases.end("map")
        ranges = max(1, len(runs))
        targets = pick_targets(runs, ranges)
        phases.end("sample")
        # A run is read where it lies: a task bound to its worker, never
        # stolen by another.
        holders = {run["worker"] for run in runs}
        cuts = phases.wait(client, "cutting runs", [
            client.submit(cut_run, settings, run, targets, pure=False,
                          workers=[run["worker"]], allow_other_workers=False)
            for run in runs], holders)
        phases.end("split")
        tasks = plan_ranges(runs, targets, cuts, arguments.partition_size)
        sizes = [sum(end - start for _, _, start, end in task) for task in tasks]
        reduce(client, settings, tasks, sizes, output.places(sizes), phases, holders)
        phases.end("reduce")
        output.finish(inputs, sum(sizes))
        phases.end("join")
    except BaseException:
        output.abandon()
        raise
    finally:
        with contextlib.suppress(Exception):
            client.run(remove_runs, settings.job)


def reduce(client, settings, tasks, sizes, places, phases, holders):
    """Merges the ranges a few at a time, as many as the cluster has threads,
    each on the worker with the fewest ranges at hand. keysort reads the
    range files of the runs on the same machine where they lie; only those
    of another machine's runs travel through Dask, read when their range is
    merged."""
    check_ranges_fit(client, sizes)
    threads = client.nthreads()
    at_hand = {worker: 0 for worker in threads}
    pending, merging = set(), {}

    def start(n):
        worker = min(at_hand, key=lambda w: at_hand[w] / threads[w])
        at_hand[worker] += 1
        pieces = [range_path(run, r) if host(run["worker"]) == host(worker) else
                  client.submit(read_range, run, r, pure=False,
                                workers=[run["worker"]], allow_other_workers=False)
                  for run, r, _, _ in tasks[n]]
        target, offset, mode = places[n]
        future = client.submit(merge_range, settings, target, offset, mode, sizes[n], n,
                               *pieces, pure=False, workers=[worker],
                               allow_other_workers=False)
        merging[future] = worker
        pending.add(future)

    width = max(1, sum(threads.values()))
    started = min(width, len(tasks))
    for n in range(started):
        start(n)
    for done, future in enumerate(settled(client, pending, set(holders) | set(threads)), 1):
        phases.count("merging ranges", done, len(tasks))
        at_hand[merging.pop(future)] -= 1
        if started < len(tasks):
            start(started)
            started += 1


def host(address):
    """The machine of a worker's address (tcp://HOST:PORT)."""
    return address.rsplit(":", 1)[0]


def check_ranges_fit(client, sizes):
    """A range a worker cannot hold is said before its pieces move: one key
    is cut by runs, so only a sample gone wrong makes one."""
    limits = [w.get("memory_limit") for w in client.scheduler_info()["workers"].values()]
    limit = min((l for l in limits if l), default=0)
    for number, size in enumerate(sizes):
        if limit and size + WORKER_BASE > limit:
            raise Failure(f"range {number} holds {mebibytes(size)}, more than a "
                          f"worker's memory limit ({mebibytes(limit)}) takes; "
                          "lower --partition-size")


def main(argv):
    arguments = parse_arguments(argv)
    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        install = "apt-get install python3-dask python3-distributed"
        if sys.executable == DEBIAN_PYTHON:
            raise Failure(f"needs Dask and its distributed scheduler: {install}")
        raise Failure(f"needs Dask, which {sys.executable} lacks: run it with "
                      f"Debian's {DEBIAN_PYTHON} ({install}), or from a venv "
                      "made with --system-site-packages")
    inputs = Inputs(arguments.inputs, arguments.utf8)
    partitions = inputs.partitions(arguments.partition_size)
    if len(partitions) > MAX_PARTITIONS:
        raise Failure(f"--partition-size {mebibytes(arguments.partition_size)} makes "
                      f"{len(partitions)} partitions, more than {MAX_PARTITIONS} (each "
                      "range merges a piece of every one): raise it")
    phases = Phases(arguments)
    client = start_client(arguments, inputs)
    phases.end("start")
    try:
        sort(arguments, inputs, partitions, client, phases)
    finally:
        stop(client)
        phases.end("stop")
    phases.say()


def describe(error):
    """A failure raised on a worker or by Dask, in one line."""
    if type(error).__name__ == "KilledWorker":
        return ("a worker died while sorting (out of memory, or killed): "
                + str(error).splitlines()[0])
    if isinstance(error, RuntimeError):
        return "a worker failed: " + str(error)
    return f"{type(error).__name__}: {error}"


class Interrupted(BaseException):
    """SIGINT or SIGTERM: cleaned up, then ended by the same signal."""


def on_signal(number, _frame):
    for caught in (signal.SIGINT, signal.SIGTERM):
        signal.signal(caught, signal.SIG_IGN)  # one clean-up, not two
    raise Interrupted(number)


if __name__ == "__main__":
    for caught in (signal.SIGINT, signal.SIGTERM):
        signal.signal(caught, on_signal)
    try:
        main(sys.argv[1:])
    except Failure as failure:
        print(f"dask_sort: {failure}", file=sys.stderr)
        sys.exit(2)
    except Interrupted as interrupted:
        number = interrupted.args[0]
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)
    except Exception as error:  # a worker's failure, reported on the client
        print(f"dask_sort: {describe(error)}", file=sys.stderr)
        sys.exit(2)
