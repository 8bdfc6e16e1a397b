#!/usr/bin/env python3
"""Reads what bench/run measured and prints the table and the verdicts.

    verdicts.py WORK ROUNDS UTF8_LOCALE SMOKE [MARKDOWN]

WORK holds, for each case SHAPE-N and round R: SHAPE-N-R.json, hyperfine's
export; SHAPE-N-R.floor, the floor's "READ WRITE" seconds, the warm-up's
first where the round had one. And "rss" (SHAPE N COMMAND rss KIB BYTES),
"shares" (SHAPE N SHARE) and, where outputs differed, "differ". With
MARKDOWN, the table and the verdicts also replace what lies between the
results marks of that file (bench/README.md).
Exits 1 when a target is missed or cannot be judged, or bytes differ.
"""
import glob
import json
import os
import statistics
import sys
import time

COLD = 3.0  # a floor run this many times its fastest read or write is cold
MIN_WARM_ROUNDS = 7
ORDER = ["dict", "spread", "shared", "shared-check", "shared-in-place",
         "shared-utf8", "shared-misplaced", "shared-reversed", "words",
         "words-appended", "utf8",
         "two-cpus", "keys", "uk", "uk-plain", "wukrainian", "past-words", "past-dict",
         "several", "merge", "merge-letters", "dask-text", "dask-words", "dask-dict"]
KNOWN = ["keysort", "keysort-1", "in-place", "koi8", "utf8", "utf8-1",
         "default", "default-1",
         "memory", "joined", "diff", "sort", "sort-1", "keys-sort", "floor", "baseline",
         "baseline-1", "dask", "dask-old"]


# Every target, in one place, each judged on the cases of 1M lines or more
# of its shapes: a command's median of the rounds' ratios to the warm floor
# ("floor", with the CPUs it needs), a ratio of two commands ("ratio"), or
# its peak memory beside the file ("rss": bytes a line and MiB more),
# beside another command's ("peak": no more) or beside its --memory budget
# ("budget": MiB more), or a Dask worker's with its keysorts beside its
# partition ("worker": twice the partition and MiB more).
TARGETS = [
    (("dict", "spread", "shared"), "floor", "keysort", 1.2, "default threads", 8),
    (("dict", "spread", "shared"), "floor", "keysort-1", 3.0, "--parallel=1", 1),
    (("dict", "spread"), "ratio", "keysort", "sort", 0.35, "x sort"),
    (("dict", "spread", "words"), "rss", "keysort-1", 12, 8, "--parallel=1"),
    (("dict", "spread", "words"), "rss", "keysort", 16, 16, "default threads"),
    (("words",), "floor", "keysort", 1.3, "default threads", 8),
    (("words",), "floor", "keysort-1", 4.0, "--parallel=1", 1),
    (("utf8",), "ratio", "keysort", "koi8", 1.5,
     "--utf8 x default mode on the KOI8-R form"),
    (("utf8",), "rss", "keysort", 40, 0, "--utf8"),
    (("shared-check",), "ratio", "in-place", "keysort", 1.1,
     "sorted: --in-place x --check"),
    (("shared-misplaced",), "ratio", "keysort", "sort", 1.0,
     "--check=all x the sort of the file"),
    (("shared-reversed",), "ratio", "keysort", "sort", 1.5,
     "--check=all x the sort of the file"),
    (("shared-reversed",), "ratio", "diff", "keysort", 2.0,
     "--diff x --check=all"),
    (("words-appended",), "ratio", "keysort", "sort", 1.0,
     "--check=all x the sort of the file"),
    (("words-appended",), "peak", "keysort", "sort",
     "--check=all peak RSS <= the sort's"),
    (("keys",), "floor", "keysort", 2.5, "--keys", 1),
    (("two-cpus",), "ratio", "keysort", "keysort-1", 1.02,
     "2 CPUs: default x --parallel=1"),
    (("uk",), "ratio", "keysort", "default", 1.5,
     "--alphabet=uk x the default order of the same text"),
    (("uk",), "ratio", "keysort-1", "default-1", 1.5,
     "--alphabet=uk --parallel=1 x the default order of the same text"),
    (("uk-plain",), "ratio", "keysort", "default", 1.05,
     "no apostrophe: --alphabet=uk x the default order of the same text"),
    (("uk-plain",), "ratio", "keysort-1", "default-1", 1.05,
     "no apostrophe: --alphabet=uk --parallel=1 x the default order"),
    (("wukrainian",), "ratio", "utf8", "keysort", 1.25,
     "real words: --utf8 on UTF-8 x the 8-bit mode on KOI8-U"),
    (("wukrainian",), "ratio", "utf8-1", "keysort-1", 1.25,
     "real words: --utf8 --parallel=1 x the 8-bit mode, one thread"),
    (("past-words", "past-dict"), "ratio", "keysort", "memory", 2.5,
     "in runs at 4 x the budget x the sort in memory"),
    (("past-words", "past-dict"), "ratio", "keysort", "keys-sort", 0.125,
     "in runs x --keys | sort -S BUDGET | cut"),
    (("past-words", "past-dict"), "budget", "keysort", 32, "in runs"),
    (("several",), "ratio", "keysort", "joined", 1.05,
     "-o of 8 files x -o of the one file they were cut from"),
    (("merge", "merge-letters"), "floor", "keysort", 1.5,
     "--merge of 8 sorted files", 1),
    (("dask-words", "dask-dict"), "ratio", "dask", "keysort", 3.0,
     "Dask, 4 workers x 1 thread, cluster start and stop included, x keysort --parallel=4"),
    (("dask-text",), "ratio", "dask", "dask-old", 0.05,
     "Dask sample sort x the keyed-frame program it replaced"),
    (("dask-text", "dask-words", "dask-dict"), "worker", "dask", 64, 150,
     "Dask, 64 MiB partitions"),
]

