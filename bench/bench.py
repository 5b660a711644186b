#!/usr/bin/env python3
"""The benchmark (bench/run.sh runs it): measures the console program against a paced simulated
machine on a pseudo-terminal and through the D2XX stand-in library, its step 2 beside a plain client
of the same protocol (bench/PlainClient.cpp) with the converter's latency timer at 1 and 16 ms, on a
quiet computer and beside two busy loops, its CPU and wake-ups in each phase of an update (a 60 s
verdict wait included), the window program's in each phase too, a station of 64 machines on 64
pseudo-terminals, the window's answer time (quiet and beside two busy loops), and memory through the
simulated machine, and prints tables with the limits. The programs run at
normal priority (--rt: real-time); the simulated machines, which stand for the hardware, at
real-time priority where the benchmark may set it (root). A benchmark, not a test: times depend on
the computer."""

import argparse
import json
import os
import selectors
import signal
import subprocess
import sys
import tempfile
import threading
import time

BYTE_S = 10 / 38400  # one byte on the loader's line

LIMITS = {
    "wall": 1.001,        # wall time at most 1.001 times the line-rate limit
    "idle": 0.030,        # idle stretches over 3 ms, in all, over a 32 KB update
    "cpu": 0.5,           # CPU, per cent of wall
    "wakeups": 2.0,       # wake-ups a second while waiting for a machine
    "window_ms": 16.0,    # longest time the window's event loop goes unanswered
    "phase_cpu": 0.5,     # CPU in every phase of an update, per cent of a core
    "phase_wakeups": 50,  # wake-ups a second in every phase of an update
    "window_wakeups": 20, # the window program's, in every phase of an update
    "station_x": 1.01,    # a station's slowest of 64 updates against one machine alone
    "station_cpu": 0.3,   # a station's CPU per machine, per cent of a core
    "station_first_s": 0.2,  # from a station's start to the last of its 64 machines' first byte
    "step2": 1.001,       # step 2 against what it needs at least, and below the plain client's
}
LATENCY_S = 0.001  # the converter's latency timer as the program sets it (the peer's default)
# The latency timer the D2XX backend sets: the stand-in signals the program's event at most once per
# period of it, as FTDI's library hears of a converter's bytes only when the timer passes them on.
D2XX_LATENCY_S = 0.002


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
# The simulated machines stand for the hardware: real-time, so that a busy computer does not make
# them late, where the benchmark may (root; --no-peer-rt leaves them at normal priority).
PEER_PREFIX = []
# The two cores the loaded rows pin two busy loops and the client to; the simulated machines keep off
# them.
LOAD_CPUS = {0, 1}


def other_cpus():
    rest = os.sched_getaffinity(0) - LOAD_CPUS
    return rest or os.sched_getaffinity(0)


def pinned(cpus):
    """A preexec_fn that pins the child to `cpus` (None: as this script)."""
    if cpus is None:
        return None
    return lambda: os.sched_setaffinity(0, cpus)


class BusyLoops:
    """Two busy loops, one on each of LOAD_CPUS, while the block runs."""

    def __enter__(self):
        self.loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"], preexec_fn=pinned({cpu}))
                      for cpu in sorted(LOAD_CPUS)]
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        for p in self.loops:
            p.kill()
            p.wait()


def run_measured(cmd, env=None, stdout=subprocess.DEVNULL, cpus=None):
    """Runs cmd to its end; returns (exit status, wall s, cpu s, peak RSS KiB, output, start). The
    output goes to a file, not a pipe: nobody reads a pipe while the program runs, and a full one
    would stop it. The peak is GNU time's: the rusage of a child forked from this script would also
    count the script's memory from before the exec."""
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile(mode="r", suffix=".time") as peak:
        cmd = ["/usr/bin/time", "-f", "%M", "-o", peak.name] + PREFIX + cmd
        start = time.monotonic()
        p = subprocess.Popen(cmd, stdout=out if stdout == subprocess.PIPE else stdout, stderr=subprocess.DEVNULL,
                             env=env, preexec_fn=pinned(cpus))
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        out.seek(0)
        text = out.read().decode() if stdout == subprocess.PIPE else ""
        try:
            rss = float(peak.read().split()[-1])
        except (ValueError, IndexError):
            rss = float("nan")
    return os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime, rss, text, start


