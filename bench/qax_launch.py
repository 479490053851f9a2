#!/usr/bin/env python3
"""How fast `qax` comes up and how quietly its window idles, as a person starting it meets it:

  headless   the whole process to its first frame (QV_FIRST_FRAME, ui/present/Application.h), beside
             /bin/true started the same way; both pinned to one core (taskset -c CPU), runs paired
  window     the same in a window on a private Xvfb, to the first frame presented on screen
  idle       the window left alone for IDLE seconds (default 10) after it settled: CPU time over wall
             time, on a first launch (a new settings folder: the help shows) and on a second (the same
             folder again), each with the category wheel on screen and after a query typed into it
             (xdotool, Debian package xdotool, taps the result strip until the editor is open, the
             help taken away first on a first launch, and types "10 km in miles" and Return). What
             the window shows is read as a screen reader would (qax's QV_SCREEN_REPORT): the editor
             open before the query is typed, and the strip showing the query and the converter's
             answer to it before the idle time is measured, else the launch is not measured. The
             audio output is openal-soft's null device, whose mixer runs as a sound card's would.
  libraries  the shared libraries the program loads at start (the dynamic loader's own list)

Medians over RUNS runs (default 15; a first run warms the caches and is not counted). Goals: headless
at most 200 ms, window at most 300 ms, idle at most 1 % of a core. Exit status 1 when a query typed
could not be checked on the screen (its launch unmeasured).
Usage: bench/qax_launch.py [build tree, default build/release] [--cpu N] [--idle SECONDS]
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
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


class Screen:
    """What the window shows, as qax reports it on request (QV_SCREEN_REPORT), and the other lines it
    writes on standard error."""

    def __init__(self, child):
        self.child = child
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.child.stderr:
            self.lines.append(line.rstrip("\n"))

    def shown(self, timeout=5.0):
        """The lines of one report asked for now, or None when none came in time."""
        start = len(self.lines)
        self.child.stdin.write("\n")
        self.child.stdin.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.lines[start:]
            if "end of screen" in lines and "screen" in lines:
                return lines[lines.index("screen") + 1:lines.index("end of screen")]
            time.sleep(0.05)
        return None

    def value_of(self, label, timeout=5.0):
        """The value of the element with that label, its spaces made plain, or None."""
        for line in self.shown(timeout) or []:
            found = re.search(r'"%s" value="([^"]*)"' % re.escape(label), line)
            if found:
                return " ".join(found.group(1).split())
        return None


def type_query(screen, env, query, answer):
    """Types the query into the result strip's editor as a person does; whether the strip then shows
    it and its answer (else why not)."""
    window = xdotool(env, "search", "--sync", "--name", "^QAX$").split()[0]
    # The keys above the keyboard show while the editor is open; on a first launch the first tap only
    # takes the help away.
    for _ in range(3):
        xdotool(env, "mousemove", "--window", window, "160", "60", "click", "1")
        time.sleep(1)  # the help fades, or the editor and its keyboard come up
        if any(line.startswith('accessibility button " in "') for line in screen.shown() or []):
            break
    else:
        return "the strip's editor did not open"
    xdotool(env, "type", "--window", window, "--delay", "20", query)
    xdotool(env, "key", "--window", window, "Return")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if screen.value_of("Query") == query and screen.value_of("Conversion") == answer:
            return None
        time.sleep(0.5)
    return "the strip shows \"%s\" for \"%s\", not \"%s\"" % (screen.value_of("Conversion"),
                                                                screen.value_of("Query"), answer)


def idle(command, env, seconds, query=None, answer=None):
    """CPU use of the window left alone for seconds once settled, as % of a core; with query, typed
    into the result strip first, which must then show answer. Also the frames presented while the
    window was open, and why the query could not be checked (None when it was)."""
    child = subprocess.Popen(command, env=dict(env, QV_SCREEN_REPORT="1"), stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    screen = Screen(child)
    time.sleep(3)  # launched and settled
    failure = type_query(screen, env, query, answer) if query else None
    if query and not failure:
        time.sleep(3)  # the answer's view comes up and settles
    cpu0, wall0 = cpu_seconds(child.pid), time.monotonic()
    if not failure:
        time.sleep(seconds)
    cpu1, wall1 = cpu_seconds(child.pid), time.monotonic()
    child.send_signal(signal.SIGTERM)
    child.stdin.close()
    child.wait()
    screen.reader.join()
    frames = [int(line.split()[1]) for line in screen.lines if line.startswith("frames ")]
    return 100 * (cpu1 - cpu0) / max(wall1 - wall0, 1e-9), frames[-1] if frames else None, failure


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
        subprocess.run([os.path.join(ROOT, "scripts", "setup.sh"), "release", "qax", "converter", "bundle"],
                       check=True, stdout=sys.stderr)
    qax = os.path.join(tree, "src", "programs", "qax")
    converter = os.path.join(tree, "src", "programs", "converter")
    for program in (qax, converter):
        if not os.access(program, os.X_OK):
            sys.exit("no %s: build it first" % program)
    home = tempfile.mkdtemp()
    unmeasured = 0  # launches whose typed query could not be checked on the screen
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
            query = "10 km in miles"
            answer = " ".join(subprocess.run([converter, query], env=env, capture_output=True,
                                             text=True).stdout.split())
            for launch in ("first", "second"):
                for typed in (None, query):
                    if typed and not typing:
                        print("idle, %s launch, after a typed query: not measured (needs xdotool)" % launch)
                        unmeasured += 1
                        continue
                    if launch == "first":
                        fresh = tempfile.mkdtemp(dir=home)
                        for folder in ("config", "data", "cache"):
                            shown["XDG_%s_HOME" % folder.upper()] = os.path.join(fresh, folder)
                    started = time.monotonic()
                    cpu, frames, failure = idle(pin + [qax], shown, options.idle, typed, answer)
                    what = "after a typed query" if typed else "the wheel on screen"
                    if failure:
                        print("idle, %s launch, %s: not measured: %s" % (launch, what, failure))
                        unmeasured += 1
                        continue
                    print("idle, %s launch, %s: %.2f %% of a core over %.0f s, goal 1 %%; %s frames presented "
                          "in the %.0f s the window was open" %
                          (launch, what, cpu, options.idle, frames if frames is not None else "no count of",
                           time.monotonic() - started))
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if unmeasured:
        sys.exit(1)


if __name__ == "__main__":
    main()
