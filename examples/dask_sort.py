#!/usr/bin/env python3
"""Sorts text files in keysort's order on a Dask cluster.

    dask_sort.py INPUT... OUTPUT [--utf8] [--scheduler ADDRESS |
                 --workers N --memory-limit SIZE] [--partition-size SIZE]

The inputs, in argument order, are one text: each is read in partitions of
whole lines, and each partition is keyed on a worker by `keysort --keys`,
so that no machine holds the whole text. The sort column is one unique
string, the key's hex, the partition's number and the line's number within
it, each of fixed width, which Dask's one-column sort orders as
`LC_ALL=C sort` orders keysort's keyed lines; the lines travel as bytes, so
TABs, quotes, "NA", KOI8-R and 0 bytes pass untouched. The workers write the
sorted partitions in order beside OUTPUT, and the client joins them into a
temporary file that one rename puts in place: OUTPUT is whole or as it was.

The result is byte for byte `keysort --keys [--utf8] INPUT | LC_ALL=C sort |
cut -f3-` of the same text: carriage returns dropped, a final line feed
ending each input's last line, a byte-order mark dropped at the start of
the first input only. The inputs and OUTPUT's folder must be on storage
every worker shares; keysort must be on every worker's PATH.

Exit status: 0 when sorted, 2 on any failure, said on standard error.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# Widths of the partition's and the line's numbers in the sort column.
PARTITION_DIGITS = 10
LINE_DIGITS = 10


class Failure(Exception):
    """A failure said on standard error, with status 2."""


def parse_size(text):
    """Bytes of SIZE: digits with an optional K, M or G (powers of 1024)."""
    units = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    number = text.rstrip("KMGkmg")
    unit = text[len(number):].upper()
    if not number.isdigit() or unit not in units or int(number) == 0:
        raise argparse.ArgumentTypeError(f"invalid size: {text}")
    return int(number) * units[unit]


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="dask_sort.py",
        usage="%(prog)s INPUT... OUTPUT [--utf8] [--scheduler ADDRESS | "
              "--workers N --memory-limit SIZE] [--partition-size SIZE]",
        description="Sort text files in keysort's order on a Dask cluster.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="the inputs, as one text, then the output")
    parser.add_argument("--utf8", action="store_true",
                        help="the text is UTF-8, as keysort --utf8 reads it")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the cluster's scheduler, tcp://HOST:PORT")
    parser.add_argument("--workers", type=int, default=2, metavar="N",
                        help="workers of a local cluster (default 2)")
    parser.add_argument("--memory-limit", type=parse_size, default=None,
                        metavar="SIZE", help="each local worker's memory limit")
    parser.add_argument("--partition-size", type=parse_size,
                        default=64 << 20, metavar="SIZE",
                        help="bytes of whole lines a partition reads "
                             "(default 64M)")
    arguments = parser.parse_args(argv)
    if len(arguments.paths) < 2:
        parser.error("needs at least one INPUT and the OUTPUT")
    if arguments.scheduler and arguments.memory_limit:
        parser.error("--memory-limit is for a local cluster, not --scheduler")
    return arguments


def key_partition(block, number, utf8):
    """A partition's lines keyed on a worker: a pandas frame of one column,
    each row the key's hex, the partition's number, the line's number and
    the line, TAB-separated, its bytes taken one a character (Latin-1), so
    that the row orders as its bytes do and is unique before the line.
    Every partition but the first starts with a line feed, so that a
    byte-order mark there is a character of its line, as inside one text;
    its empty first line is dropped."""
    import pandas
    command = ["keysort", "--keys"] + (["--utf8"] if utf8 else []) + ["-"]
    text = block if number == 0 else b"\n" + block
    try:
        done = subprocess.run(command, input=text, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False)
    except FileNotFoundError:
        raise RuntimeError("keysort is not on this worker's PATH") from None
    if done.returncode != 0:
        raise RuntimeError(done.stderr.decode(errors="replace").strip())
    partition = "\t%0*d\t" % (PARTITION_DIGITS, number)
    rows = []
    for keyed in done.stdout.decode("latin-1").split("\n")[:-1]:
        key, line_number, line = keyed.split("\t", 2)
        if number > 0 and line_number == "0000000001":
            continue
        rows.append(key + partition + line_number + "\t" + line)
    return pandas.DataFrame({"order": pandas.Series(rows, dtype=object)})


def write_partition(frame, path):
    """Writes a sorted partition's lines, each with its line feed."""
    with open(path, "wb") as out:
        for row in frame["order"]:
            out.write(row.split("\t", 3)[3].encode("latin-1"))
            out.write(b"\n")
    return path