def start_peer(peer, support_size, latency_ms=None, verify_s=None, cpus=None):
    extra = []
    if latency_ms is not None:
        extra += ["--latency-ms", str(latency_ms)]
    if verify_s is not None:
        extra += ["--verify-seconds", str(verify_s)]
    p = subprocess.Popen(PEER_PREFIX + [peer, "--support-size", str(support_size), "--max-seconds", "900"] + extra,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, preexec_fn=pinned(cpus))
    slave = p.stdout.readline().decode().strip()
    return p, slave


def peer_report(p):
    try:
        out, _ = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        # The program went without closing the exchange (a failure, say): what the peer saw so far.
        p.terminate()
        out, _ = p.communicate(timeout=60)
    values = {}
    for line in out.decode().splitlines():
        key, _, value = line.partition(" ")
        values[key] = value
    return values


def pty_update(upload, peer, firmware, latency_ms=None, plain=None, loaded=False):
    """One update over a pty with a paced machine: the program, or with `plain` the plain client.
    Loaded: the client pinned to LOAD_CPUS (where BusyLoops run), the machine kept off them."""
    p, slave = start_peer(peer, 16455, latency_ms, cpus=other_cpus() if loaded else None)
    cmd = [plain, "--port", slave, firmware] if plain else [upload, "--port", slave, "--wait", "10", firmware]
    rc, wall, cpu, rss, _, _ = run_measured(cmd, cpus=LOAD_CPUS if loaded else None)
    r = peer_report(p)
    value = lambda key: float(r.get(key, "nan"))
    return {
        "ok": rc == 0 and r.get("phase") == "done",
        "wall": wall, "cpu": cpu, "rss": rss, "exchange": value("exchange_s"), "limit": value("limit_s"),
        "line": value("line_s"), "idle": value("idle_s"), "idle_count": int(r.get("idle_count", "0")),
        "step_gap": value("step_gap_s"), "step2": value("step2_s"), "step2_line": value("step2_line_s"),
        "chunk_wait": value("step2_chunk_wait_s"), "piece_idle": value("step2_piece_idle_s"),
        "piece_idle_count": int(r.get("step2_piece_idle_count", "0")),
    }


def side_by_side(upload, plain, peer, firmware, latency_ms, loaded):
    """The program and the plain client at once, each with a machine of its own, in the same
    conditions: (program's result, plain client's result)."""
    out = {}
    runs = [threading.Thread(target=lambda k=k, c=c: out.__setitem__(
        k, pty_update(upload, peer, firmware, latency_ms, plain=c, loaded=loaded))) for k, c in (("nqv", None),
                                                                                                  ("plain", plain))]
    for t in runs:
        t.start()
    for t in runs:
        t.join()
    return out["nqv"], out["plain"]


def line_limit(support, firmware, verify_s=0.3, latency_s=LATENCY_S):
    """What the exchange needs at least (as bench/PacedPeer.cpp counts it): the loader start, every
    byte at the loader's rate, the machine's check, and the 32 waits for the machine."""
    line = 3.5 + (support + firmware + 36) * BYTE_S + verify_s
    return line, line + 30 * (BYTE_S + latency_s) + 2 * latency_s


def standin_env(standin_dir, report=None, verify_s=None, events=True):
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = standin_dir + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    if report:
        env["NQV_STANDIN_REPORT"] = report
    if verify_s is not None:
        env["NQV_STANDIN_VERIFY_S"] = str(verify_s)
    if not events:
        env["NQV_STANDIN_NO_EVENTS"] = "1"
    return env


