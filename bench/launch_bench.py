#!/usr/bin/env python3
"""The launch benchmark: from the page's launch_game call to the game process starting.

Runs the test host (the launcher's real commands without a window) in a fresh home that
holds an installed vanilla 1.20.1 (the vendor's real metadata, small real jars for its
libraries and natives, the fake game as its client jar) and a Java of the required major
in the managed runtime folder. The launcher's own "wrapper" setting puts a tiny program
in front of Java that writes the moment it starts and ends at once, so the time measured
ends where the game process begins. Then one launch runs under strace to count what the
launch does on disk (files opened for reading and for writing, stat calls), the wrapper
process left out.

Build first (tools/build.sh). Usage: bench/launch_bench.py [runs]
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, "build")
HOST = os.path.join(BUILD, "kivo-launcher-testhost")
CLIENT_JAR = os.path.join(BUILD, "fakegame", "client.jar")
TESTDATA = os.path.join(ROOT, "..", "shared", "testdata", "mojang")
VERSION = "1.20.1"
GOAL_MS = 300


def library_paths(doc):
    for lib in doc.get("libraries", []):
        downloads = lib.get("downloads", {})
        if "artifact" in downloads:
            yield downloads["artifact"]["path"]
        for c in downloads.get("classifiers", {}).values():
            yield c["path"]


def make_home(base):
    home = os.path.join(base, "home")
    data = os.path.join(home, ".rezedarozada")
    with open(os.path.join(TESTDATA, VERSION + ".json"), encoding="utf-8") as f:
        doc = json.load(f)
    vdir = os.path.join(data, "versions", VERSION)
    os.makedirs(vdir)
    with open(os.path.join(vdir, VERSION + ".json"), "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=2, sort_keys=True)
    shutil.copy(CLIENT_JAR, os.path.join(vdir, VERSION + ".jar"))
    for rel in set(library_paths(doc)):
        path = os.path.join(data, "libraries", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
            z.writestr("lib" + os.path.basename(rel)[:-4] + ".so", "native")
    # A Java of the needed major in the managed runtime folder.
    java_home = os.path.dirname(os.path.dirname(os.path.realpath(shutil.which("java"))))
    major = doc.get("javaVersion", {}).get("majorVersion", 17)
    os.makedirs(os.path.join(data, "runtime"))
    os.symlink(java_home, os.path.join(data, "runtime", "jre-%d" % major))
    # The wrapper: the moment the game process starts, then an end.
    stamp = os.path.join(base, "stamp")
    wrapper = os.path.join(base, "game-start.sh")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\ndate +%%s.%%N > "%s"\n' % stamp)
    os.chmod(wrapper, 0o755)
    inst = os.path.join(data, "instances", "bench")
    os.makedirs(inst)
    with open(os.path.join(data, "instances", ".kivo-migrated"), "w"):
        pass
    with open(os.path.join(inst, "instance.json"), "w", encoding="utf-8") as f:
        json.dump({"id": "bench", "name": "Bench", "mc_version": VERSION, "loader": "vanilla"}, f, indent=2)
    with open(os.path.join(data, "rezedarozada_config.json"), "w", encoding="utf-8") as f:
        json.dump({"java_auto": True, "wrapper": wrapper, "optimized": False, "selected_instance": "bench"}, f, indent=2)
    return home, stamp


def request(i):
    return json.dumps({"id": i, "cmd": "launch_game", "args": {"request": {
        "version": VERSION, "loader": "vanilla", "instance_id": "bench",
        "quick_play_kind": None, "quick_play_value": None}}}) + "\n"


def launch_once(home, stamp, prefix=(), on_send=None):
    env = dict(os.environ, HOME=home, USERPROFILE=home)
    host = subprocess.Popen(list(prefix) + [HOST, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, text=True)
    # The host is up once it answers a first call.
    host.stdin.write(json.dumps({"id": 0, "cmd": "get_settings_state_not_a_command"}) + "\n")
    host.stdin.flush()
    host.stdout.readline()
    if os.path.exists(stamp):
        os.remove(stamp)
    started = time.time()
    if on_send:
        on_send(started)
    host.stdin.write(request(1))
    host.stdin.flush()
    reply = None
    for line in host.stdout:
        msg = json.loads(line)
        if msg.get("id") == 1:
            reply = msg
            break
    host.stdin.close()
    host.wait()
    with open(stamp) as f:
        began = float(f.read().strip())
    return (began - started) * 1000.0, reply


def disk_counts(trace_file, wrapper, since):
    opened_read = opened_write = stats = 0
    skip = set()
    stat_calls = ("stat", "lstat", "fstat", "newfstatat", "statx", "fstatat64", "access", "faccessat", "faccessat2")
    for line in open(trace_file, errors="replace"):
        m = re.match(r"(\d+)\s+([\d.]+)\s+(\w+)\((.*)", line)
        if not m:
            continue
        pid, stamp, call, rest = m.groups()
        if float(stamp) < since:
            continue
        if call == "execve" and wrapper in rest:
            skip.add(pid)
        if pid in skip:
            continue
        if call in ("open", "openat"):
            if "= -1" in rest:
                continue
            if re.search(r"O_WRONLY|O_RDWR", rest):
                opened_write += 1
            else:
                opened_read += 1
        elif call in stat_calls:
            stats += 1
    return opened_read, opened_write, stats


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    for need in (HOST, CLIENT_JAR):
        if not os.path.exists(need):
            sys.exit("missing %s: build first (tools/build.sh)" % need)
    base = tempfile.mkdtemp(prefix="kivo-launch-bench-")
    try:
        home, stamp = make_home(base)
        times = []
        for _ in range(runs):
            ms, reply = launch_once(home, stamp)
            if not reply or not reply.get("ok"):
                sys.exit("launch failed: %s" % reply)
            times.append(ms)
        print("launch_game -> game process start, %d launches of an installed %s (Java present):" % (runs, VERSION))
        print("  median %.1f ms, best %.1f ms, worst %.1f ms (goal: under %d ms)" %
              (statistics.median(times), min(times), max(times), GOAL_MS))
        if shutil.which("strace"):
            trace = os.path.join(base, "trace.txt")
            sent = []
            launch_once(home, stamp, ["strace", "-f", "-qq", "-ttt", "-o", trace,
                                      "-e", "trace=open,openat,stat,lstat,fstat,newfstatat,statx,access,faccessat,faccessat2,execve"],
                        on_send=sent.append)
            r, w, s = disk_counts(trace, os.path.join(base, "game-start.sh"), sent[0])
            print("  on disk, one launch from the call to its reply (the game process left out): %d files opened for reading, "
                  "%d for writing, %d stat calls" % (r, w, s))
        else:
            print("  (strace not found: no file counts)")
        return 0 if statistics.median(times) < GOAL_MS else 1
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
