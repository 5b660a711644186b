#!/usr/bin/env python3
"""The benchmark (bench/run.sh runs it): measures the console program against a paced simulated
machine on a pseudo-terminal, the window's answer time, and memory through the simulated machine,
and prints a table with the limits. A benchmark, not a test: times depend on the computer."""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

BYTE_S = 10 / 38400  # one byte on the loader's line

LIMITS = {
    "wall": 1.001,        # wall time at most 1.001 times the line-rate limit
    "idle": 0.030,        # idle stretches over 3 ms, in all, over a 32 KB update
    "cpu": 0.5,           # CPU, per cent of wall
    "wakeups": 2.0,       # wake-ups a second while waiting for a machine
    "window_ms": 20.0,    # longest time the window's event loop goes unanswered
}


def intel_hex(size):
    """Intel HEX text of about `size` bytes: 16-byte data records, then the end-of-file record."""
    lines = []
    total = 0
    addr = 0
    eof = ":00000001FF\r\n"
    while total + 45 + len(eof) <= size or not lines:
        data = bytes(((addr + i) * 37 + 11) & 0xFF for i in range(16))
        rec = bytes([16, (addr >> 8) & 0xFF, addr & 0xFF, 0]) + data
        csum = (-sum(rec)) & 0xFF
        line = ":" + rec.hex().upper() + "%02X\r\n" % csum
        lines.append(line)
        total += len(line)
        addr = (addr + 16) & 0xFFFF
    return ("".join(lines) + eof).encode()


def write_firmware(folder, size):
    path = os.path.join(folder, "fw-%d.hex" % size)
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(intel_hex(size))
    return path


PREFIX = []  # --rt: ["chrt", "-f", "20"], so that a busy computer's other work does not count as idle line


def run_measured(cmd, env=None, stdout=subprocess.DEVNULL):
    """Runs cmd to its end; returns (exit status, wall s, cpu s, max rss KiB, output)."""
    cmd = PREFIX + cmd
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    out = p.stdout.read().decode() if p.stdout else ""
    return p.returncode, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, out


