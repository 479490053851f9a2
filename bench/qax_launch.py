#!/usr/bin/env python3
"""How fast `qax` comes up and how quietly its window idles, as a person starting it meets it:

  headless   the whole process to its first frame (QV_FIRST_FRAME, ui/present/Application.h), beside
             /bin/true started the same way; both pinned to one core (taskset -c CPU), runs paired
  window     the same in a window on a private Xvfb, to the first frame presented on screen
  idle       the window left alone for IDLE seconds (default 10) after it settled: CPU time over wall
             time, on a first launch (a new settings folder: the help shows) and on a second (the same
             folder again), each with the category wheel on screen and after a query typed into it
             (xdotool, Debian package xdotool, taps the result strip and types "10 km in miles"). The
             audio output is openal-soft's null device, whose mixer runs as a sound card's would.
  libraries  the shared libraries the program loads at start (the dynamic loader's own list)

Medians over RUNS runs (default 15; a first run warms the caches and is not counted). Goals: headless
at most 200 ms, window at most 300 ms, idle at most 1 % of a core.
Usage: bench/qax_launch.py [build tree, default build/release] [--cpu N] [--idle SECONDS]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import commandline  # noqa: E402  (standard output that cannot be written, as the scripts say it)


def start_xvfb():
    """A private X server; its display name, and the process."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        sys.exit("Xvfb did not start (Debian package xvfb)")
    return ":" + number, server


def to_first_frame(command, env):
    """Milliseconds from the spawn to the first frame the program reports."""
    start = time.monotonic_ns()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    frame = None
    for line in child.stderr:
        if line.startswith("first-frame "):
            frame = int(line.split()[1])
            break
    child.stderr.close()
    child.wait()
    if frame is None:
        sys.exit("%s reported no first frame (status %d)" % (command[-1], child.returncode))
    return (frame - start) / 1e6


def wall(command, env):
    start = time.monotonic_ns()
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return (time.monotonic_ns() - start) / 1e6


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def xdotool(env, *arguments):
    return subprocess.run(["xdotool"] + list(arguments), env=env, check=True, capture_output=True,
                          text=True).stdout


def idle(command, env, seconds, query=None):
    """CPU use of the window left alone for seconds once settled, as % of a core; with query, typed
    into the result strip first. Also the frames presented while the window was open."""
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(3)  # launched and settled
    if query:
        window = xdotool(env, "search", "--sync", "--name", "^QAX$").split()[0]
        xdotool(env, "mousemove", "--window", window, "160", "60", "click", "1")
        time.sleep(1)  # the editor and its keyboard come up
        xdotool(env, "type", "--window", window, "--delay", "20", query)
        xdotool(env, "key", "--window", window, "Return")
        time.sleep(3)  # the answer and its view come up
    cpu0, wall0 = cpu_seconds(child.pid), time.monotonic()
    time.sleep(seconds)
    cpu1, wall1 = cpu_seconds(child.pid), time.monotonic()
    child.send_signal(signal.SIGTERM)
    errors = child.communicate()[1]
    frames = [int(line.split()[1]) for line in errors.splitlines() if line.startswith("frames ")]
    return 100 * (cpu1 - cpu0) / (wall1 - wall0), frames[-1] if frames else None


def library_count(qax, env):
    listing = subprocess.run([qax, "--help"], env=dict(env, LD_TRACE_LOADED_OBJECTS="1"),
                             capture_output=True, text=True).stdout
    return sum(1 for line in listing.splitlines() if "=>" in line or line.strip().startswith("/"))


def main():
    commandline.guard_standard_output("bench/qax_launch.py")
    parser = argparse.ArgumentParser()
    parser.add_argument("tree", nargs="?", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--idle", type=float, default=10)
    options = parser.parse_args()
    runs = int(os.environ.get("RUNS", "15"))
    tree = os.path.abspath(options.tree)
    if tree == os.path.join(ROOT, "build", "release"):
        subprocess.run([os.path.join(ROOT, "scripts", "setup.sh"), "release", "qax", "bundle"], check=True,
                       stdout=sys.stderr)
    qax = os.path.join(tree, "src", "programs", "qax")
    if not os.access(qax, os.X_OK):
        sys.exit("no %s: build it first" % qax)
    home = tempfile.mkdtemp()
    try:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", QV_BUNDLE_DIR=os.environ.get("QV_BUNDLE_DIR", tree + "/bundle"),
                   QV_FIRST_FRAME="1")
        env.pop("DISPLAY", None)
        pin = ["taskset", "-c", str(options.cpu)] if shutil.which("taskset") else []
        print("libraries: %d loaded at start" % library_count(qax, env))

        headless, true = [], []
        to_first_frame(pin + [qax, "--headless"], env)
        for _ in range(runs):
            headless.append(to_first_frame(pin + [qax, "--headless"], env))
            true.append(wall(pin + ["/bin/true"], env))
        h, t = statistics.median(headless), statistics.median(true)
        print("headless: %.1f ms to the first frame, /bin/true %.2f ms (%.0f x), goal 200 ms" % (h, t, h / t))

        display, server = start_xvfb()
        try:
            shown = dict(env, DISPLAY=display, SDL_VIDEODRIVER="x11")
            window = [to_first_frame(pin + [qax], shown) for _ in range(runs + 1)][1:]
            print("window: %.1f ms to the first frame presented, goal 300 ms" % statistics.median(window))

            shown.pop("QV_FIRST_FRAME")
            shown["QV_FRAME_COUNT"] = "1"
            shown.setdefault("ALSOFT_DRIVERS", "null")
            typing = shutil.which("xdotool") is not None
            for launch in ("first", "second"):
                for query in (None, "10 km in miles"):
                    if query and not typing:
                        print("idle, %s launch, after a typed query: not measured (needs xdotool)" % launch)
                        continue
                    if launch == "first":
                        fresh = tempfile.mkdtemp(dir=home)
                        for folder in ("config", "data", "cache"):
                            shown["XDG_%s_HOME" % folder.upper()] = os.path.join(fresh, folder)
                    started = time.monotonic()
                    cpu, frames = idle(pin + [qax], shown, options.idle, query)
                    print("idle, %s launch, %s: %.2f %% of a core over %.0f s, goal 1 %%; %s frames presented "
                          "in the %.0f s the window was open" %
                          (launch, "after a typed query" if query else "the wheel on screen", cpu, options.idle,
                           frames if frames is not None else "no count of", time.monotonic() - started))
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
