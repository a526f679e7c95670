"""What two cores can give on this machine: two independent CPU-bound processes, run together
on every core and then together pinned to one (taskset -c 0). Their ratio is the ceiling of any
job's two-core speed-up here; a shared or throttled machine gives well under 2x. The benchmark
scripts measure it in the same rounds as their jobs and print each job's speed-up beside it.

Run alone (`bench/ceiling.py [rounds]`) it prints the median of a few rounds.
"""

import os
import statistics
import subprocess
import sys
import time

# About half a second of pure interpreter work on one core.
_SPIN = [sys.executable, "-c", "x = 0\nfor i in range(6_000_000): x += i * i"]


def _pair(pin):
    prefix = ["taskset", "-c", "0"] if pin else []
    start = time.monotonic()
    procs = [subprocess.Popen(prefix + _SPIN) for _ in range(2)]
    for p in procs:
        if p.wait() != 0:
            sys.exit("ceiling: the CPU-bound process failed")
    return time.monotonic() - start


def one_round():
    """(ceiling, load average): the one-core time of the pair over its all-cores time."""
    load = os.getloadavg()[0]
    both = _pair(False)
    one = _pair(True)
    return one / both, load


def median_of(rounds):
    got = [one_round() for _ in range(rounds)]
    return statistics.median(c for c, _ in got), statistics.median(l for _, l in got)


if __name__ == "__main__":
    ceiling, load = median_of(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
    print(f"ceiling (two CPU-bound processes, all cores over one): {ceiling:.2f}x, load {load:.1f}")
