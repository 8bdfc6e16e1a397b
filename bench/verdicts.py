#!/usr/bin/env python3
"""Reads what bench/run measured and prints the table and the verdicts.

    verdicts.py WORK ROUNDS UTF8_LOCALE SMOKE

WORK holds, for each case SHAPE-N and round R: SHAPE-N-R.json, hyperfine's
export; SHAPE-N-R.floor, the floor's "READ WRITE" seconds, the warm-up's
first where the round had one. And "rss" (SHAPE N COMMAND rss KIB BYTES),
"shares" (SHAPE N SHARE) and, where outputs differed, "differ".
Exits 1 when a target is missed or cannot be judged, or bytes differ.
"""
import glob
import json
import os
import statistics
import sys

COLD = 3.0  # a floor run this many times its fastest read or write is cold
MIN_WARM_ROUNDS = 7
ORDER = ["dict", "spread", "shared", "shared-check", "shared-in-place",
         "shared-utf8", "shared-misplaced", "shared-reversed", "words", "utf8",
         "two-cpus", "keys"]
KNOWN = ["keysort", "keysort-1", "in-place", "koi8", "sort", "sort-1", "floor",
         "baseline", "baseline-1"]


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
    shares_path = os.path.join(work, "shares")
    if os.path.exists(shares_path):
        for line in open(shares_path):
            shape, n, share = line.split()
            shares[(shape, int(n))] = share
    return per_round, rss, size, floor_runs, shares


def cold_rounds(runs):
    """The rounds whose floor read or write took COLD times its fastest."""
    if not runs:
        return set()
    fastest_read = min(r for r, _ in runs.values())
    fastest_write = min(w for _, w in runs.values())
    return {k for k, (r, w) in runs.items()
            if r >= COLD * fastest_read or w >= COLD * fastest_write}


