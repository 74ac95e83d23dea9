"""make soak: the real image driven by seeded random input on each input path and display,
side by side, for SECONDS seconds; or a kept run replayed action by action.

    /usr/bin/python3 -m soak [--seconds N] [--paths vmware-bios,ps2-uefi,...|all]
                             [--seed N] [--replay build/soak/<run>] [--fault KIND]

Each variant runs in a process of its own and writes its figures to build/soak/; the
parent prints a progress line while they run and a summary at the end. A fault keeps
the seed, the actions, the screen and the log in build/soak/<variant>-<seed>/, which
--replay takes. --fault patches a fault into the running kernel after a few actions
(the soak's own self-test): the run must report it.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import time

from soak import guest, run


def one(args):
    """A single variant, in this process: its figures go to --status as JSON."""
    status = os.fspath(args.status)

    def progress(soak):
        now = time.monotonic()
        if now - progress.last >= 2:
            progress.last = now
            write(status, soak, None)
    progress.last = 0.0

    replay = run.load(args.replay)["actions"] if args.replay else None
    soak = run.Soak(args.variant, args.seed, fault=args.fault, gdb_port=args.gdb_port)
    try:
        fault = soak.run(args.seconds, progress, replay)
        kept = None
        if fault:
            folder = run.OUT / f"{args.variant}-{args.seed}" if not args.replay else \
                run.OUT / f"{args.variant}-{args.seed}-replay"
            kept = soak.keep(fault, folder)
        write(status, soak, fault, kept)
    finally:
        soak.close()
    return FAULT if fault else 0


FAULT = 3  # a variant's exit status when it found a fault; any other but 0: it could not run


def write(path, soak, fault, kept=None):
    t = soak.tally
    data = {"variant": soak.variant, "seed": soak.seed, "seconds": t.seconds, "actions": t.actions,
            "opened": t.opened, "refused": t.refused, "checks": t.checks, "looks": t.looks,
            "fault": str(fault) if fault else None, "kind": fault.kind if fault else None,
            "kept": os.fspath(kept) if kept else None, "done": fault is not None or kept is not None}
    tmp = path + ".tmp"
    with open(tmp, "w") as out:
        json.dump(data, out)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(prog="python3 -m soak")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--paths", default=run.DEFAULT,
                        help=f"variants, comma-separated, or all: {', '.join(run.VARIANTS)}")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--replay", help="a kept run's folder (or its soak.json)")
    parser.add_argument("--fault", choices=guest.FAULTS)
    parser.add_argument("--variant", help=argparse.SUPPRESS)
    parser.add_argument("--status", help=argparse.SUPPRESS)
    parser.add_argument("--gdb-port", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.variant:
        sys.exit(one(args))

    if args.replay:
        kept = run.load(args.replay)
        variants, seed = [kept["variant"]], kept["seed"]
        print(f"replaying {len(kept['actions'])} actions of {kept['variant']} "
              f"(seed {seed}), checking after each; it ended: {kept['fault']}")
    else:
        variants = run.VARIANTS if args.paths == "all" else args.paths.split(",")
        unknown = set(variants) - set(run.VARIANTS)
        if unknown:
            sys.exit(f"no variant {', '.join(sorted(unknown))}; there are {', '.join(run.VARIANTS)}")
        seed = args.seed if args.seed is not None else random.randrange(10 ** 6)
        print(f"soak of {args.seconds:g} s, seed {seed}: {', '.join(variants)}")

    run.OUT.mkdir(parents=True, exist_ok=True)
    children = {}
    for i, variant in enumerate(variants):
        status = run.OUT / f"{variant}.status"
        status.unlink(missing_ok=True)
        command = [sys.executable, "-m", "soak", "--variant", variant, "--seed", str(seed),
                   "--seconds", str(args.seconds), "--status", os.fspath(status)]
        if args.replay:
            command += ["--replay", args.replay]
        if args.fault:
            command += ["--fault", args.fault, "--gdb-port", str(free_port())]
        log = open(run.OUT / f"{variant}.log", "w")
        children[variant] = (subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                              cwd=run.vostil.ROOT), status)

    began = time.monotonic()
    shown = 0.0
    while any(p.poll() is None for p, _ in children.values()):
        elapsed = time.monotonic() - began
        if elapsed - shown >= (10 if sys.stdout.isatty() else 60):
            shown = elapsed
            figures = [read(status) for _, status in children.values()]
            parts = [f"{f['variant']} {f['actions']}" for f in figures if f]
            faults = sum(1 for f in figures if f and f["fault"])
            line = (f"soak {elapsed:.0f}/{args.seconds:g} s: actions {', '.join(parts) or '-'}; "
                    f"faults {faults}")
            print(f"\r{line}" if sys.stdout.isatty() else line, end="" if sys.stdout.isatty() else "\n",
                  flush=True)
        time.sleep(1)
    if sys.stdout.isatty():
        print()

    width = max(len("variant"), *(len(v) for v in children))
    print(f"{'variant':<{width}} {'minutes':>7} {'actions':>8} {'opened':>7} {'refused':>8}  result")
    failed = 0
    for variant, (process, status) in children.items():
        f = read(status)
        if not f or process.returncode not in (0, FAULT) or bool(f["fault"]) != (process.returncode == FAULT):
            failed += 1
            print(f"{variant:<{width}} {'':>7} {'':>8} {'':>7} {'':>8}  FAILED to run "
                  f"(status {process.returncode}; see {run.OUT / (variant + '.log')})")
            continue
        if f["fault"]:
            failed += 1
            result = f"FAULT {f['fault']}; kept in {f['kept']}"
        else:
            result = "no fault"
        print(f"{variant:<{width}} {f['seconds'] / 60:>7.1f} {f['actions']:>8} {f['opened']:>7} "
              f"{f['refused']:>8}  {result}")
    sys.exit(1 if failed else 0)


def read(path):
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return None


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if __name__ == "__main__":
    main()
