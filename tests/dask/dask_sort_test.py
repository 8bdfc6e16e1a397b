#!/usr/bin/env python3
"""examples/dask_sort.py against keysort's own order, on real clusters.

    dask_sort_test.py KEYSORT SOURCE_DIR

The program's output must be byte for byte `keysort --keys INPUT |
LC_ALL=C sort | cut -f3-` of the same text. The large case runs on a local
cluster of 3 worker processes, each allowed less memory than the input, in
more than 8 partitions; the small and bad cases on a scheduler and workers
started apart, as on a real cluster. Skipped (status 77) where Dask is not
installed, unless CI is set.
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

KEYSORT, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
PROGRAM = os.path.join(SOURCE, "examples", "dask_sort.py")
MAKE_TEXT = os.path.join(SOURCE, "tests", "dask", "make_text.py")
PYTHON = sys.executable

# Dask pauses a worker past 80 % of its limit and ends it at 95 %; here the
# limit is below what a worker process takes at rest, so that it spills
# every partition to disk: no worker holds the text, and none is stopped.
DASK_SETTINGS = {
    "DASK_DISTRIBUTED__WORKER__MEMORY__PAUSE": "False",
    "DASK_DISTRIBUTED__WORKER__MEMORY__TERMINATE": "False",
    "DASK_LOGGING__DISTRIBUTED": "error",
}


def environment(path_first=None, **more):
    env = dict(os.environ, **DASK_SETTINGS, **more)
    first = path_first or os.path.dirname(KEYSORT)
    env["PATH"] = first + os.pathsep + "/usr/bin:/bin"
    return env


def reference(inputs, utf8):
    """keysort's order by the shell's road: keyed lines, a byte sort."""
    mode = " --utf8" if utf8 else ""
    quoted = " ".join("'%s'" % path for path in inputs)
    pipeline = (f"cat {quoted} | '{KEYSORT}' --keys{mode} - | "
                "LC_ALL=C sort | cut -f3-")
    return subprocess.run(["sh", "-c", pipeline], stdout=subprocess.PIPE,
                          check=True).stdout


def dask_sort(*arguments, env=None):
    return subprocess.run([PYTHON, PROGRAM, *arguments], env=env or environment(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)


class Folder(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as source:
            return source.read()

    def assertSorted(self, done, inputs, output, utf8):
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(self.read(output), reference(inputs, utf8))
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(os.path.basename(p) for p in inputs + [output]),
                         "nothing is left beside the output")


class LargerThanAWorkersMemory(Folder):
    """48 MB in 12 partitions of 4 MiB on 3 workers of 40 MiB each."""

    def test_both_modes_sort_as_keysort_orders(self):
        for utf8 in (False, True):
            with self.subTest(utf8=utf8):
                text = os.path.join(self.folder, "text")
                subprocess.run([PYTHON, MAKE_TEXT, "48000000", text]
                               + (["--utf8"] if utf8 else []), check=True)
                output = os.path.join(self.folder, "text.sorted")
                done = dask_sort(text, output, "--workers", "3",
                                 "--memory-limit", "40M", "--partition-size",
                                 "4M", *(["--utf8"] if utf8 else []))
                self.assertSorted(done, [text], output, utf8)
                os.unlink(output)


class OnAClusterStartedApart(Folder):
    """A scheduler and two workers started as on other machines."""

    @classmethod
    def setUpClass(cls):
        env = environment()
        cls.scheduler_folder = tempfile.TemporaryDirectory()
        cls.scheduler_file = os.path.join(cls.scheduler_folder.name, "scheduler.json")
        cls.processes = [subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", "0", "--dashboard-address", ":0",
             "--scheduler-file", cls.scheduler_file], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        cls.processes.append(subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_worker", "--nworkers", "2",
             "--nthreads", "1", "--scheduler-file", cls.scheduler_file], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        from dask.distributed import Client
        with Client(scheduler_file=cls.scheduler_file, timeout="60s") as client:
            client.wait_for_workers(2, timeout=60)
            cls.address = client.scheduler.address

    @classmethod
    def tearDownClass(cls):
        for process in reversed(cls.processes):
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=60)
        cls.scheduler_folder.cleanup()

    def test_edge_texts_sort_as_keysort_orders(self):
        long_line = b"\xc1" * 5000 + b"=long\n"
        cases = [
            ("empty", [b""], False),
            ("one line without a line feed", [b"b=1"], False),
            ("a line longer than a partition",
             [b"c=1\n" * 300 + long_line + b"a=2\n" * 300], False),
            ("CR LF and lone CR", [b"b=1\r\na=2\r\nc\r=3\r\n" * 200], False),
            ("a byte-order mark, 8-bit", [b"\xef\xbb\xbfb=1\na=2\n"], False),
            ("a byte-order mark, UTF-8", [b"\xef\xbb\xbfb=1\na=2\n"], True),
            ("invalid UTF-8", [b"b\xff=1\n\xd0=2\na=3\n\xe2\x82=4\n" * 100], True),
            ("several inputs, the second's mark kept",
             [b"b=1\na=2\n" * 200, b"\xef\xbb\xbfa=3\n" + b"b=4\n" * 200,
              b"", b"a=5\n"], True),
        ]
        for name, texts, utf8 in cases:
            with self.subTest(name):
                inputs = [self.write(f"in{n}", text) for n, text in enumerate(texts)]
                output = os.path.join(self.folder, "out")
                done = dask_sort(*inputs, output, "--scheduler", self.address,
                                 "--partition-size", "1K",
                                 *(["--utf8"] if utf8 else []))
                self.assertSorted(done, inputs, output, utf8)
                for path in inputs + [output]:
                    os.unlink(path)

    def test_unreadable_input_and_unwritable_folder_leave_output_as_it_was(self):
        text = self.write("text", b"b=1\na=2\n")
        output = self.write("out", b"old\n")
        missing = dask_sort(os.path.join(self.folder, "none"), output,
                            "--scheduler", self.address)
        self.assertEqual(missing.returncode, 2)
        self.assertIn(b"dask_sort: cannot read input: ", missing.stderr)
        nowhere = dask_sort(text, "/proc/out", "--scheduler", self.address)
        self.assertEqual(nowhere.returncode, 2)
        self.assertIn(b"dask_sort: cannot write output: /proc/out: ", nowhere.stderr)
        self.assertEqual(self.read(output), b"old\n")


class WhenTheClusterFails(Folder):
    def check_fails(self, expected, *arguments, env=None):
        text = self.write("text", b"b=1\na=2\n" * 100)
        output = self.write("out", b"old\n")
        done = dask_sort(text, output, *arguments, env=env)
        self.assertEqual(done.returncode, 2, done.stderr.decode())
        last = done.stderr.decode().strip().splitlines()[-1]
        self.assertTrue(last.startswith(expected), last)
        self.assertEqual(self.read(output), b"old\n")
        self.assertEqual(sorted(os.listdir(self.folder)), ["out", "text"])

    def test_a_scheduler_that_cannot_be_reached(self):
        self.check_fails("dask_sort: cannot reach the scheduler: tcp://127.0.0.1:1: ",
                         "--scheduler", "tcp://127.0.0.1:1")

    def test_keysort_missing_on_the_workers(self):
        self.check_fails("dask_sort: a worker failed: keysort is not on this "
                         "worker's PATH", "--workers", "1",
                         env=environment(path_first=self.folder))

    def test_a_worker_that_dies(self):
        fake = tempfile.mkdtemp()
        with open(os.path.join(fake, "keysort"), "w") as script:
            script.write("#!/bin/sh\nkill -9 $PPID\n")
        os.chmod(os.path.join(fake, "keysort"), 0o755)
        env = environment(path_first=fake,
                          DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0")
        try:
            self.check_fails("dask_sort: a worker died while sorting",
                             "--workers", "1", env=env)
        finally:
            os.unlink(os.path.join(fake, "keysort"))
            os.rmdir(fake)


if __name__ == "__main__":
    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        if not os.environ.get("CI"):
            print("skipped: Dask is not installed")
            sys.exit(77)
        raise
    unittest.main(argv=sys.argv[:1], verbosity=2)