def start_client(arguments):
    from dask.distributed import Client, LocalCluster
    if arguments.scheduler:
        try:
            return Client(arguments.scheduler, timeout="10s")
        except (OSError, TimeoutError) as error:
            raise Failure(f"cannot reach the scheduler: {arguments.scheduler}: "
                          f"{error}") from None
    cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1,
                           processes=True,
                           memory_limit=arguments.memory_limit or "auto",
                           dashboard_address=None)
    return Client(cluster)


def stop(client):
    """Closes the client, and the local cluster it started, before any
    message: the cluster's own farewells come first."""
    cluster = client.cluster
    client.close()
    if cluster is not None:
        cluster.close()


def sort(arguments, client):
    import dask
    import dask.dataframe
    from dask.bytes import read_bytes
    inputs, output = arguments.paths[:-1], arguments.paths[-1]
    for path in inputs:
        if not os.path.isfile(path):
            raise Failure(f"cannot read input: {path}: not a readable file")
    blocks = []
    for path in inputs:
        # Blocks of whole lines; an empty file has none, and a line longer
        # than a block makes the blocks around it empty.
        _, file_blocks = read_bytes(path, delimiter=b"\n",
                                    blocksize=arguments.partition_size,
                                    sample=False)
        blocks += file_blocks[0]
    folder = os.path.dirname(os.path.abspath(output))
    try:
        parts = tempfile.mkdtemp(prefix=".dask_sort.", dir=folder)
    except OSError as error:
        raise Failure(f"cannot write output: {output}: {error.strerror}") from None
    try:
        keyed = [dask.delayed(key_partition)(block, number, arguments.utf8)
                 for number, block in enumerate(blocks)]
        if not keyed:
            lines = []
        else:
            meta = {"order": object}
            frame = dask.dataframe.from_delayed(keyed, meta=meta)
            ordered = frame.sort_values("order", shuffle="tasks")
            written = [dask.delayed(write_partition)(
                part, os.path.join(parts, "%0*d" % (PARTITION_DIGITS, n)))
                for n, part in enumerate(ordered.to_delayed())]
            lines = dask.compute(*written)
        join(lines, output, folder)
    finally:
        shutil.rmtree(parts, ignore_errors=True)


def join(paths, output, folder):
    """Joins the sorted parts, in order, into OUTPUT by a temporary file
    beside it and one rename."""
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(output)
                                         + ".", dir=folder)
    try:
        os.fchmod(handle, output_mode(output))
        with os.fdopen(handle, "wb") as out:
            for path in paths:
                with open(path, "rb") as part:
                    shutil.copyfileobj(part, out, 1 << 20)
        os.replace(temporary, output)
    except BaseException as error:
        os.unlink(temporary)
        if isinstance(error, OSError):
            raise Failure(f"cannot write output: {output}: "
                          f"{error.strerror}") from None
        raise


def output_mode(output):
    """An existing OUTPUT's permissions, or a new file's under the umask."""
    try:
        return os.stat(output).st_mode & 0o7777
    except FileNotFoundError:
        umask = os.umask(0)
        os.umask(umask)
        return 0o666 & ~umask


def main(argv):
    arguments = parse_arguments(argv)
    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        raise Failure("needs Dask and its distributed scheduler "
                      "(apt-get install python3-dask python3-distributed)")
    client = start_client(arguments)
    try:
        sort(arguments, client)
    finally:
        stop(client)


def describe(error):
    """A failure raised on a worker or by Dask, in one line."""
    if type(error).__name__ == "KilledWorker":
        return ("a worker died while sorting (out of memory, or killed): "
                + str(error).splitlines()[0])
    if isinstance(error, RuntimeError):
        return "a worker failed: " + str(error)
    return f"{type(error).__name__}: {error}"


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Failure as failure:
        print(f"dask_sort: {failure}", file=sys.stderr)
        sys.exit(2)
    except Exception as error:  # a worker's failure, reported on the client
        print(f"dask_sort: {describe(error)}", file=sys.stderr)
        sys.exit(2)
