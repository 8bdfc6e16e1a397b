#!/usr/bin/env python3
"""examples/dask_sort.py against keysort itself, on real clusters.

    dask_sort_test.py KEYSORT SOURCE_DIR

The program's output must be byte for byte `keysort [--utf8] [--alphabet=A]
-o - INPUT...` of the same inputs. The large case runs on a local cluster of
3 workers of 400 MiB with Dask's own memory thresholds in force; the edge
cases on a scheduler and workers started apart, as on a real cluster.
Skipped (status 77) where Dask is not installed, unless CI is set.
"""
import importlib.util
import os
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

KEYSORT, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
PROGRAM = os.path.join(SOURCE, "examples", "dask_sort.py")
MAKE_TEXT = os.path.join(SOURCE, "tests", "dask", "make_text.py")
PYTHON = sys.executable
QUIET = {"DASK_LOGGING__DISTRIBUTED": "error"}


def environment(path_first=None, **more):
    env = dict(os.environ, **QUIET, **more)
    first = path_first or os.path.dirname(KEYSORT)
    env["PATH"] = first + os.pathsep + os.path.dirname(KEYSORT) + os.pathsep + "/usr/bin:/bin"
    return env


def mode_options(utf8=False, alphabet=None):
    return (["--utf8"] if utf8 else []) + ([f"--alphabet={alphabet}"] if alphabet else [])


def reference(inputs, utf8=False, alphabet=None):
    """The model: keysort sorting the inputs together on one machine."""
    return subprocess.run([KEYSORT, *mode_options(utf8, alphabet), "-o", "-", *inputs],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=True).stdout


def dask_sort(*arguments, env=None, timeout=600):
    return subprocess.run([PYTHON, PROGRAM, *arguments], env=env or environment(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)


def fake_keysort(folder, body):
    """A keysort on the workers' PATH that does BODY, then (if BODY lets it)
    runs the real one."""
    path = os.path.join(folder, "keysort")
    with open(path, "w") as script:
        script.write(f"#!/bin/sh\n{body}\nexec '{KEYSORT}' \"$@\"\n")
    os.chmod(path, 0o755)
    return folder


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

    def assertSorted(self, done, inputs, output, beside=(), **mode):
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(self.read(output), reference(inputs, **mode))
        self.assertLeftNothing(inputs + [output, *beside])

    def assertLeftNothing(self, paths):
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(os.path.basename(p) for p in paths),
                         "nothing is left beside the output")

    def assertFails(self, done, expected):
        """Status 2, and the program's last line says `expected`. Dask's own
        log of a slow close (on a loaded machine) may follow that line."""
        err = done.stderr.decode()
        self.assertEqual(done.returncode, 2, err)
        ours = [line for line in err.splitlines() if line.startswith("dask_sort: ")]
        self.assertTrue(ours and ours[-1].startswith(expected), err)


class AtDasksOwnMemoryThresholds(Folder):
    """200 MB in 64 MiB partitions on 3 workers of 400 MiB each, Dask's
    pause and terminate thresholds in force: keys of few stems, so that
    equal keys (the empty key most of all) stand in every partition."""

    def test_both_modes_sort_as_keysort_does(self):
        for utf8 in (False, True):
            with self.subTest(utf8=utf8):
                text = os.path.join(self.folder, "text")
                subprocess.run([PYTHON, MAKE_TEXT, "200000000", text]
                               + (["--utf8"] if utf8 else []), check=True)
                output = os.path.join(self.folder, "text.sorted")
                done = dask_sort(text, output, "--workers", "3",
                                 "--memory-limit", "400MiB", *mode_options(utf8))
                self.assertSorted(done, [text], output, utf8=utf8)
                os.unlink(output)


