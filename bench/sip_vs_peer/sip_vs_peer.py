#!/usr/bin/env python3
"""Processor time of Quorlin's SIP line next to a lean SIP client (baresip).

Both programs run side by side in one run, each registered with the same
registrar (SIPp on loopback), and each places the same call in turn against
the test callee quorlin-callee: G.711 (PCMU), a WAV file playing into the
call, the callee hanging up after --seconds; the received audio is dropped
(baresip has no player, Quorlin no sound card). Printed per program: the
process's processor time per second of call (utime + stime from /proc, taken
from just before the dial until a second after the hang-up), median of
--runs calls, and the ratio. Then the idle figure: both programs ready and
registered, no call, --runs windows of --idle-seconds: processor time (the
threads' run time from /proc/PID/task/*/schedstat), wake-ups per second
(context switches of all threads) and resident memory. The windows begin
REST_SECONDS after the line is ready or the last call ended.

Quorlin runs as users run it: `quorlin --headless --line sip` with a
Quorlin.ini in a temporary data folder; its calls are jobs added over D-Bus
with quorlinctl (the script runs itself inside dbus-run-session).

Not run by CTest. Run from anywhere after a build:
    bench/sip_vs_peer/sip_vs_peer.py [--build DIR] [--seconds 40] [--runs 3] [--idle-seconds 30]
baresip-core is installed with apt-get when baresip is missing (needs root).
The machine may be shared: only processor time of the two processes counts,
never wall-clock load; the spread of the runs shows the noise.
"""

import argparse
import json
import math
import os
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
BUS_MARK = "SIP_VS_PEER_BUS"
HEARD_RMS = 0.1  # a 0.5-amplitude tone after G.711; silence is far below


def fail(text):
    print(f"sip_vs_peer: {text}", file=sys.stderr)
    sys.exit(1)