def main():
    work, rounds, locale, smoke = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1"
    per_round, rss, size, floor_runs, shares = load(work)
    cpus = len(os.sched_getaffinity(0))
    failed = []

    def check(what, ok, judged=True, why=""):
        if not judged:
            print(f"  target {what}: NOT JUDGED ({why})")
            failed.append(what + " (not judged)")
            return
        print(f"  target {what}: {'met' if ok else 'MISSED'}")
        if not ok:
            failed.append(what)

    print(f"{'data':<22} {'command':<10} {'fastest s':>9} {'median s':>9} {'keysort x':>10} "
          f"{'peak MiB':>9} {'B/line':>7} {'ns/line':>8}")
    for shape, n in sorted(size, key=lambda k: (ORDER.index(k[0]), k[1])):
        names = sorted((c for (s, m, c) in per_round if (s, m) == (shape, n)), key=KNOWN.index)
        times = {c: list(per_round[(shape, n, c)].values()) for c in names}
        med = {c: statistics.median(times[c]) for c in names}
        for c in names:
            kib = rss[(shape, n, c)]
            per_line = (kib * 1024 - size[(shape, n)]) / n
            print(f"{shape + ' ' + str(n):<22} {c:<10} {min(times[c]):>9.3f} {med[c]:>9.3f} "
                  f"{med['keysort'] / med[c]:>10.2f} {kib / 1024:>9.1f} {per_line:>7.1f} "
                  f"{med[c] / n * 1e9:>8.0f}")
        if (shape, n) in shares:
            print(f"  lines sharing their first 8 key bytes with a neighbour: {shares[(shape, n)]}")
        cold = cold_rounds(floor_runs.get((shape, n), {}))
        if "floor" in names:
            warm = [t for r, t in per_round[(shape, n, "floor")].items() if r not in cold]
            spread = statistics.median(warm) / min(warm) if warm else float("nan")
            print(f"  floor: {len(cold)} of {len(times['floor'])} rounds cold, left out; "
                  f"warm median {spread:.2f} x its fastest")

        def ratio(a, b):
            """The median of the rounds' ratios a / b, and how many rounds."""
            ra, rb = per_round[(shape, n, a)], per_round[(shape, n, b)]
            skip = cold if b == "floor" or a == "floor" else set()
            ratios = [ra[r] / rb[r] for r in ra if r in rb and r not in skip]
            return (statistics.median(ratios) if ratios else float("nan")), len(ratios)

        if "baseline" in names:
            r, count = ratio("keysort", "baseline")
            print(f"  keysort / baseline: median of {count} rounds' ratios {r:.3f}")
        if "baseline-1" in names:
            r, count = ratio("keysort-1", "baseline-1")
            print(f"  keysort-1 / baseline-1: median of {count} rounds' ratios {r:.3f}")
        if n < 1000000 or smoke:
            continue

        def rss_check(name, per_line, extra_mib, label):
            limit = (size[(shape, n)] + per_line * n) / 2**20 + extra_mib
            check(f"{shape} {n} {label} peak RSS <= file + {per_line} B/line + {extra_mib} MiB "
                  f"({limit:.0f} MiB)", rss[(shape, n, name)] / 1024 <= limit)

        def floor_check(name, bound, label, need_cpus=1):
            r, count = ratio(name, "floor")
            what = f"{shape} {n} {label} <= {bound} x warm floor (median of {count} rounds' ratios {r:.2f})"
            if cpus < need_cpus:
                check(what, False, False, f"{cpus} CPUs, fewer than {need_cpus}")
            elif count < MIN_WARM_ROUNDS:
                check(what, False, False, f"{count} warm rounds, fewer than {MIN_WARM_ROUNDS}")
            else:
                check(what, r <= bound)

        if shape in ("dict", "spread"):
            floor_check("keysort", 1.5, "default threads", 8)
            floor_check("keysort-1", 3.0, "--parallel=1")
            check(f"{shape} {n} <= 0.35 x sort", med["keysort"] <= 0.35 * med["sort"])
            rss_check("keysort-1", 20, 8, "--parallel=1")
            rss_check("keysort", 24, 16, "default threads")
        elif shape == "words":
            floor_check("keysort", 2.5, "default threads", 8)
            floor_check("keysort-1", 5.0, "--parallel=1")
        elif shape == "utf8":
            r, _ = ratio("keysort", "koi8")
            check(f"utf8 {n} --utf8 <= 1.5 x default mode on the KOI8-R form ({r:.2f})", r <= 1.5)
            limit = (size[(shape, n)] + 40 * n) / 2**20
            check(f"utf8 {n} peak RSS <= file + 40 B/line ({limit:.0f} MiB)",
                  rss[(shape, n, "keysort")] / 1024 <= limit)
        elif shape == "shared-check":
            r, _ = ratio("in-place", "keysort")
            check(f"shared {n} sorted: --in-place <= 1.1 x --check ({r:.2f})", r <= 1.1)
        elif shape in ("shared-misplaced", "shared-reversed"):
            bound = 1.0 if shape == "shared-misplaced" else 1.5
            r, _ = ratio("keysort", "sort")
            check(f"{shape} {n}: --check=all <= {bound} x the sort of the file ({r:.2f})",
                  r <= bound)
        elif shape == "keys":
            floor_check("keysort", 2.5, "--keys")
        elif shape == "two-cpus":
            r, _ = ratio("keysort", "keysort-1")
            check(f"2 CPUs, dict {n}: default <= 1.02 x --parallel=1 ({r:.3f})", r <= 1.02)
    print(f"rounds: {rounds}, each command once a round, each run warm; {cpus} CPUs; "
          f"UTF-8 sort in {locale}")
    differ = os.path.join(work, "differ")
    if os.path.exists(differ):
        failed += ["byte-identical to the baseline: " + line.strip() for line in open(differ)]
    if failed:
        print("missed or not judged: " + "; ".join(failed))
        # A smoke run only shows that everything runs: tiny files judge no
        # speed, but bytes that differ are wrong at any size.
        sys.exit(1 if os.path.exists(differ) or not smoke else 0)


main()
