"""Runs every fuzz target (or those named) side by side, each for SECONDS seconds or
for RUNS inputs, and prints each target's inputs run and what it found.

Each target reads its corpus in fuzz/corpus/<name>/ and writes the new inputs it finds
to build/fuzz/found/<name>/; an input that fails is kept in build/fuzz/failed/<name>/.
With --keep, the inputs found that add coverage are folded into the corpus afterwards
(libFuzzer's merge), so that `make test` replays them.

    /usr/bin/python3 fuzz/run.py --seconds 60 [--runs N] [--processes N] [--keep] [target ...]

With --processes, each target runs in that many processes that share what they find
(the inputs run are their sum): for long runs on a machine with cores to spare.
"""

import argparse
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "fuzz"
CORPUS = ROOT / "fuzz" / "corpus"


def targets():
    return sorted(p.stem for p in (ROOT / "fuzz").glob("*.cpp") if p.stem != "fuzz")


def stat(output, name):
    found = re.findall(rf"^stat::{name}:\s+(\d+)", output, re.M)
    return int(found[-1]) if found else 0


def start(name, seconds, runs, index):
    found, failed = BUILD / "found" / name, BUILD / "failed" / name
    for folder in (found, failed, CORPUS / name):
        folder.mkdir(parents=True, exist_ok=True)
    # -timeout is libFuzzer's own bound in whole seconds of the clock, a
    # backstop to the targets' 100 ms of processor time: on a machine busy
    # with other work an input of a fifth of a second can take seconds. The
    # log keeps what the target printed on a failure.
    limit = [f"-runs={runs}"] if runs else [f"-max_total_time={seconds}"]
    command = [str(BUILD / name), *limit, "-timeout=10", "-print_final_stats=1",
               f"-artifact_prefix={failed}/", str(found), str(CORPUS / name)]
    log = open(log_path(name, index), "w")
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, cwd=BUILD)


def log_path(name, index):
    return BUILD / (f"{name}.log" if index == 0 else f"{name}.{index}.log")


def keep(name):
    """Folds the inputs found that add coverage into the corpus."""
    subprocess.run([str(BUILD / name), "-merge=1", str(CORPUS / name), str(BUILD / "found" / name)],
                   cwd=BUILD, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=0, help="inputs per target, in place of --seconds")
    parser.add_argument("--processes", type=int, default=1, help="processes per target")
    parser.add_argument("--keep", action="store_true", help="fold what was found into the corpus")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    names = args.names or targets()
    unknown = set(names) - set(targets())
    if unknown:
        sys.exit(f"no fuzz target {', '.join(sorted(unknown))} (there are: {', '.join(targets())})")

    began = time.monotonic()
    share = -(-args.runs // args.processes) if args.runs else 0
    running = {name: [start(name, args.seconds, share, i) for i in range(args.processes)]
               for name in names}
    everything = [p for processes in running.values() for p in processes]
    # A progress line, rewritten in place on a terminal, every minute elsewhere.
    shown = 0
    while any(p.poll() is None for p in everything):
        done = sum(all(p.poll() is not None for p in processes) for processes in running.values())
        elapsed = time.monotonic() - began
        line = f"fuzzing {len(names)} targets: {elapsed:.0f} s, {done} done"
        if sys.stdout.isatty():
            print(f"\r{line}", end="", flush=True)
        elif elapsed >= shown:
            print(line, flush=True)
            shown += 60
        time.sleep(1)
    print()

    failures = 0
    print(f"{'target':<16} {'inputs run':>12} {'per second':>11} {'corpus':>7}  result")
    for name in names:
        outputs = [log_path(name, i).read_text(errors="replace") for i in range(args.processes)]
        statuses = [p.returncode for p in running[name]]
        failed = sorted((BUILD / "failed" / name).glob("*"))
        if not any(statuses):
            result = "no failure"
        else:
            failures += 1
            i = next(i for i, status in enumerate(statuses) if status)
            reason = re.search(r"^(fuzz: .*|==\d+==ERROR: .*|SUMMARY: .*)$", outputs[i], re.M)
            result = f"FAILED ({reason.group(1) if reason else f'status {statuses[i]}'}); " \
                     f"input in {failed[-1] if failed else BUILD / 'failed' / name}, " \
                     f"log in {log_path(name, i)}"
        if args.keep and not any(statuses):
            keep(name)
        corpus = len(list((CORPUS / name).iterdir()))
        inputs = sum(stat(output, "number_of_executed_units") for output in outputs)
        rate = sum(stat(output, "average_exec_per_sec") for output in outputs)
        print(f"{name:<16} {inputs:>12,} {rate:>11,} {corpus:>7}  {result}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