def ensure_baresip():
    if shutil.which("baresip"):
        return
    print("sip_vs_peer: installing baresip-core (measuring reference only)", file=sys.stderr)
    apt = ["apt-get", "install", "-y", "--no-install-recommends", "baresip-core"]
    if subprocess.run(apt, stdout=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update"], stdout=subprocess.DEVNULL, check=False)
        subprocess.run(apt, stdout=subprocess.DEVNULL, check=False)
    if not shutil.which("baresip"):
        fail("baresip is missing and could not be installed (apt-get install baresip-core)")


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_bound_udp(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                return True
        time.sleep(0.05)
    return False


def write_tone(path, seconds, rate=8000, freq=440.0):
    frames = bytearray()
    for i in range(int(seconds * rate)):
        frames += struct.pack("<h", int(16383 * math.sin(2 * math.pi * freq * i / rate)))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def rms(path, skip=0.5):
    try:
        with wave.open(str(path), "rb") as w:
            if w.getsampwidth() != 2:
                return 0.0
            w.setpos(min(w.getnframes(), int(skip * w.getframerate())))
            data = w.readframes(w.getnframes())
    except (OSError, wave.Error, EOFError):
        return 0.0
    n = len(data) // 2
    if n == 0:
        return 0.0
    samples = struct.unpack(f"<{n}h", data[: n * 2])
    return math.sqrt(sum(s * s for s in samples) / n) / 32768.0


def process_cpu_ms(pid):
    """utime + stime of the whole process, exited threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / CLOCK_TICK


def threads_snapshot(pid):
    """Per thread: run time in ns and context switches."""
    snap = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            runtime = int((task / "schedstat").read_text().split()[0])
            switches = 0
            for line in (task / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
            snap[task.name] = (runtime, switches)
        except (OSError, IndexError, ValueError):
            pass
    return snap


# How long both programs are left alone before an idle window begins.
REST_SECONDS = 2


def resident_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def idle_delta(before, after, seconds):
    ns = switches = 0
    for tid, (runtime, sw) in after.items():
        r0, s0 = before.get(tid, (0, 0))
        ns += runtime - r0
        switches += sw - s0
    return 100.0 * ns / 1e9 / seconds, switches / seconds


class LogWatch:
    """A child's output file, searched for a pattern until a deadline."""

    def __init__(self, path):
        self.path = path

    def wait_for(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        while time.monotonic() < deadline:
            if self.path.exists() and regex.search(self.path.read_text(errors="replace")):
                return True
            time.sleep(0.1)
        return False


class Quorlin:
    name = "quorlin"

    def __init__(self, build, work, tag, registrar_port, wave_file, seconds):
        """With a registrar port: registered there as quorlin (whose server is then the proxy for all calls)."""
        self.build = build
        self.registered = registrar_port is not None
        self.data = work / f"quorlin-{tag}"
        self.data.mkdir()
        # The call lasts until the callee hangs up: the answer time-out must not end it first.
        self.answer_timeout = seconds + 60
        ini = (
            "[Main]\r\n"
            f"Config.WaveMessages.ReadyMessage.Text={wave_file}#13#10\r\n"
            "Config_Device=SIP\r\n"
            f"Config_OffHookTimeOut={self.answer_timeout}\r\n"
            "Config_UseSAPI=FALSE\r\n"
            "Config_SIPTransport=UDP\r\n"
        )
        if self.registered:
            ini += f"Config_SIPServer=127.0.0.1:{registrar_port}\r\nConfig_SIPUser=quorlin\r\n"
        (self.data / "Quorlin.ini").write_bytes(ini.encode("cp932"))
        self.env = dict(os.environ)
        self.env.update({
            "XDG_RUNTIME_DIR": str(self.data),
            "XDG_CONFIG_HOME": str(self.data / "config"),
            "XDG_DATA_HOME": str(self.data / "share"),
            "QUORLIN_SPEECH": "sim",
            # Only to see the registration; nothing else of the line logs at info during a call.
            "QT_LOGGING_RULES": "quorlin.sip.info=true",
        })
        self.log = work / f"quorlin-{tag}.log"
        self.proc = subprocess.Popen(
            [str(build / "app/quorlin"), "--headless", "--line", "sip", "--data-dir", str(self.data)],
            env=self.env, stdout=subprocess.DEVNULL, stderr=open(self.log, "wb"))
        self.calls = 0

    def wait_ready(self):
        return LogWatch(self.log).wait_for(r"registered as SIP" if self.registered else r"quorlin.main: running", 30)

    def dial(self, uri):
        self.calls += 1
        subprocess.run([str(self.build / "tools/ctl/quorlinctl"), "add", "--numbers", uri, "--answer-timeout",
                        str(self.answer_timeout), "--comment", f"bench {self.calls}"],
                       env=self.env, stdout=subprocess.DEVNULL, check=True)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Baresip:
    name = "baresip"

    def __init__(self, work, tag, registrar_port, wave_file):
        """With a registrar port: registered there as baresip; calls go straight to the callee either way."""
        self.registered = registrar_port is not None
        self.conf = work / f"baresip-{tag}"
        self.conf.mkdir()
        self.ctrl_port = free_port(socket.SOCK_STREAM)
        (self.conf / "config").write_text(
            "poll_method epoll\n"
            f"sip_listen 127.0.0.1:{free_port(socket.SOCK_DGRAM)}\n"
            "audio_player none\n"
            f"audio_source aufile,{wave_file}\n"
            "audio_alert none\n"
            "ausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n"
            "statmode_default off\n"
            f"ctrl_tcp_listen 127.0.0.1:{self.ctrl_port}\n"
            "module_path /usr/lib/baresip/modules\n"
            "module ctrl_tcp.so\nmodule g711.so\nmodule aufile.so\n"
            "module_app account.so\nmodule_app menu.so\n")
        aor = f"sip:baresip@127.0.0.1:{registrar_port}" if self.registered else "sip:baresip@127.0.0.1"
        regint = 3600 if self.registered else 0
        (self.conf / "accounts").write_text(f"<{aor}>;regint={regint};audio_codecs=PCMU/8000/1\n")
        self.log = work / f"baresip-{tag}.log"
        self.proc = subprocess.Popen(["baresip", "-4", "-f", str(self.conf)], stdin=subprocess.DEVNULL,
                                     stdout=open(self.log, "wb"), stderr=subprocess.STDOUT)

    def wait_ready(self):
        return LogWatch(self.log).wait_for(r"200 OK.*binding" if self.registered else r"baresip is ready", 30)

    def dial(self, uri):
        message = json.dumps({"command": "dial", "params": uri, "token": "bench"}).encode()
        with socket.create_connection(("127.0.0.1", self.ctrl_port), timeout=5) as s:
            s.sendall(str(len(message)).encode() + b":" + message + b",")
            s.recv(4096)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def one_call(program, build, work, seconds, index, per_thread=False):
    record = work / f"heard-{program.name}-{index}.wav"
    callee = subprocess.Popen(
        [str(build / "tools/callee/quorlin-callee"), "--port", "0", "--answer-after", "0.2",
         "--hangup-after", str(seconds), "--record", str(record)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    port = None
    for line in callee.stderr:
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if match:
            port = int(match.group(1))
            break
    if port is None:
        callee.kill()
        fail("quorlin-callee did not start")
    before = process_cpu_ms(program.proc.pid)
    program.dial(f"sip:100@127.0.0.1:{port}")
    if per_thread and seconds >= 10:
        # The steady call: from a quarter of the call to three quarters of it.
        time.sleep(seconds / 4)
        mid = threads_snapshot(program.proc.pid)
        time.sleep(seconds / 2)
        print_threads(program, mid, threads_snapshot(program.proc.pid), seconds / 2)
    try:
        out, _ = callee.communicate(timeout=seconds + 60)
    except subprocess.TimeoutExpired:
        callee.kill()
        fail(f"{program.name}: the call did not end")
    time.sleep(1.0)  # the BYE's transaction and the call's release
    used = process_cpu_ms(program.proc.pid) - before
    summary = json.loads(out.strip().splitlines()[-1])
    connected = summary.get("connectedSeconds", 0.0)
    heard = rms(record)
    if not summary.get("answered") or connected < seconds - 1 or heard < HEARD_RMS:
        fail(f"{program.name}: call {index} not as expected (connected {connected:.1f} s, heard rms {heard:.3f})")
    return 100.0 * used / (connected * 1000.0), used


def spread(values, fmt):
    return " ".join(fmt.format(v) for v in values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.environ.get("QUORLIN_BINARY_DIR", str(REPO / "build")))
    parser.add_argument("--seconds", type=int, default=40)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs, recordings)")
    parser.add_argument("--idle-only", action="store_true",
                        help="measure only the registered idle line, with a figure per thread")
    parser.add_argument("--threads", action="store_true",
                        help="also print each thread's share in the middle of each call")
    args = parser.parse_args()

    if not os.environ.get(BUS_MARK):
        if not shutil.which("dbus-run-session"):
            fail("dbus-run-session is missing (Debian package dbus)")
        os.environ[BUS_MARK] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__] + sys.argv[1:])

    build = Path(args.build).resolve()
    for tool in ("app/quorlin", "tools/ctl/quorlinctl", "tools/callee/quorlin-callee"):
        if not (build / tool).exists():
            fail(f"{build / tool} is missing: build first")
    if not shutil.which("sipp"):
        fail("sipp is missing (Debian package sip-tester)")
    ensure_baresip()

    tmp = tempfile.mkdtemp(prefix="sip_vs_peer.")
    try:
        work = Path(tmp)
        wave_file = work / "message.wav"
        write_tone(wave_file, args.seconds + 10)
        registrar_port = free_port(socket.SOCK_DGRAM)
        registrar = subprocess.Popen(
            ["sipp", "-sf", str(HERE / "registrar.xml"), "-i", "127.0.0.1", "-p", str(registrar_port),
             "-nostdin", "-timeout", "0"], cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        programs = []
        try:
            if not wait_bound_udp(registrar_port):
                fail("sipp did not start")

            # Idle, registered. A registered line sends its calls through its server
            # (the registrar here, which takes no calls), so the calls follow with
            # fresh instances that dial the callee directly.
            programs = start_programs(build, work, "idle", registrar_port, wave_file, args.seconds)
            time.sleep(REST_SECONDS)
            idle = measure_idle(programs, args.runs, args.idle_seconds, per_thread=args.idle_only)
            stop_programs(programs)
            if args.idle_only:
                print(f"Idle: SIP line ready and registered, no call; median of {args.runs} windows "
                      f"of {args.idle_seconds:.0f} s")
                print_idle(idle)
                return

            programs = start_programs(build, work, "call", None, wave_file, args.seconds)
            calls = {p.name: [] for p in programs}
            for run in range(args.runs):
                # Alternate who goes first, so that a busy spell of the machine hits both alike.
                for p in (programs if run % 2 == 0 else programs[::-1]):
                    pct, used = one_call(p, build, work, args.seconds, run, args.threads)
                    calls[p.name].append(pct)
                    print(f"  call {run + 1} {p.name:8} {used:7.0f} ms processor time, {pct:.2f}% of one core",
                          flush=True)
            # The same instances once more at rest: a line must fall idle again after its calls.
            time.sleep(REST_SECONDS)
            after = measure_idle(programs, 1, args.idle_seconds, per_thread=args.threads)
        finally:
            stop_programs(programs)
            registrar.terminate()
            registrar.wait(10)
    finally:
        if args.keep:
            print(f"sip_vs_peer: work folder kept: {tmp}", file=sys.stderr)
        else:
            shutil.rmtree(tmp, ignore_errors=True)

    q, b = statistics.median(calls["quorlin"]), statistics.median(calls["baresip"])
    print(f"\nCall: {args.seconds} s of G.711 (PCMU) to quorlin-callee, a WAV file playing into it; "
          f"median of {args.runs}")
    for name in ("quorlin", "baresip"):
        print(f"  {name:8} {statistics.median(calls[name]):.2f}% of one core   (runs: {spread(calls[name], '{:.2f}%')})")
    print(f"  ratio quorlin / baresip: {q / b:.2f}" if b > 0 else "  ratio: baresip used no measurable time")
    print(f"\nIdle: SIP line ready and registered, no call; median of {args.runs} windows of {args.idle_seconds:.0f} s")
    print_idle(idle)
    print(f"Idle after the calls (not registered), one window of {args.idle_seconds:.0f} s")
    print_idle(after)


def start_programs(build, work, tag, registrar_port, wave_file, seconds):
    programs = [Quorlin(build, work, tag, registrar_port, wave_file, seconds),
                Baresip(work, tag, registrar_port, wave_file)]
    for p in programs:
        if not p.wait_ready():
            stop_programs(programs)
            fail(f"{p.name} did not get ready (see its log in the work folder, --keep)")
    return programs


def stop_programs(programs):
    for p in programs:
        if p.proc.poll() is None:
            p.stop()


def measure_idle(programs, windows, seconds, per_thread=False):
    idle = {p.name: [] for p in programs}
    for _ in range(windows):
        before = {p.name: threads_snapshot(p.proc.pid) for p in programs}
        time.sleep(seconds)
        for p in programs:
            after = threads_snapshot(p.proc.pid)
            idle[p.name].append(idle_delta(before[p.name], after, seconds) + (resident_mb(p.proc.pid),))
            if per_thread:
                print_threads(p, before[p.name], after, seconds)
    return idle


def print_threads(program, before, after, seconds):
    parts = []
    for tid, (runtime, sw) in sorted(after.items()):
        r0, s0 = before.get(tid, (0, 0))
        try:
            name = Path(f"/proc/{program.proc.pid}/task/{tid}/comm").read_text().strip()
        except OSError:
            name = "?"
        parts.append(f"{name}[{tid}] {100.0 * (runtime - r0) / 1e9 / seconds:.3f}% {(sw - s0) / seconds:.1f}/s")
    print(f"  {program.name:8} threads: " + ", ".join(parts), flush=True)


def print_idle(idle):
    for name in ("quorlin", "baresip"):
        cpu = statistics.median(c for c, _, _ in idle[name])
        wake = statistics.median(w for _, w, _ in idle[name])
        rss = statistics.median(r for _, _, r in idle[name])
        runs = spread([c for c, _, _ in idle[name]], "{:.3f}%")
        print(f"  {name:8} {cpu:.3f}% of one core, {wake:.1f} wake-ups/s, {rss:.0f} MB resident   (windows: {runs})")


if __name__ == "__main__":
    main()