def d2xx_update(upload, standin_dir, firmware):
    """One update through the D2XX backend and the stand-in library. The stand-in hands bytes over at
    once but signals their arrival at most once per latency period (the 2 ms the backend sets), so
    the limit counts that timer for each wait, as the pty's counts the 1 ms of the udev rule. CPU is
    the program's from its first step to its result, without the stand-in's own thread."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".report") as rep:
        rows, rc = phases([upload, "--driver=d2xx", "--wait", "10", firmware], env=standin_env(standin_dir, rep.name))
        r = dict(line.partition(" ")[::2] for line in rep.read().splitlines())
    support, fw = int(r.get("support_bytes", "0")), int(r.get("firmware_bytes", "0"))
    line, limit = line_limit(support, fw, latency_s=D2XX_LATENCY_S)
    _, bare_limit = line_limit(support, fw, latency_s=0.0)
    exchange = float(r.get("exchange_s", "nan"))
    wall = sum(dt for _, dt, _, _ in rows)
    cpu = sum(dt * c / 100 for _, dt, c, _ in rows)
    return {"ok": rc == 0 and r.get("phase") == "done", "wall": wall, "cpu": cpu, "exchange": exchange,
            "limit": limit, "bare_limit": bare_limit, "line": line}


def sample(pid, seen, skip=("d2xx-events",)):
    """(cpu s, wake-ups) of the program so far, over all its threads, those that ended included
    (`seen` keeps each thread's last figures), without the stand-in library's own thread (as FTDI's
    library's would be left out): CPU from /proc/PID/task/TID/schedstat (nanoseconds; stat counts
    only whole clock ticks), wake-ups as the voluntary context switches of /proc/PID/task/TID/status
    (each a sleep that ended)."""
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return None
    for tid in tids:
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as f:
                name = f.read().strip()
            with open(base + "schedstat") as f:
                cpu = int(f.read().split()[0]) / 1e9
            switches = 0
            with open(base + "status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        switches = int(line.split()[1])
            seen[tid] = (cpu, switches, name in skip)
        except OSError:
            pass
    kept = [v for v in seen.values() if not v[2]]
    return sum(v[0] for v in kept), sum(v[1] for v in kept)


def phases(cmd, env=None):
    """Runs the console program with --json and samples its CPU and wake-ups at every step event:
    returns [(phase, seconds, cpu %, wake-ups a second)] and the exit status."""
    p = subprocess.Popen(PREFIX + cmd + ["--json"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    sel = selectors.DefaultSelector()
    sel.register(p.stdout, selectors.EVENT_READ)
    marks = []  # (name, time, cpu, switches)
    seen = {}
    buf = b""
    done = False
    while not done:
        for _ in sel.select(timeout=1.0):
            chunk = os.read(p.stdout.fileno(), 65536)
            if not chunk:
                done = True
                break
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                try:
                    e = json.loads(line)
                except ValueError:
                    continue
                now = time.monotonic()
                s = sample(p.pid, seen)
                if s is None:
                    continue
                if e.get("event") == "step":
                    marks.append((e["step"], now, *s))
                elif e.get("event") == "result":
                    marks.append(("end", now, *s))
    p.wait()
    out = []
    for a, b in zip(marks, marks[1:]):
        dt = b[1] - a[1]
        out.append((a[0], dt, 100 * (b[2] - a[2]) / dt if dt > 0 else 0, (b[3] - a[3]) / dt if dt > 0 else 0))
    return out, p.returncode


def station(upload, peer, firmware, k):
    """k machines on k pseudo-terminals, one station: the slowest update's duration, the wall time,
    the CPU of the station, when the last machine's first byte came after the station's start, the
    slowest line against its limit, and whether all succeeded. The simulated machines run on half
    the cores, the station on the other half: 64 of them at real-time priority would otherwise take
    the station's cores from it, and at normal priority be late themselves, which would count as
    the station's."""
    cpus = sorted(os.sched_getaffinity(0))
    half = len(cpus) // 2
    station_cpus, peer_cpus = (set(cpus[:half]), set(cpus[half:])) if half else (None, None)
    peers = [start_peer(peer, 16455, cpus=peer_cpus) for _ in range(k)]
    cmd = [upload, "--station", "--count", str(k), "--json"]
    for _, slave in peers:
        cmd += ["--port", slave]
    rc, wall, cpu, _, out, start = run_measured(cmd + [firmware], stdout=subprocess.PIPE, cpus=station_cpus)
    durations = [json.loads(l)["duration"] for l in out.splitlines()
                 if l.strip() and json.loads(l).get("event") == "result"]
    reports = [peer_report(p) for p, _ in peers]
    first = [float(r.get("first_byte_monotonic_s", "nan")) for r in reports]
    lines = [float(r.get("exchange_s", "nan")) / float(r.get("limit_s", "nan")) for r in reports]
    return {"ok": rc == 0 and len(durations) == k, "longest": max(durations) if durations else float("nan"),
            "wall": wall, "cpu": cpu, "last_first_byte": max(first) - start, "slowest_line": max(lines)}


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


def window_answer(window, peer, firmware, loaded=False):
    """The window's answer time during one update: (longest wait, its 99th percentile, the timer's
    longest gap, its 99th percentile) and whether the update succeeded. Loaded: the window pinned to
    LOAD_CPUS (where BusyLoops run), the machine kept off them."""
    p, slave = start_peer(peer, 16455, cpus=other_cpus() if loaded else None)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    rc, _, _, _, out, _ = run_measured([window, "--port", slave, firmware], env=env, stdout=subprocess.PIPE,
                                       cpus=LOAD_CPUS if loaded else None)
    r = peer_report(p)
    values = dict(line.partition(" ")[::2] for line in out.splitlines())
    ok = values.get("smile") == "1" and r.get("phase") == "done"
    return tuple(float(values.get(k, "nan")) for k in ("wait_max_ms", "wait_p99_ms", "gap_max_ms", "gap_p99_ms")), ok


def window_phases(uploader, peer, firmware, verify_s):
    """The window program itself (offscreen, nothing posted to it) updating over a paced peer: its
    CPU and wake-ups over all its threads in each phase, from when the machine saw each phase begin
    (the peer's at_*_s marks on the monotonic clock) to the next. Returns [(phase, s, cpu %, wake-ups
    a second)] and whether the machine took the update."""
    p, slave = start_peer(peer, 16455, verify_s=verify_s)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    w = subprocess.Popen(PREFIX + [uploader, "--port", slave, firmware], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=env)
    samples, seen = [], {}
    # The peer ends a while after its verdict (the window stays open, showing its result).
    while p.poll() is None:
        s = sample(w.pid, seen)
        if s is not None:
            samples.append((time.monotonic(), *s))
        time.sleep(0.1)
    r = peer_report(p)
    w.terminate()
    w.wait(timeout=30)
    names = (("reset", "reset"), ("step1", "step 1"), ("step2", "step 2"), ("verdict", "verdict wait"), ("end", ""))
    marks = [(shown, float(r["at_%s_s" % key])) for key, shown in names if "at_%s_s" % key in r]
    rows = []
    for (name, t0), (_, t1) in zip(marks, marks[1:]):
        inside = [x for x in samples if t0 <= x[0] <= t1]
        if len(inside) < 2:
            continue
        a, b = inside[0], inside[-1]
        dt = b[0] - a[0]
        rows.append((name, dt, 100 * (b[1] - a[1]) / dt, (b[2] - a[2]) / dt))
    return rows, r.get("phase") == "done"


def station_window_answer(window, firmware, machines=8):
    # The station window's own loop with `machines` simulated machines updating at once, in real
    # time (the simulated machines run in the updates' threads, as real ones' backends would).
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    rc, _, _, _, out, _ = run_measured([window, "--station", "--simulate=station:%d" % machines, "--count",
                                        str(machines), firmware], env=env, stdout=subprocess.PIPE)
    values = dict(line.partition(" ")[::2] for line in out.splitlines())
    return (tuple(float(values.get(k, "nan")) for k in ("wait_max_ms", "wait_p99_ms", "gap_max_ms", "gap_p99_ms")),
            int(values.get("machines_at_once", "0")), int(values.get("updated", "0")))


def memory(upload, firmware):
    rc, wall, _, rss_kib, _, _ = run_measured([upload, "--simulate", "--sim-speed=1000", firmware])
    return rc == 0, rss_kib / 1024.0, wall


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--upload", required=True, help="the console program nqv-upload")
    ap.add_argument("--peer", required=True, help="nqv-bench-peer")
    ap.add_argument("--plain", help="nqv-bench-plain (the plain client beside the program in step 2)")
    ap.add_argument("--window", help="nqv-bench-window (the window's answer time)")
    ap.add_argument("--uploader", help="nqv-uploader, the window program (its CPU and wake-ups in each phase)")
    ap.add_argument("--standin", help="the folder of the D2XX stand-in library (libftd2xx.so)")
    ap.add_argument("--label", default="", help="a title for the table")
    ap.add_argument("--sizes", default="4096,32768,262144,1048576", help="firmware sizes, bytes")
    ap.add_argument("--mem-mib", default="1,8,64", help="firmware sizes through the simulated machine, MiB")
    ap.add_argument("--repeat", type=int, default=1, help="runs per size (the median is shown)")
    ap.add_argument("--verdict-s", type=float, default=60, help="the machine's check in the phase measurement")
    ap.add_argument("--step2-sizes", default="262144,1048576", help="firmware sizes of the step 2 table, bytes")
    ap.add_argument("--latencies", default="1,16", help="the converter's latency timers of the step 2 table, ms")
    ap.add_argument("--loads", default="quiet,loaded",
                    help="the step 2 table's computers: quiet, loaded (two busy loops on the client's two cores)")
    ap.add_argument("--station", type=int, default=64, help="machines of the station measurement (0: none)")
    ap.add_argument("--window-runs", type=int, default=1,
                    help="runs of the window's measurement on each computer (each run's longest is shown)")
    ap.add_argument("--window-loads", default="quiet,loaded",
                    help="the window's computers: quiet, loaded (two busy loops on the window's two cores)")
    ap.add_argument("--skip", default="",
                    help="parts to leave out: sizes,d2xx,step2,phases,station,window,memory")
    ap.add_argument("--rt", action="store_true",
                    help="run the programs under a real-time scheduling class (chrt -f, needs root), so that "
                         "other work on a busy computer does not delay them")
    ap.add_argument("--no-peer-rt", action="store_true",
                    help="leave the simulated machines at normal priority too (they get real-time as root)")
    args = ap.parse_args()
    if args.rt:
        PREFIX.extend(["chrt", "-f", "20"])
    if os.geteuid() == 0 and not args.no_peer_rt:
        PEER_PREFIX.extend(["chrt", "-f", "30"])
    skip = set(x for x in args.skip.split(",") if x)

    folder = tempfile.mkdtemp(prefix="nqv-bench-")
    sizes = [int(x) for x in args.sizes.split(",") if x]
    print("# %s: the programs at %s priority, the simulated machines at %s" % (
        args.label or "benchmark", "real-time" if args.rt else "normal",
        "real-time" if PEER_PREFIX else "normal"), flush=True)
    if "sizes" not in skip:
        print("\n| firmware | wall / line-rate limit | wall / bare line time | idle > 3 ms (count) | step gap | CPU % of wall | ok |")
        print("|---|---|---|---|---|---|---|")
        for size in sizes:
            fw = write_firmware(folder, size)
            runs = sorted((pty_update(args.upload, args.peer, fw) for _ in range(args.repeat)),
                          key=lambda r: r["exchange"] / r["limit"])
            r = runs[len(runs) // 2]
            print("| %d KB | %.5f (%.3f s / %.3f s) | %.5f | %.3f s (%d) | %.1f ms | %.2f | %s |" % (
                size // 1024, r["exchange"] / r["limit"], r["exchange"], r["limit"], r["exchange"] / r["line"],
                r["idle"], r["idle_count"],
                r["step_gap"] * 1000, 100 * r["cpu"] / r["wall"], "yes" if r["ok"] else "NO"), flush=True)
        print("\nlimits: wall at most %.3f x the line-rate limit, idle at most %.3f s over 32 KB, CPU at most %.1f %%"
              % (LIMITS["wall"], LIMITS["idle"], LIMITS["cpu"]))

    if args.standin and "d2xx" not in skip:
        print("\nThrough D2XX (the stand-in library, which signals arrivals at most once per 2 ms latency period, "
              "so the limit counts 2 ms for each wait; CPU without the stand-in's own thread):\n")
        print("| firmware | wall / line-rate limit | wall / the limit without the latency timer | wall / bare line time | CPU % of wall | ok |")
        print("|---|---|---|---|---|---|")
        for size in sizes:
            fw = write_firmware(folder, size)
            runs = sorted((d2xx_update(args.upload, args.standin, fw) for _ in range(args.repeat)),
                          key=lambda r: r["exchange"] / r["limit"])
            r = runs[len(runs) // 2]
            print("| %d KB | %.5f (%.3f s / %.3f s) | %.5f | %.5f | %.2f | %s |" % (
                size // 1024, r["exchange"] / r["limit"], r["exchange"], r["limit"], r["exchange"] / r["bare_limit"],
                r["exchange"] / r["line"], 100 * r["cpu"] / r["wall"], "yes" if r["ok"] else "NO"), flush=True)

    if args.plain and "step2" not in skip:
        print("\nStep 2 beside the plain client (bench/PlainClient.cpp: each chunk written whole, non-blocking), both "
              "at once, each with a machine of its own. *Least* is what step 2 needs at least: every byte's line "
              "time and, at each chunk boundary, the echo's way back through the converter, which holds it for "
              "its latency timer. *Chunk waits*: what the client added at the boundaries; *idle inside chunks*: "
              "the line standing idle within them. Loaded: two busy loops on the client's two cores.\n")
        print("| firmware | latency timer | computer | nqv-upload: step 2 / least | plain: step 2 / least "
              "| nqv-upload: chunk waits, idle inside chunks | plain: chunk waits, idle inside chunks "
              "| CPU s (nqv-upload / plain) | peak RSS MiB (nqv-upload / plain) | ok |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        ratio = lambda r: r["step2"] / r["step2_line"]
        for size in [int(x) for x in args.step2_sizes.split(",") if x]:
            fw = write_firmware(folder, size)
            for latency in [int(x) for x in args.latencies.split(",") if x]:
                for load in [x for x in args.loads.split(",") if x]:
                    pairs = []
                    for _ in range(args.repeat):
                        if load == "loaded":
                            with BusyLoops():
                                pairs.append(side_by_side(args.upload, args.plain, args.peer, fw, latency, True))
                        else:
                            pairs.append(side_by_side(args.upload, args.plain, args.peer, fw, latency, False))
                    nqv = sorted((p[0] for p in pairs), key=ratio)[len(pairs) // 2]
                    plain = sorted((p[1] for p in pairs), key=ratio)[len(pairs) // 2]
                    print("| %d KB | %d ms | %s | %.5f | %.5f | %.3f s, %.3f s (%d) | %.3f s, %.3f s (%d) "
                          "| %.2f / %.2f | %.1f / %.1f | %s |" % (
                              size // 1024, latency, load, ratio(nqv), ratio(plain),
                              nqv["chunk_wait"], nqv["piece_idle"], nqv["piece_idle_count"],
                              plain["chunk_wait"], plain["piece_idle"], plain["piece_idle_count"],
                              nqv["cpu"], plain["cpu"], nqv["rss"] / 1024, plain["rss"] / 1024,
                              "yes" if all(p[0]["ok"] and p[1]["ok"] for p in pairs) else "NO"), flush=True)
        print("\nlimit: nqv-upload's step 2 at most %.3f x what it needs, and below the plain client's" % LIMITS["step2"])

    if "phases" not in skip:
        fw = write_firmware(folder, 32768)
        print("\nCPU and wake-ups in each phase of a 32 KB update whose verdict takes %.0f s:\n" % args.verdict_s)
        print("| path | phase | s | CPU % of a core | wake-ups a second |")
        print("|---|---|---|---|---|")
        p, slave = start_peer(args.peer, 16455, verify_s=args.verdict_s)
        rows, rc = phases([args.upload, "--port", slave, "--wait", "10", fw])
        peer_report(p)
        runs = [("tty", rows, rc)]
        if args.standin:
            rows, rc = phases([args.upload, "--driver=d2xx", "--wait", "10", fw],
                              env=standin_env(args.standin, verify_s=args.verdict_s))
            runs.append(("D2XX", rows, rc))
        for path, rows, rc in runs:
            for name, dt, cpu, wakes in rows:
                print("| %s | %s | %.1f | %.3f | %.1f |" % (path, name, dt, cpu, wakes), flush=True)
            if rc != 0:
                print("| %s | (the update failed: status %d) | | | |" % (path, rc))
        print("\nlimits: at most %.1f %% of a core and %d wake-ups a second in every phase"
              % (LIMITS["phase_cpu"], LIMITS["phase_wakeups"]))
        if args.uploader:
            rows, ok = window_phases(args.uploader, args.peer, fw, args.verdict_s)
            print("\nThe window program (offscreen), the same update:\n")
            print("| path | phase | s | CPU % of a core | wake-ups a second |")
            print("|---|---|---|---|---|")
            for name, dt, cpu, wakes in rows:
                print("| window, tty | %s | %.1f | %.3f | %.1f |" % (name, dt, cpu, wakes), flush=True)
            if not ok:
                print("| window, tty | (the update failed) | | | |")
            print("\nlimits: at most %.1f %% of a core and %d wake-ups a second in every phase"
                  % (LIMITS["phase_cpu"], LIMITS["window_wakeups"]))

    if args.station > 0 and "station" not in skip:
        fw = write_firmware(folder, 32768)
        one = station(args.upload, args.peer, fw, 1)
        many = station(args.upload, args.peer, fw, args.station)
        print("\n| station, 32 KB each | slowest update | x one machine | wall | CPU % of a core per machine "
              "| last machine's first byte after the start | slowest line / its limit | ok |")
        print("|---|---|---|---|---|---|---|---|")
        for k, r in ((1, one), (args.station, many)):
            print("| %d machine%s | %.3f s | %.4f | %.3f s | %.3f | %.3f s | %.5f | %s |" % (
                k, "" if k == 1 else "s", r["longest"], r["longest"] / one["longest"], r["wall"],
                100 * r["cpu"] / (k * r["wall"]), r["last_first_byte"], r["slowest_line"],
                "yes" if r["ok"] else "NO"), flush=True)
        print("\nlimits: at most %.2f x one machine's time, %.1f %% of a core per machine, the last first byte "
              "within %.1f s" % (LIMITS["station_x"], LIMITS["station_cpu"], LIMITS["station_first_s"]))

    print("\n| measure | value | limit |\n|---|---|---|")
    fw4 = write_firmware(folder, 4096)
    w = wakeups_while_searching(args.upload, fw4)
    print("| wake-ups a second while searching for a machine | %.1f | %.0f |" % (w, LIMITS["wakeups"]), flush=True)
    if args.window and "window" not in skip:
        # The wait of an event posted every 2 ms from another thread; the 5 ms timer's longest gap
        # between two ticks beside it (it also counts the part of a period in which no tick was due).
        row = "%.1f ms (99th pct %.1f ms; 5 ms timer's longest gap %.1f ms, 99th pct %.1f ms)"
        fw = write_firmware(folder, 32768)
        for load in [x for x in args.window_loads.split(",") if x]:
            runs = []
            for _ in range(args.window_runs):
                if load == "loaded":
                    with BusyLoops():
                        runs.append(window_answer(args.window, args.peer, fw, True))
                else:
                    runs.append(window_answer(args.window, args.peer, fw, False))
            beside = "" if load == "quiet" else ", beside two busy loops"
            worst, _ = max(runs, key=lambda r: r[0][0])
            print("| window: longest wait of an event for its answer, 32 KB update%s%s | " % (
                beside, "" if all(ok for _, ok in runs) else " (an update FAILED)") + row % worst
                + " | %.0f ms |" % LIMITS["window_ms"], flush=True)
            if len(runs) > 1:
                print("| window: the longest wait of each of %d runs%s | %s ms | %.0f ms |"
                      % (len(runs), beside, ", ".join("%.1f" % w[0] for w, _ in runs), LIMITS["window_ms"]),
                      flush=True)
        w, most, updated = station_window_answer(args.window, write_firmware(folder, 32768))
        print("| station window: longest wait of an event, 8 simulated machines, 32 KB each (%d at once, %d updated)"
              " | " % (most, updated) + row % w + " | %.0f ms |" % LIMITS["window_ms"], flush=True)
    if "memory" not in skip:
        for mib in [int(x) for x in args.mem_mib.split(",") if x]:
            fw = write_firmware(folder, mib * 1024 * 1024)
            ok, rss, wall = memory(args.upload, fw)
            print("| peak RSS, %d MiB through the simulated machine | %.1f MiB%s | %s MiB |"
                  % (mib, rss, "" if ok else " (failed)", "%d + a few" % mib if mib < 64 else "under 200"), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