def start_peer(peer, support_size):
    p = subprocess.Popen(PREFIX + [peer, "--support-size", str(support_size), "--max-seconds", "900"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    slave = p.stdout.readline().decode().strip()
    return p, slave


def peer_report(p):
    out, _ = p.communicate(timeout=60)
    values = {}
    for line in out.decode().splitlines():
        key, _, value = line.partition(" ")
        values[key] = value
    return values


def pty_update(upload, peer, firmware):
    p, slave = start_peer(peer, 16455)
    rc, wall, cpu, rss, _ = run_measured([upload, "--port", slave, "--wait", "10", firmware])
    r = peer_report(p)
    exchange = float(r.get("exchange_s", "nan"))
    limit = float(r.get("limit_s", "nan"))
    line = float(r.get("line_s", "nan"))
    return {
        "ok": rc == 0 and r.get("phase") == "done",
        "wall": wall, "cpu": cpu, "exchange": exchange, "limit": limit, "line": line,
        "idle": float(r.get("idle_s", "nan")), "idle_count": int(r.get("idle_count", "0")),
        "step_gap": float(r.get("step_gap_s", "nan")),
    }


def proc_switches(pid):
    v = n = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                v = int(line.split()[1])
            elif line.startswith("nonvoluntary_ctxt_switches"):
                n = int(line.split()[1])
    return v + n


def wakeups_while_searching(upload, firmware, seconds=5.0):
    absent = os.path.join(tempfile.gettempdir(), "nqv-bench-no-such-port-%d" % os.getpid())
    p = subprocess.Popen(PREFIX + [upload, "--port", absent, "--wait", str(int(seconds) + 5), firmware],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    first = proc_switches(p.pid)
    time.sleep(seconds)
    last = proc_switches(p.pid)
    p.send_signal(signal.SIGINT)
    p.wait(timeout=10)
    return (last - first) / seconds


def window_answer(window, peer, firmware):
    p, slave = start_peer(peer, 16455)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    rc, _, _, _, out = run_measured([window, "--port", slave, firmware], env=env, stdout=subprocess.PIPE)
    peer_report(p)
    values = dict(line.partition(" ")[::2] for line in out.splitlines())
    return float(values.get("gap_max_ms", "nan")), float(values.get("gap_p99_ms", "nan"))


def memory(upload, firmware):
    # GNU time reports the program's own peak: the rusage of a child forked from this script would
    # also count the script's memory from before the exec.
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as out:
        rc, wall, _, _, _ = run_measured(["/usr/bin/time", "-f", "%M", "-o", out.name,
                                          upload, "--simulate", "--sim-speed=1000", firmware])
        rss_kib = float(out.read().split()[-1])
    return rc == 0, rss_kib / 1024.0, wall


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--upload", required=True, help="the console program nqv-upload")
    ap.add_argument("--peer", required=True, help="nqv-bench-peer")
    ap.add_argument("--window", help="nqv-bench-window (the window's answer time)")
    ap.add_argument("--label", default="", help="a title for the table")
    ap.add_argument("--sizes", default="4096,32768,262144", help="firmware sizes on the pty, bytes")
    ap.add_argument("--mem-mib", default="1,8,64", help="firmware sizes through the simulated machine, MiB")
    ap.add_argument("--repeat", type=int, default=1, help="runs per pty size (the median is shown)")
    ap.add_argument("--rt", action="store_true",
                    help="run the programs under a real-time scheduling class (chrt -f, needs root), so that "
                         "other work on a busy computer does not delay them")
    args = ap.parse_args()
    if args.rt:
        PREFIX.extend(["chrt", "-f", "20"])

    folder = tempfile.mkdtemp(prefix="nqv-bench-")
    rows = []
    print("# %s%s" % (args.label or "benchmark", " (real-time scheduling)" if args.rt else ""), flush=True)
    print("\n| firmware | wall / line-rate limit | wall / bare line time | idle > 3 ms (count) | step gap | CPU % of wall | ok |")
    print("|---|---|---|---|---|---|---|")
    for size in [int(s) for s in args.sizes.split(",") if s]:
        fw = write_firmware(folder, size)
        runs = sorted((pty_update(args.upload, args.peer, fw) for _ in range(args.repeat)),
                      key=lambda r: r["exchange"] / r["limit"])
        r = runs[len(runs) // 2]
        rows.append((size, r))
        print("| %d KB | %.5f (%.3f s / %.3f s) | %.5f | %.3f s (%d) | %.1f ms | %.2f | %s |" % (
            size // 1024, r["exchange"] / r["limit"], r["exchange"], r["limit"], r["exchange"] / r["line"],
            r["idle"], r["idle_count"],
            r["step_gap"] * 1000, 100 * r["cpu"] / r["wall"], "yes" if r["ok"] else "NO"), flush=True)
    print("\nlimits: wall at most %.3f x the line-rate limit, idle at most %.3f s over 32 KB, CPU at most %.1f %%"
          % (LIMITS["wall"], LIMITS["idle"], LIMITS["cpu"]))

    fw4 = write_firmware(folder, 4096)
    w = wakeups_while_searching(args.upload, fw4)
    print("\n| measure | value | limit |\n|---|---|---|")
    print("| wake-ups a second while searching for a machine | %.1f | %.0f |" % (w, LIMITS["wakeups"]), flush=True)
    if args.window:
        gmax, gp99 = window_answer(args.window, args.peer, write_firmware(folder, 32768))
        print("| window: longest unanswered stretch of its event loop, 32 KB update | %.1f ms (99th pct %.1f ms) | %.0f ms |"
              % (gmax, gp99, LIMITS["window_ms"]), flush=True)
    for mib in [int(s) for s in args.mem_mib.split(",") if s]:
        fw = write_firmware(folder, mib * 1024 * 1024)
        ok, rss, wall = memory(args.upload, fw)
        print("| peak RSS, %d MiB through the simulated machine | %.1f MiB%s | %s MiB |"
              % (mib, rss, "" if ok else " (failed)", "%d + a few" % mib if mib < 64 else "under 200"), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