def load(work):
    per_round, rss, size, floor_runs, shares = {}, {}, {}, {}, {}
    for path in glob.glob(os.path.join(work, "*.json")):
        shape, n, r = os.path.basename(path)[:-5].rsplit("-", 2)
        for result in json.load(open(path))["results"]:
            key = (shape, int(n), result["command"])
            per_round.setdefault(key, {})[int(r)] = min(result["times"])
    for path in glob.glob(os.path.join(work, "*.floor")):
        shape, n, r = os.path.basename(path)[:-6].rsplit("-", 2)
        last = open(path).read().split("\n")[-2]
        read, write = map(float, last.split())
        floor_runs.setdefault((shape, int(n)), {})[int(r)] = (read, write)
    for line in open(os.path.join(work, "rss")):
        shape, n, name, _, kib, nbytes = line.split()
        rss[(shape, int(n), name)] = int(kib)
        size[(shape, int(n))] = int(nbytes)
    budgets = {}
    budgets_path = os.path.join(work, "budgets")
    if os.path.exists(budgets_path):
        for line in open(budgets_path):
            shape, n, nbytes = line.split()
            budgets[(shape, int(n))] = int(nbytes)
    shares_path = os.path.join(work, "shares")
    if os.path.exists(shares_path):
        for line in open(shares_path):
            shape, n, share = line.split()
            shares[(shape, int(n))] = share
    return per_round, rss, size, floor_runs, shares, budgets


def load_phases(work):
    """The Dask cases' phases, as the program said them: (shape, n) to lines."""
    phases = {}
    path = os.path.join(work, "phases")
    if os.path.exists(path):
        for line in open(path):
            label, said = line.split(" ", 1)
            shape, n = label.rsplit("-", 1)
            phases.setdefault((shape, int(n)), []).append(f": {said.strip()}")
    return phases


def cold_rounds(runs):
    """The rounds whose floor read or write took COLD times its fastest."""
    if not runs:
        return set()
    fastest_read = min(r for r, _ in runs.values())
    fastest_write = min(w for _, w in runs.values())
    return {k for k, (r, w) in runs.items()
            if r >= COLD * fastest_read or w >= COLD * fastest_write}


def write_results(path, lines):
    """Puts the run's table and verdicts between the results marks of the
    file at `path`."""
    begin, end = "<!-- results: bench/run writes what follows -->", "<!-- /results -->"
    text = open(path, encoding="utf-8").read()
    head, rest = text.split(begin, 1)
    tail = rest.split(end, 1)[1]
    stamp = time.strftime("%Y-%m-%d")
    block = (f"{begin}\nThe last full run, {stamp}:\n\n```\n" + "\n".join(lines)
             + f"\n```\n{end}")
    open(path, "w", encoding="utf-8").write(head + block + tail)


