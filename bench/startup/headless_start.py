#!/usr/bin/env python3
"""Start-up of `quorlin --headless --line sip`: the time from the start of the
process until it logs "quorlin.main: running" (the job file read, the SIP
stack listening, the scheduler started), median of --runs starts.

Given several programs (a build from before a change and one from after),
their starts alternate, so that a busy machine weighs on both alike. For each
program the shared libraries mapped by its first run are counted from
/proc/PID/maps, those of the window toolkit (Qt Widgets, Qt Gui) named, and
the resident memory then read from /proc/PID/status.

Not run by CTest. Run after a build:
    bench/startup/headless_start.py [--runs 10] [PROGRAM ...]   (default: build/app/quorlin)
Every run has its own data folder, runtime folder and a free SIP port on
127.0.0.1, and no session bus; nothing leaves the machine.
"""

import argparse
import os
import re
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def free_port():
    # Free for both UDP and TCP, as the SIP stack listens on both.
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.bind(("127.0.0.1", 0))
            port = udp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
                try:
                    tcp.bind(("127.0.0.1", port))
                except OSError:
                    continue
            return port
    raise SystemExit("no free port")


def mapped_libraries(pid):
    libs = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            parts = line.split()
            if len(parts) >= 6 and ".so" in parts[5]:
                libs.add(parts[5])
    return sorted(libs)


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def one_start(program, work, index, want_maps):
    data = work / f"run-{index}"
    data.mkdir()
    ini = ("[Main]\r\nConfig_Device=SIP\r\nConfig_UseSAPI=FALSE\r\nConfig_SIPTransport=UDP\r\n"
           f"Config_SIPLocalPort={free_port()}\r\n")
    (data / "Quorlin.ini").write_bytes(ini.encode("cp932"))
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env.update({
        "XDG_RUNTIME_DIR": str(data),
        "XDG_CONFIG_HOME": str(data / "config"),
        "XDG_DATA_HOME": str(data / "share"),
        "DBUS_SESSION_BUS_ADDRESS": f"unix:path={data}/no-bus",
        "QUORLIN_SPEECH": "sim",
    })
    begin = time.monotonic()
    proc = subprocess.Popen([program, "--headless", "--line", "sip", "--data-dir", str(data)],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seen = b""
    elapsed = None
    deadline = begin + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], 0.5)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        chunk = os.read(proc.stderr.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
        if b"quorlin.main: running" in seen:
            elapsed = time.monotonic() - begin
            break
    libs = (mapped_libraries(proc.pid), resident_mb(proc.pid)) if want_maps and elapsed is not None else None
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if elapsed is None:
        sys.stderr.write(seen.decode(errors="replace"))
        raise SystemExit(f"{program} never said it was running")
    return elapsed, libs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    root = Path(__file__).resolve().parents[2]
    programs = args.programs or [str(root / "build/app/quorlin")]
    times = {p: [] for p in programs}
    maps = {}
    with tempfile.TemporaryDirectory(prefix="quorlin-start.") as tmp:
        work = Path(tmp)
        index = 0
        # One start of each first, not counted: the page cache is warm for all.
        for p in programs:
            index += 1
            _, maps[p] = one_start(p, work, index, True)
        for _ in range(args.runs):
            for p in programs:
                index += 1
                elapsed, _ = one_start(p, work, index, False)
                times[p].append(elapsed)
    for p in programs:
        libs, rss = maps[p]
        toolkit = [Path(l).name for l in libs if re.search(r"libQt6(Widgets|Gui)\.so", l)]
        ms = sorted(t * 1000 for t in times[p])
        print(f"{p}\n  start until running: median {statistics.median(ms):.0f} ms "
              f"(min {ms[0]:.0f}, max {ms[-1]:.0f}, {len(ms)} runs)\n"
              f"  shared libraries mapped: {len(libs)}; window toolkit: {', '.join(toolkit) or 'none'}; "
              f"resident when running: {rss:.1f} MB")


if __name__ == "__main__":
    main()