class OnAClusterStartedApart(Folder):
    """A scheduler and two workers started as on two other machines."""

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
        # Two loopback addresses stand for two machines: a piece of a run on
        # the other one travels through Dask, as between machines.
        for address in ("127.0.0.2", "127.0.0.3"):
            cls.processes.append(subprocess.Popen(
                [PYTHON, "-m", "distributed.cli.dask_worker", "--host", address,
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

    def sort_texts(self, texts, *options, partition="1K", beside=(), **mode):
        inputs = [self.write(f"in{n}", text) for n, text in enumerate(texts)]
        output = os.path.join(self.folder, "out")
        done = dask_sort(*inputs, output, "--scheduler", self.address,
                         "--partition-size", partition, *mode_options(**mode), *options)
        self.assertSorted(done, inputs, output, beside, **mode)
        for path in inputs + [output]:
            os.unlink(path)

    def test_edge_texts_sort_as_keysort_does(self):
        long_line = b"\xc1" * 5000 + b"=long\n"
        mark = b"\xef\xbb\xbf"
        # Lines of 16 bytes: a partition of 1K starts at line 64, whose text
        # here begins with the bytes of a byte-order mark.
        marked_inside = b"".join(b"b=%013d\n" % n for n in range(64)) + mark + b"a=1\n" * 100
        cases = [
            ("empty", [b""], {}),
            ("one line without a line feed", [b"b=1"], {}),
            ("a mark alone", [mark], {"utf8": True}),
            ("a line longer than a partition",
             [b"c=1\n" * 300 + long_line + b"a=2\n" * 300], {}),
            ("CR LF, a lone CR, a last line of a CR",
             [b"b=1\r\na=2\r\nc\r=3\r\n" * 200 + b"\r"], {}),
            ("a byte-order mark, 8-bit", [mark + b"b=1\na=2\n"], {}),
            ("a byte-order mark, UTF-8", [mark + b"b=1\na=2\n"], {"utf8": True}),
            ("a mark's bytes at a partition's start, 8-bit", [marked_inside], {}),
            ("a mark's bytes at a partition's start, UTF-8", [marked_inside],
             {"utf8": True}),
            ("invalid UTF-8", [b"b\xff=1\n\xd0=2\na=3\n\xe2\x82=4\n" * 100],
             {"utf8": True}),
            ("several inputs, the later ones' marks dropped",
             [b"b=1\na=2\n" * 200, mark + b"a=3\n" + b"b=4\n" * 200, b"", b"a=5"],
             {"utf8": True}),
            ("an empty first input before a marked one", [b"", mark + b"b=1\na=2\n"],
             {"utf8": True}),
            ("the uk alphabet, KOI8-U", ["ґа=1\nга=2\nїа=3\nіа=4\nя=5\n".encode("koi8-u") * 50],
             {"alphabet": "uk"}),
            ("the be alphabet, UTF-8", ["ў=1\nу=2\nя=3\nі=4\n".encode() * 50],
             {"utf8": True, "alphabet": "be"}),
        ]
        for name, texts, mode in cases:
            with self.subTest(name):
                self.sort_texts(texts, **mode)

    def test_a_key_most_lines_share_is_cut_on_both_sides(self):
        # Around one range's share (a quarter of the text in four
        # partitions): a key just under it, at it and well past it.
        for share in (0.20, 0.30, 0.9):
            with self.subTest(share=share):
                lines = [b"k=%05d\n" % n if n % 100 < share * 100 else b"%c=%05d\n" % (97 + n % 7, n)
                         for n in range(4000)]
                self.sort_texts([b"".join(lines)], partition=str(len(lines) * 8 // 4))

    def test_a_partition_just_below_and_above_the_text(self):
        text = b"".join(b"%c=%03d\n" % (122 - n % 26, n) for n in range(200))  # 1200 bytes
        for partition in ("1199", "1200", "1201", "600"):
            with self.subTest(partition=partition):
                self.sort_texts([text], partition=partition)

    def test_an_alphabet_file_is_sent_to_the_workers(self):
        rules = self.write("rules", "keysort-alphabet 1\nafter я: а А\n".encode())
        self.sort_texts(["а=1\nв=2\nб=3\nя=4\n".encode() * 100], utf8=True, alphabet=rules,
                        beside=[rules])
        os.unlink(rules)

    def test_output_parts_are_in_order_and_joined_are_the_output(self):
        mark = b"\xef\xbb\xbf"
        for utf8, text in ((False, b"b=1\nc=2\na=3\n" * 300),
                           (True, mark + "я=1\nб=2\nа=3\n".encode() * 300)):
            with self.subTest(utf8=utf8):
                source = self.write("in", text)
                parts = os.path.join(self.folder, "parts")
                done = dask_sort(source, "--output-parts", parts, "--scheduler",
                                 self.address, "--partition-size", "1K",
                                 *mode_options(utf8))
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                names = sorted(os.listdir(parts))
                self.assertIn("_SUCCESS", names)
                names.remove("_SUCCESS")
                self.assertGreater(len(names), 2, "the text is cut into ranges")
                pieces = [self.read(os.path.join(parts, name)) for name in names]
                self.assertEqual(b"".join(pieces), reference([source], utf8=utf8))
                for name, piece in zip(names, pieces):
                    sorted_piece = subprocess.run(
                        [KEYSORT, *mode_options(utf8), "-o", "-", "-"], input=piece,
                        stdout=subprocess.PIPE, check=True).stdout
                    self.assertEqual(piece, sorted_piece, f"{name} is in order")
                subprocess.run(["rm", "-r", parts, source], check=True)

    def test_progress_and_times_go_to_standard_error(self):
        source = self.write("in", b"b=1\na=2\n" * 500)
        output = os.path.join(self.folder, "out")
        done = dask_sort(source, output, "--scheduler", self.address, "--partition-size",
                         "1K", "--progress", "--times")
        self.assertSorted(done, [source], output)
        said = done.stderr.decode()
        for phase in ("sorting partitions 4/4", "cutting runs 4/4", "merging ranges",
                      "map ", "sample ", "split ", "reduce ", "join "):
            self.assertIn(phase, said)
        self.assertEqual(done.stdout, b"")

    def test_output_parts_onto_a_folder_with_files_is_refused(self):
        source = self.write("in", b"b=1\na=2\n")
        parts = os.path.join(self.folder, "parts")
        os.mkdir(parts)
        self.write("parts/old", b"x")
        done = dask_sort(source, "--output-parts", parts, "--scheduler", self.address)
        self.assertFails(done, f"dask_sort: cannot write output: {parts}: "
                               "the folder is not empty")
        self.assertEqual(os.listdir(parts), ["old"])

    def test_unreadable_input_and_unwritable_output_leave_output_as_it_was(self):
        text = self.write("text", b"b=1\na=2\n")
        output = self.write("out", b"old\n")
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo)
        cases = [
            ([os.path.join(self.folder, "none"), output], "cannot read input: "),
            ([fifo, output], f"cannot read input: {fifo}: not a regular file"),
            ([text, "/proc/out"], "cannot write output: /proc/out: "),
            ([text, fifo], f"cannot write output: {fifo}: not a regular file"),
            ([text, self.folder], f"cannot write output: {self.folder}: "),
        ]
        for paths, expected in cases:
            with self.subTest(paths=paths):
                done = dask_sort(*paths, "--scheduler", self.address, timeout=60)
                self.assertFails(done, "dask_sort: " + expected)
                self.assertEqual(self.read(output), b"old\n")
                self.assertLeftNothing([text, output, fifo])

    def test_the_output_takes_keysorts_permissions(self):
        text = self.write("text", b"b=1\na=2\n")
        os.chmod(text, 0o600)
        output = os.path.join(self.folder, "new")
        self.assertEqual(dask_sort(text, output, "--scheduler", self.address).returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(output).st_mode), 0o600)
        os.chmod(output, 0o4755)
        self.assertEqual(dask_sort(text, output, "--scheduler", self.address).returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(output).st_mode), 0o755,
                         "an old output keeps its bits but its set-id ones")


class WhenTheClusterFails(Folder):
    def check_fails(self, expected, *arguments, env=None):
        text = self.write("text", b"b=1\na=2\n" * 100)
        output = self.write("out", b"old\n")
        done = dask_sort(text, output, *arguments, env=env)
        self.assertFails(done, expected)
        self.assertEqual(self.read(output), b"old\n")
        self.assertLeftNothing([text, output])

    def test_a_scheduler_that_cannot_be_reached(self):
        self.check_fails("dask_sort: cannot reach the scheduler: tcp://127.0.0.1:1: ",
                         "--scheduler", "tcp://127.0.0.1:1")

    def test_keysort_missing_on_the_workers(self):
        env = environment(path_first=self.folder)
        env["PATH"] = self.folder + os.pathsep + "/usr/bin:/bin"
        self.check_fails("dask_sort: a worker failed: keysort is not on this "
                         "worker's PATH", "--workers", "1", env=env)

    def test_a_worker_that_dies(self):
        fake = tempfile.mkdtemp()
        env = environment(path_first=fake_keysort(fake, "kill -9 $PPID"),
                          DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0")
        try:
            self.check_fails("dask_sort: a worker died while sorting",
                             "--workers", "1", env=env)
            text = os.path.join(self.folder, "text")
            parts = os.path.join(self.folder, "parts")
            done = dask_sort(text, "--output-parts", parts, "--workers", "1", env=env)
            self.assertFails(done, "dask_sort: a worker died while sorting")
            self.assertFalse(os.path.exists(os.path.join(parts, "_SUCCESS")))
        finally:
            subprocess.run(["rm", "-r", fake], check=True)

    def test_an_input_changed_while_sorting_is_said(self):
        text = self.write("text", b"b=1\na=2\n" * 1000)
        output = self.write("out", b"old\n")
        fake = tempfile.mkdtemp()
        try:
            env = environment(path_first=fake_keysort(fake, f"echo c=3 >> '{text}'"))
            done = dask_sort(text, output, "--workers", "1", env=env)
        finally:
            subprocess.run(["rm", "-r", fake], check=True)
        self.assertFails(done, f"dask_sort: cannot read input: {text}: "
                               "changed while reading")
        self.assertEqual(self.read(output), b"old\n")

    def test_a_partition_past_a_workers_memory_is_said(self):
        # One long line makes its partition of 1M that long: a worker of 200
        # MiB cannot sort 40 MiB (twice it and 150 MiB), and says which
        # partition; 20 MiB fits (190 MiB) and sorts.
        for line_mib, fails in ((40, True), (20, False)):
            with self.subTest(line_mib=line_mib):
                text = self.write("text", b"b=1\n" + b"a" * (line_mib << 20) + b"=2\n")
                output = os.path.join(self.folder, "out")
                done = dask_sort(text, output, "--workers", "1", "--memory-limit", "200MiB",
                                 "--partition-size", "1M")
                if fails:
                    self.assertFails(done, f"dask_sort: a worker failed: partition 0 of "
                                           f"{text} ({line_mib} MiB) is more than a worker's "
                                           "memory limit (200 MiB) holds")
                    self.assertLeftNothing([text])
                else:
                    self.assertSorted(done, [text], output)
                    os.unlink(output)

    def test_a_signal_mid_run_leaves_nothing_behind(self):
        text = self.write("text", b"b=1\na=2\n" * 1000)
        output = self.write("out", b"old\n")
        fake = tempfile.mkdtemp()
        started = os.path.join(fake, "started")
        try:
            env = environment(path_first=fake_keysort(fake, f"touch '{started}'; sleep 30"))
            for number in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(signal=number):
                    run = subprocess.Popen([PYTHON, PROGRAM, text, output, "--workers", "1"],
                                           env=env, stderr=subprocess.DEVNULL)
                    while not os.path.exists(started) and run.poll() is None:
                        time.sleep(0.05)
                    run.send_signal(number)
                    self.assertEqual(run.wait(timeout=120), -number)
                    self.assertEqual(self.read(output), b"old\n")
                    self.assertLeftNothing([text, output])
                    os.unlink(started)
        finally:
            subprocess.run(["rm", "-r", fake], check=True)


class BadArguments(Folder):
    """Refused at once, before any cluster starts: each in one line and
    status 2, never a hang."""

    def test_counts_and_sizes_out_of_reach(self):
        text = self.write("text", b"b=1\n" * 1024 + b"a")  # 4097 bytes
        cases = [
            (["--workers", "0"], "argument --workers: invalid count: 0"),
            (["--workers", "-1"], "argument --workers: invalid count: -1"),
            (["--memory-limit", "1K"], "dask_sort: --memory-limit 1024 bytes is too small"),
            (["--memory-limit", "100MiB"], "dask_sort: --memory-limit 100 MiB is too small"),
            (["--partition-size", "0"], "argument --partition-size: invalid size: 0"),
            (["--partition-size", "1 parsec"], "argument --partition-size: invalid size"),
            (["--partition-size", "1"], "dask_sort: --partition-size 1 byte makes 4097 "
                                        "partitions, more than 4096"),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                done = dask_sort(text, os.path.join(self.folder, "out"), *options,
                                 timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertIn(expected, done.stderr.decode())
                self.assertLeftNothing([text])

    def test_sizes_read_as_keysort_and_dask_write_them(self):
        spec = importlib.util.spec_from_file_location("dask_sort", PROGRAM)
        program = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(program)
        cases = [("64M", 64 << 20), ("2G", 2 << 30), ("5k", 5 << 10), ("100", 100),
                 ("400MiB", 400 << 20), ("1GB", 10**9), ("2 GiB", 2 << 30), ("1.5 GiB", 3 << 29)]
        for text, size in cases:
            with self.subTest(text=text):
                self.assertEqual(program.parse_size(text), size)

    def test_a_python_without_dask_is_named(self):
        text = self.write("text", b"b=1\n")
        done = subprocess.run([PYTHON, "-S", PROGRAM, text, os.path.join(self.folder, "o")],
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"dask_sort: needs Dask", done.stderr)
        self.assertIn(b"apt-get install python3-dask python3-distributed", done.stderr)


if __name__ == "__main__":
    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        if not os.environ.get("CI"):
            print("skipped: Dask is not installed")
            sys.exit(77)
        raise
    unittest.main(argv=sys.argv[:1], verbosity=2)