def main():
    work, rounds, locale, profile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    smoke, quick = profile == "smoke", profile == "quick"
    # A quick run judges on its few rounds, and says so beside each verdict.
    min_warm = min(MIN_WARM_ROUNDS, rounds) if quick else MIN_WARM_ROUNDS
    quick_mark = f" [quick: {rounds} rounds]" if quick else ""
    markdown = sys.argv[5] if len(sys.argv) > 5 else None
    said = []

    def say(line):
        print(line)
        said.append(line)

    per_round, rss, size, floor_runs, shares, budgets = load(work)
    phases = load_phases(work)
    cpus = len(os.sched_getaffinity(0))
    failed = []

    def check(what, ok, judged=True, why=""):
        if not judged:
            say(f"  target {what}: NOT JUDGED ({why})")
            failed.append(what + " (not judged)")
            return
        say(f"  target {what}: {'met' if ok else 'MISSED'}{quick_mark}")
        if not ok:
            failed.append(what)

    say(f"{'data':<22} {'command':<10} {'fastest s':>9} {'median s':>9} {'keysort x':>10} "
          f"{'peak MiB':>9} {'B/line':>7} {'ns/line':>8}")
    for shape, n in sorted(size, key=lambda k: (ORDER.index(k[0]), k[1])):
        names = sorted((c for (s, m, c) in per_round if (s, m) == (shape, n)), key=KNOWN.index)
        times = {c: list(per_round[(shape, n, c)].values()) for c in names}
        med = {c: statistics.median(times[c]) for c in names}
        for c in names:
            kib = rss[(shape, n, c)]
            per_line = (kib * 1024 - size[(shape, n)]) / n
            say(f"{shape + ' ' + str(n):<22} {c:<10} {min(times[c]):>9.3f} {med[c]:>9.3f} "
                  f"{med['keysort'] / med[c]:>10.2f} {kib / 1024:>9.1f} {per_line:>7.1f} "
                  f"{med[c] / n * 1e9:>8.0f}")
        for line in phases.get((shape, n), []):
            say(f"  phases{line}")
        if (shape, n) in shares:
            say(f"  lines sharing their first 8 key bytes with a neighbour: {shares[(shape, n)]}")
        cold = cold_rounds(floor_runs.get((shape, n), {}))
        if "floor" in names:
            warm = [t for r, t in per_round[(shape, n, "floor")].items() if r not in cold]
            spread = statistics.median(warm) / min(warm) if warm else float("nan")
            say(f"  floor: {len(cold)} of {len(times['floor'])} rounds cold, left out; "
                  f"warm median {spread:.2f} x its fastest")

        def ratio(a, b):
            """The median of the rounds' ratios a / b, and how many rounds."""
            ra, rb = per_round[(shape, n, a)], per_round[(shape, n, b)]
            skip = cold if b == "floor" or a == "floor" else set()
            ratios = [ra[r] / rb[r] for r in ra if r in rb and r not in skip]
            return (statistics.median(ratios) if ratios else float("nan")), len(ratios)

        if "baseline" in names:
            r, count = ratio("keysort", "baseline")
            say(f"  keysort / baseline: median of {count} rounds' ratios {r:.3f}")
        if "baseline-1" in names:
            r, count = ratio("keysort-1", "baseline-1")
            say(f"  keysort-1 / baseline-1: median of {count} rounds' ratios {r:.3f}")
        if n < 1000000 or smoke:
            continue

        for shapes, kind, *target in TARGETS:
            if shape not in shapes:
                continue
            if kind in ("ratio", "peak") and not {target[0], target[1]} <= set(names):
                check(f"{shape} {n}: {target[-1]}", False, False,
                      "not run here: " + ", ".join(sorted({target[0], target[1]} - set(names))))
                continue
            if kind == "floor":
                name, bound, label, need_cpus = target
                r, count = ratio(name, "floor")
                what = (f"{shape} {n} {label} <= {bound} x warm floor "
                        f"(median of {count} rounds' ratios {r:.2f})")
                if cpus < need_cpus:
                    check(what, False, False, f"{cpus} CPUs, fewer than {need_cpus}")
                elif count < min_warm:
                    check(what, False, False,
                          f"{count} warm rounds, fewer than {min_warm}")
                else:
                    check(what, r <= bound)
            elif kind == "ratio":
                a, b, bound, label = target
                r, _ = ratio(a, b)
                check(f"{shape} {n}: {label} <= {bound} ({r:.3f})", r <= bound)
            elif kind == "peak":
                a, b, label = target
                check(f"{shape} {n}: {label} ({rss[(shape, n, a)] / 1024:.1f} MiB, "
                      f"{rss[(shape, n, b)] / 1024:.1f} MiB)",
                      rss[(shape, n, a)] <= rss[(shape, n, b)])
            elif kind == "worker":
                name, partition_mib, extra_mib, label = target
                limit = 2 * partition_mib + extra_mib
                check(f"{shape} {n} {label}: a worker and its keysorts peak RSS <= "
                      f"2 x partition + {extra_mib} MiB ({limit} MiB; "
                      f"{rss[(shape, n, name)] / 1024:.0f} MiB)",
                      rss[(shape, n, name)] / 1024 <= limit)
            elif kind == "budget":
                name, extra_mib, label = target
                limit = budgets[(shape, n)] / 2**20 + extra_mib
                check(f"{shape} {n} {label} peak RSS <= budget + {extra_mib} MiB "
                      f"({limit:.0f} MiB)", rss[(shape, n, name)] / 1024 <= limit)
            else:
                name, per_line, extra_mib, label = target
                limit = (size[(shape, n)] + per_line * n) / 2**20 + extra_mib
                check(f"{shape} {n} {label} peak RSS <= file + {per_line} B/line + "
                      f"{extra_mib} MiB ({limit:.0f} MiB)",
                      rss[(shape, n, name)] / 1024 <= limit)
    say(f"rounds: {rounds}, each command once a round, each run warm; {cpus} CPUs; "
          f"UTF-8 sort in {locale}")
    if markdown and not smoke:
        write_results(markdown, said)
    differ = os.path.join(work, "differ")
    if os.path.exists(differ):
        failed += ["byte-identical to the baseline: " + line.strip() for line in open(differ)]
    if failed:
        say("missed or not judged: " + "; ".join(failed))
        # A smoke run only shows that everything runs: tiny files judge no
        # speed, but bytes that differ are wrong at any size.
        sys.exit(1 if os.path.exists(differ) or not smoke else 0)


main()
