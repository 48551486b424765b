"""Drives `gaugehost view` in a virtual X server: a private Xvfb, the view's output read line
by line, keys and clicks sent with xdotool, the window captured with xwd.

    d = Display()                       # Xvfb on a free display
    v = View(wine_run, exe, d, module, "--scale", "2", cwd=work)
    v.expect(r"^build 1: ")             # a line of the view's output
    v.find_window(); v.keys("Right"); v.click(20, 460)
    rgb = v.capture(width, height)      # the frame's corner of the window, raw RGB
    v.quit(); d.close()

No window manager runs: Wine's X window for the view is its client area, so window
coordinates are client coordinates.
"""
import os
import queue
import re
import subprocess
import threading
import time

CONVERT = "/usr/bin/convert"  # ImageMagick's own, whatever else is on PATH


class Failure(Exception):
    pass


def windows(path):
    return "Z:" + os.path.abspath(path)


class Display:
    def __init__(self, screen="1280x1024"):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", screen + "x24", "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.name = ":" + number.decode()
        self.env = dict(os.environ, DISPLAY=self.name)

    def run(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env, capture_output=True, timeout=60)
        if check and r.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout

    def close(self):
        self.server.terminate()
        self.server.wait(10)


class View:
    """A running `gaugehost view`; its standard output is read line by line."""

    def __init__(self, wine_run, exe, display, module, *args, cwd=None, env=None):
        self.display = display
        self.work = cwd or os.getcwd()
        env = dict(display.env, WINE_RUN_KEEP_DISPLAY="1", **(env or {}))
        self.process = subprocess.Popen([wine_run, exe, "view", windows(module), *args], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=cwd)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        self.window = None

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode(errors="replace").rstrip("\r\n"))
        self.lines.put(None)

    def expect(self, pattern, timeout=60):
        """Waits for a line of output matching `pattern`; returns the match."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=max(0.05, deadline - time.time()))
            except queue.Empty:
                break
            if line is None:
                raise Failure(f"view ended (status {self.process.wait()}) before printing /{pattern}/; it printed {self.seen}")
            self.seen.append(line)
            m = re.search(pattern, line)
            if m:
                return m
        raise Failure(f"no line /{pattern}/ within {timeout} s; view printed {self.seen}")

    def find_window(self):
        out = self.display.run("xdotool", "search", "--sync", "--name", "^gaugehost view")
        self.window = out.split()[0].decode()
        # No window manager: move the pointer off the window, give it the keyboard.
        self.display.run("xdotool", "mousemove", "1279", "1023")
        self.display.run("xdotool", "windowfocus", "--sync", self.window, check=False)
        return self.window

    def title(self):
        return self.display.run("xdotool", "getwindowname", self.window).decode().strip()

    def wait_title(self, part, timeout=10):
        """Whether the title comes to hold `part` (Wine sets it a moment after the change)."""
        deadline = time.time() + timeout
        while part not in self.title():
            if time.time() > deadline:
                return False
            time.sleep(0.1)
        return True

    def keys(self, *keys):
        self.display.run("xdotool", "windowfocus", "--sync", self.window, check=False)
        for k in keys:
            self.display.run("xdotool", "key", "--delay", "30", k)

    def click(self, x, y):
        self.display.run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def drag(self, x0, y0, x1, y1, steps=4):
        """A left-button drag in window pixels, through a few points on the way."""
        run = self.display.run
        run("xdotool", "mousemove", "--window", self.window, str(x0), str(y0), "mousedown", "1")
        for i in range(1, steps + 1):
            run("xdotool", "mousemove", "--window", self.window, str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps))
        run("xdotool", "mouseup", "1")

    def control_click(self, x, y):
        self.display.run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "keydown", "ctrl", "click", "1", "keyup", "ctrl")

    def capture(self, width, height):
        shot = self.display.run("xwd", "-id", self.window, "-silent")
        r = subprocess.run([CONVERT, "xwd:-", "-crop", f"{width}x{height}+0+0", "+repage", "-depth", "8", "rgb:-"],
                           input=shot, capture_output=True, check=True)
        return r.stdout

    def screenshot(self, path):
        """The whole window as a PNG."""
        shot = self.display.run("xwd", "-id", self.window, "-silent")
        subprocess.run([CONVERT, "xwd:-", path], input=shot, check=True)

    def alive(self):
        return self.process.poll() is None

    def quit(self):
        if self.alive():
            self.keys("q")
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
