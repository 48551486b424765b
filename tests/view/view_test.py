#!/usr/bin/python3
"""gaugehost view in a real X server: each case starts its own Xvfb and its own view.

    view_test.py CASE --wine-run PATH --exe PATH --modules DIR --fixtures DIR --work DIR

The window's client area is the X window Wine makes for it; the gauge's frame sits at its
top-left corner, so a capture of that window, cut to the frame's size, must equal what
`render` writes for the same state, byte for byte.
"""
import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import time

from xview import CONVERT, Display, Failure, View as XView, windows


def View(opts, display, module, *args, env=None):
    return XView(opts.wine_run, opts.exe, display, module, *args, cwd=opts.work, env=env)


@contextlib.contextmanager
def started(opts, display, module, *args, env=None):
    """A view of `module` whose first build runs and whose window has been found."""
    v = View(opts, display, module, *args, env=env)
    try:
        v.expect(r"^build 1: ")
        v.find_window()
        yield v
    finally:
        v.quit()


def render(opts, module, *args):
    """What `render` writes for a state, as raw RGB bytes over black, with the frame's size.
    The window has run many frames by the time it is looked at, and so does this render."""
    out = os.path.join(opts.work, "render.png")
    if os.path.exists(out):
        os.remove(out)
    # The PNG is written before the gauge is killed, so a gauge whose kill fails still has one.
    r = subprocess.run([opts.wine_run, opts.exe, "render", windows(module), *args, "--updates", "60", "-o", windows(out)],
                       capture_output=True, timeout=120)
    if not os.path.exists(out):
        raise Failure(f"render {' '.join(args)} wrote nothing: {r.stderr.decode(errors='replace')}")
    return premultiplied(out)


def premultiplied(png):
    """A PNG's pixels as the window shows them, over black: each colour times its alpha,
    rounded; with its size."""
    size = subprocess.run([CONVERT, png, "-format", "%w %h", "info:"], capture_output=True, check=True).stdout.split()
    rgba = subprocess.run([CONVERT, png, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    rgb = bytearray()
    for i in range(0, len(rgba), 4):
        a = rgba[i + 3]
        rgb += bytes((rgba[i + k] * a + 127) // 255 for k in range(3))
    return bytes(rgb), int(size[0]), int(size[1])


def expect_pixels(view, expected, what, timeout=20):
    """The window's frame equals `expected` (from render) once the needles have settled."""
    rgb, width, height = expected
    deadline = time.time() + timeout
    while True:
        got = view.capture(width, height)
        if got == rgb:
            return
        if time.time() > deadline:
            differ = [i // 3 for i in range(0, min(len(got), len(rgb)), 3) if got[i:i + 3] != rgb[i:i + 3]]
            for name, data in (("window", got), ("render", rgb)):
                subprocess.run([CONVERT, "-size", f"{width}x{height}", "-depth", "8", "rgb:-", os.path.join(view.work, f"{name}.png")],
                               input=data, check=True)
            where = ", ".join(f"({i % width}, {i // width})" for i in differ[:8])
            differ = f"{len(differ)} pixels, first at {where} (window.png and render.png beside)"
            raise Failure(f"{what}: the window's {width} by {height} frame differs from render's in {differ}")
        time.sleep(0.3)


# ---------------------------------------------------------------------------------------

def case_shows_render_pixels(opts, d):
    """At scale 1 and 2 the window's frame is render's PNG exactly, for the same state."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    state = ["--set", "84=135", "--set", "45=45", "--set", "25=54612.6", "--set", "55=8"]
    with started(opts, d, vor1, *state, "--scale", "2") as v:
        if not re.search(r'^build 1: QEL_M9R\.vor1\.gau, gauge "QEL_M9R\.vor1"', v.seen[-1]):
            raise Failure(f"the first build's line '{v.seen[-1]}' does not name the file and gauge")
        if "QEL_M9R.vor1.gau" not in v.title():
            raise Failure(f"the title '{v.title()}' does not name the file")
        expect_pixels(v, render(opts, vor1, *state, "--scale", "2"), "scale 2")
        v.keys("1")
        expected = render(opts, vor1, *state)
        expect_pixels(v, expected, "scale 1 after the key 1")
        # The frame saved with p is the PNG render writes.
        v.keys("p")
        saved = os.path.join(opts.work, v.expect(r"^saved (\S+\.png) \(250 by 262\)$", timeout=20).group(1))
        if premultiplied(saved)[0] != expected[0]:
            raise Failure(f"{saved} holds other pixels than render's PNG")


def case_keys_move_needle(opts, d):
    """Arrow keys and a typed value change the selected variables; the needles follow."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    with started(opts, d, vor1, "--set", "84=135") as v:
        expect_pixels(v, render(opts, vor1, "--set", "84=135"), "heading 135")
        # The first row is token 84: five steps up, then token 45 gets a typed value.
        v.keys("Right", "Right", "Right", "Right", "Right")
        expect_pixels(v, render(opts, vor1, "--set", "84=140"), "heading 140 after five Right")
        v.keys("Down", "Return", "2", "0", "0", "Return", "shift+Left")
        expect_pixels(v, render(opts, vor1, "--set", "84=140", "--set", "45=190"), "bearing 190 typed as 200, less 10")
        # Paused, a change waits for the next step.
        v.keys("space", "Up", "Right", "Right", "Right", "Right", "Right")
        time.sleep(1)
        expect_pixels(v, render(opts, vor1, "--set", "84=140", "--set", "45=190"), "paused: heading still 140")
        v.keys("n")
        expect_pixels(v, render(opts, vor1, "--set", "84=145", "--set", "45=190"), "one step: heading 145")


def case_failure_freezes_needles(opts, d):
    """A failure toggled in the panel freezes the needles that list it where they stand;
    toggled back, they follow their variables again."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    with started(opts, d, vor1, "--set", "84=135") as v:
        expect_pixels(v, render(opts, vor1, "--set", "84=135"), "heading 135")
        # Rows: 84, 45, 25, the flag word 55, then failure keys 13 and 11 (every needle lists both).
        v.keys("Down", "Down", "Down", "Down", "t", "Up", "Up", "Up", "Up", "Right", "Right", "Right", "Right", "Right")
        time.sleep(1)
        expect_pixels(v, render(opts, vor1, "--set", "84=135"), "needles frozen at 135 while 84 is 140")
        v.keys("Down", "Down", "Down", "Down", "t")
        expect_pixels(v, render(opts, vor1, "--set", "84=140"), "heading 140 once the failure is off")


def case_sweep_covers_the_scale(opts, d):
    """s sweeps a variable over the scale of the needles that read it: the radar altimeter's
    two needles read 73 on scales from 0 to 50 and 50 to 110. The closing line counts the
    frames in which the sweep turned them, a second's worth at least."""
    radalt = os.path.join(opts.modules, "QEL_M9R.radalt.gau")
    with started(opts, d, radalt) as v:
        v.keys("s")
        v.expect(r"^sweeping 73 from 0 to 110$", timeout=20)
        time.sleep(1.5)
    m = v.expect(r"^view: \d+ frames in [\d.]+ s, [\d.]+ per second; 1 build; (\d+) with needles turning, [\d.]+ per second$")
    if int(m.group(1)) < 25:
        raise Failure(f"only {m.group(1)} frames counted as turning in 1.5 s of a sweep at 30 a second")


def case_click_prints_event(opts, d):
    """A click on the knob's left half sends its event, printed in hex; the panel logs it."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    with started(opts, d, vor1, "--scale", "2") as v:
        v.click(20, 460)  # gauge pixel (10, 230) at scale 2
        v.expect(r"^event 0x1007E from MouseAreas\[\d+\], click at \(10, 230\)$", timeout=20)


def case_names_what_the_module_reached(opts, d):
    """What the module reached past its panel is told as it comes, since the gauge's process
    is ended, not left to finish."""
    hostile = os.path.join(opts.fixtures, "hostile", "hostile-read-outside.gau")
    told = r"^gaugehost: warning: Linkage\.gauges\[0\]->on_install( \([^)]*\))? called fopen\("
    with started(opts, d, hostile) as v:
        # The gauge's process may tell it before the view prints its build's line.
        if not any(re.search(told, l) for l in v.seen):
            v.expect(told, timeout=20)


def case_chooses_gauge(opts, d):
    """--gauge shows the gauge it names of several, as render draws that gauge."""
    two = os.path.join(opts.fixtures, "contract", "two-gauges.gau")
    with started(opts, d, two, "--gauge", "second") as v:
        if not re.search(r'^build 1: two-gauges\.gau, gauge "second" \(index 1 of 2 gauges', v.seen[-1]):
            raise Failure(f"the first build's line '{v.seen[-1]}' does not name the second gauge")
        expect_pixels(v, render(opts, two, "--gauge", "second"), "the second gauge")


def case_reloads_rebuilt_file(opts, d):
    """Overwriting the file with another module loads it, keeping the variables."""
    watched = os.path.join(opts.work, "built.gau")
    shutil.copyfile(os.path.join(opts.modules, "QEL_M9R.vor1.gau"), watched)
    with started(opts, d, watched, "--set", "84=30", "--set", "73=154.4") as v:
        with open(os.path.join(opts.modules, "QEL_M9R.radalt.gau"), "rb") as f, open(watched, "wb") as out:
            out.write(f.read())
        v.expect(r'^build 2: built\.gau, gauge "QEL_M9R\.radalt", .* after the file\'s last write$', timeout=30)
        expect_pixels(v, render(opts, watched, "--set", "73=154.4"), "the rebuilt module with variable 73 kept")
        if not v.wait_title("QEL_M9R.radalt"):
            raise Failure(f"the title '{v.title()}' does not name the new gauge")


# Builds that fail, each in its own way, and what the view must say of each.
FAILING_BUILDS = [
    ("crash.gau", r"^built\.gau: crashed \(access violation .*\) in Linkage\.gauges\[0\]->.*value_callback$"),
    ("hang.gau", r"^built\.gau: hung \(no return after 1 s\) in Linkage\.gauges\[0\]->.*value_callback$"),
    ("smashes-stack.gau", r"^built\.gau: crashed \(.*\) in Linkage\.gauges\[0\]->on_update$"),
    ("broken-elements.gau", r"^built\.gau: broken record: Linkage\.gauges\[0\]->"),
    ("not-a-module.gau", r"^built\.gau: "),
]


def case_survives_failing_builds(opts, d):
    """A build that crashes or hangs in a routine, or does not load, leaves the window up with
    its report naming the routine or record; the next good build comes back each time."""
    watched = os.path.join(opts.work, "built.gau")
    good = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    shutil.copyfile(good, watched)
    with started(opts, d, watched, "--set", "84=135", env={"GAUGEHOST_TIME_LIMIT": "1"}) as v:
        build = 1
        for fixture, report in FAILING_BUILDS:
            shutil.copyfile(os.path.join(opts.fixtures, fixture), watched)
            build += 1
            m = v.expect(rf"^build {build} failed: (.*)$", timeout=30)
            if not re.search(report, m.group(1)):
                raise Failure(f"{fixture}: the report '{m.group(1)}' is not /{report}/")
            if not v.alive() or not v.wait_title("(build failed)"):
                raise Failure(f"{fixture}: the window did not stay up showing the failed build")
            shutil.copyfile(good, watched)
            build += 1
            v.expect(rf'^build {build}: built\.gau, gauge "QEL_M9R\.vor1"', timeout=30)
        expect_pixels(v, render(opts, good, "--set", "84=135"), "the good build back")


SIZES_BEYOND_VIEW = [
    (("--width", "1001"), "a width of 1001 pixels is 4.004 times the Background's 250: a width from 63 to 1000 pixels will do"),
    (("--height", "1100"), "a height of 1100 pixels is 4.19847 times the Background's 262: a height from 66 to 1048 pixels will do"),
]


def case_size_keeps_to_its_scales(opts, d):
    """--width and --height keep to the view's scales, 0.25 to 4, as --scale does: a size
    beyond them is refused with the sizes that would do; the largest of them draws."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")  # 250 by 262
    for size, report in SIZES_BEYOND_VIEW:
        v = View(opts, d, vor1, *size)
        try:
            m = v.expect(r"^build 1 failed: (.*)$")
            if report not in m.group(1):
                raise Failure(f"{' '.join(size)}: the report '{m.group(1)}' does not say '{report}'")
            v.find_window()
        finally:
            v.quit()
    with started(opts, d, vor1, "--width", "1000"):
        pass


def write_panel(opts, placements):
    """A panel file in the work folder, 600 by 300 on black, with these placements."""
    import json
    path = os.path.join(opts.work, "panel.json")
    with open(path, "w") as f:
        json.dump({"width": 600, "height": 300, "background": "#000000", "placements": placements}, f)
    return path


def case_panel_reloads_one_module(opts, d):
    """A panel's rebuilt module restarts its own placement only: the other keeps running as
    it was, and shows what render draws."""
    watched = os.path.join(opts.work, "built.gau")
    radalt = os.path.join(opts.modules, "QEL_M9R.radalt.gau")
    shutil.copyfile(os.path.join(opts.modules, "QEL_M9R.vor1.gau"), watched)
    panel = write_panel(opts, [{"id": "kept", "module": windows(radalt), "position": [0, 0]},
                               {"id": "rebuilt", "module": "built.gau", "position": [300, 0]}])
    v = View(opts, d, panel, "--set", "73=154.4")
    try:
        v.expect(r"^build 1: 'kept' \(QEL_M9R\.radalt\.gau")
        v.find_window()
        expect_pixels(v, render(opts, radalt, "--set", "73=154.4"), "the kept placement")
        with open(os.path.join(opts.modules, "QEL_M9R.radalt.gau"), "rb") as f, open(watched, "wb") as out:
            out.write(f.read())
        v.expect(r"^build 2: 'rebuilt' \(built\.gau, gauge \"QEL_M9R\.radalt\".*after the file's last write$", timeout=30)
        time.sleep(1)
        if any(re.search(r"^build \d+: 'kept'", line) for line in v.seen[1:]):
            raise Failure(f"the kept placement was restarted: {v.seen}")
        expect_pixels(v, render(opts, radalt, "--set", "73=154.4"), "the kept placement after the other's rebuild")
    finally:
        v.quit()


def case_panel_crash_leaves_the_rest(opts, d):
    """A placement whose gauge crashes shows its report over its own place; the others keep
    running, as render draws them."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    two = os.path.join(opts.fixtures, "two-gauges.gau")
    panel = write_panel(opts, [{"id": "good", "module": windows(vor1), "position": [0, 0]},
                               {"id": "bad", "module": windows(two), "gauge": "second", "position": [300, 0]}])
    v = View(opts, d, panel, "--set", "84=135")
    try:
        m = v.expect(r"^build 1 failed: 'bad': (.*)$", timeout=30)
        if not re.search(r"crashed \(access violation .*\) in Linkage\.gauges\[1\]->on_draw$", m.group(1)):
            raise Failure(f"the report '{m.group(1)}' does not name the crash in on_draw")
        v.find_window()
        if not v.wait_title("(1 failed)"):
            raise Failure(f"the title '{v.title()}' does not say a placement failed")
        expect_pixels(v, render(opts, vor1, "--set", "84=135"), "the good placement beside the crashed one")
        v.keys("Right", "Right")  # heading 84 up by 2: the good gauge still runs
        expect_pixels(v, render(opts, vor1, "--set", "84=137"), "the good placement turned")
        if not v.alive():
            raise Failure("the view ended")
    finally:
        v.quit()


def case_panel_chooses_gauge_by_name(opts, d):
    """A placement's gauge is the one its words name, a name first: in a module whose gauges
    are named "1" and "0", "gauge": "0" is the second and "gauge": 1 the first, as render
    and check take them."""
    named = os.path.join(opts.fixtures, "named-one.gau")
    panel = write_panel(opts, [{"id": "zero", "module": windows(named), "gauge": "0", "position": [0, 0]},
                               {"id": "one", "module": windows(named), "gauge": 1, "position": [100, 0]}])
    v = View(opts, d, panel)
    try:
        for _ in range(2):
            v.expect(r"^build 1: '(zero|one)' ", timeout=30)
        v.find_window()
        said = {m.group(1): m.group(2) for m in (re.search(r"^build 1: '(\w+)' \(named-one\.gau, gauge \"(\d)\"", line)
                                                  for line in v.seen) if m}
        if said != {"zero": "0", "one": "1"}:
            raise Failure(f"the placements drive {said}, not zero the gauge \"0\" and one the gauge \"1\": {v.seen}")
    finally:
        v.quit()


# A panel as a user lays one out by hand: fields in an order of their own, spaces where
# they like them, variables and a background the view must leave alone.
PLACED_PANEL = """{
  "height": 300, "width": 600,
  "placements": [
    {"module": "VOR1", "id": "vor1", "position": [ 0,0 ],  "width": 180},
    {"id": "radalt",
     "module": "RADALT", "position": [300, 0]}
  ],
  "background": "#102030",
  "variables": {"84": 135, "73": 154.4}
}
"""


def case_panel_placed_by_hand(opts, d):
    """Placing: a drag moves a placement, a corner drag resizes it keeping its aspect, the
    arrows nudge it, PgDn lowers another; s writes only those numbers and that order back,
    and render of the saved file draws what the window shows. A file changed on disk is
    written over only at the second s; u undoes a step; Ctrl+click is still the gauge's."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    radalt = os.path.join(opts.modules, "QEL_M9R.radalt.gau")
    panel = os.path.join(opts.work, "panel.json")
    text = PLACED_PANEL.replace("VOR1", windows(vor1)).replace("RADALT", windows(radalt))
    with open(panel, "w", newline="") as f:
        f.write(text)
    v = View(opts, d, panel)
    try:
        for _ in range(2):
            v.expect(r"^build 1: '(vor1|radalt)' ", timeout=30)
        v.find_window()
        v.keys("e")
        v.expect(r"^placing: ")
        if not v.wait_title("(placing)"):
            raise Failure(f"the title '{v.title()}' does not say the view is placing")
        # The knob's left half, gauge pixel (10, 230) at 180 / 250 of its size.
        v.control_click(7, 166)
        v.expect(r"^event 0x1007E from 'vor1' ", timeout=20)
        v.drag(90, 90, 130, 120)
        v.expect(r"^selected 'vor1' \(0, 0\), 180 by 189$")
        v.expect(r"^placed 'vor1' \(40, 30\), 180 by 189$")
        v.drag(219, 218, 179, 218)  # its bottom-right corner, 40 to the left
        v.expect(r"^placed 'vor1' \(40, 30\), 140 by 147$")
        v.control_click(45, 159)  # the knob where it now lies, at 140 / 250
        v.expect(r"^event 0x1007E from 'vor1' ", timeout=20)
        v.keys("Right", "Right", "shift+Down")
        v.expect(r"^placed 'vor1' \(42, 40\), 140 by 147$")
        v.keys("Tab")
        v.expect(r"^selected 'radalt' \(300, 0\), 286 by 291$")
        v.keys("Next")
        v.expect(r"^lowered 'radalt': 1 of 2 in the drawing order$")
        v.keys("s")
        v.expect(r"^wrote panel\.json: 'vor1' position width; the order$")
        vor1_was, vor1_is = ('{"module": "VOR1", "id": "vor1", "position": [ 0,0 ],  "width": 180}',
                             '{"module": "VOR1", "id": "vor1", "position": [ 42,40 ],  "width": 140}')
        radalt_is = '{"id": "radalt",\n     "module": "RADALT", "position": [300, 0]}'
        moved = PLACED_PANEL.replace(vor1_was, vor1_is)
        swapped = moved.replace(vor1_is + ",\n    " + radalt_is, radalt_is + ",\n    " + vor1_is)
        assert PLACED_PANEL != moved != swapped
        moved, swapped = ([t.replace("VOR1", windows(vor1)).replace("RADALT", windows(radalt)) for t in (moved, swapped)])
        with open(panel, newline="") as f:
            saved = f.read()
        if saved != swapped:
            raise Failure(f"the saved file is\n{saved}\nnot\n{swapped}")
        v.keys("e")
        v.expect(r"^placing ended$")
        d.run("xdotool", "mousemove", "1279", "1023")  # no mouse area outlined
        expect_pixels(v, render(opts, panel), "the panel as saved")

        # Changed on disk: the first s refuses, the second writes the view's placements.
        with open(panel, "a", newline="") as f:
            f.write("\n")
        v.keys("u")
        v.expect(r"^undone: 'radalt' \(300, 0\), 286 by 291$")
        v.keys("e", "s")
        v.expect(r"^panel\.json changed on disk since the view read it: not written; s again writes the view's placements over it$")
        with open(panel, newline="") as f:
            if f.read() != swapped + "\n":
                raise Failure("the first s wrote over a file changed on disk")
        v.keys("s")
        v.expect(r"^wrote panel\.json: the order$")
        with open(panel, newline="") as f:
            saved = f.read()
        if saved != moved:
            raise Failure(f"the file written over is\n{saved}\nnot\n{moved}")
    finally:
        v.quit()


def case_says_when_no_display(opts, d):
    """Without a display the view says so and ends, instead of hanging."""
    env = {k: val for k, val in os.environ.items() if k != "DISPLAY"}
    r = subprocess.run([opts.wine_run, opts.exe, "view", windows(os.path.join(opts.modules, "QEL_M9R.vor1.gau"))], env=env,
                       capture_output=True, timeout=60)
    err = r.stderr.decode(errors="replace")
    if r.returncode != 1 or "no display (DISPLAY is not set)" not in err:
        raise Failure(f"status {r.returncode}, stderr {err!r}")


def case_help_needs_no_display(opts, d):
    """The ./gaugehost wrapper wants a display to open the view, not to print its help."""
    wrapper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gaugehost")
    env = {k: val for k, val in os.environ.items() if k != "DISPLAY"}
    env["GAUGEHOST_BUILD"] = os.path.dirname(os.path.abspath(opts.wine_run))
    r = subprocess.run([wrapper, "view", "--help"], env=env, capture_output=True, timeout=60)
    out = r.stdout.decode(errors="replace")
    if r.returncode != 0 or not out.startswith("usage: gaugehost view "):
        raise Failure(f"status {r.returncode}, stdout {out!r}, stderr {r.stderr.decode(errors='replace')!r}")


# A flight whose values fall on exact binary fractions at every update of 16 a second, so the
# test names a time's values exactly: 84 goes up 0.625 and 45 0.3125 an update for 16 s; they
# hold a second, then failure 13 (every VOR 1 needle lists it) comes on and they climb under it.
FLIGHT = """time,84,45,fail:13
0,0,0,0
16,160,80,0
17,160,80,0
17,160,80,1
20,200,100,1
"""
FLIGHT_RATE = 16


def flight_values(update):
    """The flight's variables at an update before the failure, as --set arguments."""
    return ["--set", f"84={update * 0.625!r}", "--set", f"45={update * 0.3125!r}"]


def play_frame(opts, module, flight, update):
    """The frame `play` draws after an update of the flight, at a frame an update, as the
    window shows it (over black), read back from its animated PNG by Pillow."""
    from PIL import Image
    clip = os.path.join(opts.work, "play.png")
    r = subprocess.run([opts.wine_run, opts.exe, "play", windows(module), "--profile", windows(flight), "--rate", str(FLIGHT_RATE),
                        "--fps", str(FLIGHT_RATE), "-o", windows(clip)], capture_output=True, timeout=300)
    if r.returncode != 0:
        raise Failure(f"play failed: {r.stderr.decode(errors='replace')}")
    im = Image.open(clip)
    shown = 0  # frame times shown before frame i: a frame held for n of them stands for n
    for i in range(im.n_frames):
        im.seek(i)
        shown += round(im.info["duration"] * FLIGHT_RATE / 1000)
        if shown > update:
            break
    rgba = im.convert("RGBA").tobytes()
    rgb = bytearray()
    for i in range(0, len(rgba), 4):
        a = rgba[i + 3]
        rgb += bytes((rgba[i + k] * a + 127) // 255 for k in range(3))
    return bytes(rgb), im.size[0], im.size[1]


def timeline_click(v, fraction):
    """Clicks the timeline along the bottom of the window at a fraction of its length; returns
    the update the view says it went to, and how many there are."""
    width, height = window_size(v)
    margin = 8
    v.click(margin + round(fraction * (width - 2 * margin)), height - 6)
    m = v.expect(r"^flight at [\d.]+ s, update (\d+) of (\d+)$")
    return int(m.group(1)), int(m.group(2))


def window_size(v):
    out = v.display.run("xdotool", "getwindowgeometry", "--shell", v.window).decode()
    geometry = dict(line.split("=", 1) for line in out.split())
    return int(geometry["WIDTH"]), int(geometry["HEIGHT"])


def case_flight_frame_is_render_of_its_time(opts, d):
    """A flight played in the window shows, wherever it is sent, what render draws for the
    values of that update, as play's frame of it does: after a click on the timeline, steps
    forward and back (back starts the gauge's process again and flies it anew), and past the
    failure, needles frozen where the failure found them; for a gauge alone and for a panel,
    whose placements each fly it in a process of their own."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    flight = os.path.join(opts.work, "flight.csv")
    with open(flight, "w") as f:
        f.write(FLIGHT)
    panel = write_panel(opts, [{"id": "vor1", "module": windows(vor1), "position": [0, 0]},
                               {"id": "vor1-small", "module": windows(vor1), "position": [300, 0], "width": 125}])
    for subject in (vor1, panel):
        what = os.path.basename(subject)
        with started(opts, d, subject, "--profile", windows(flight), "--rate", str(FLIGHT_RATE)) as v:
            v.keys("space")
            update, last = timeline_click(v, 0.4)
            if last != 20 * FLIGHT_RATE or not 0.35 * last < update < 0.45 * last:
                raise Failure(f"{what}: a click 40% along the timeline went to update {update} of {last}")
            expected = render(opts, subject, *flight_values(update))
            if play_frame(opts, subject, flight, update) != expected:
                raise Failure(f"{what}: play's frame of update {update} is not what render draws for its values")
            expect_pixels(v, expected, f"{what}: update {update} after the click")
            v.keys("period", "period", "period")
            expect_pixels(v, render(opts, subject, *flight_values(update + 3)), f"{what}: update {update + 3}, three steps on")
            v.keys("comma")
            expect_pixels(v, render(opts, subject, *flight_values(update + 2)), f"{what}: update {update + 2}, one step back")
            update, last = timeline_click(v, 1.0)
            if update != last:
                raise Failure(f"{what}: a click at the timeline's end went to update {update} of {last}")
            expect_pixels(v, render(opts, subject, *flight_values(16 * FLIGHT_RATE)), f"{what}: the end, needles frozen at 17 s by fail:13")


def case_flight_speed_keys_set_its_pace(opts, d):
    """< and > set the flight's pace: a second of it played at 8 times goes many times as far
    as a second played at a quarter."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    flight = os.path.join(opts.work, "flight.csv")
    with open(flight, "w") as f:
        f.write(FLIGHT)
    with started(opts, d, vor1, "--profile", windows(flight)) as v:
        v.keys("space")
        v.expect(r"^flight paused at ")
        went = {}
        for name, keys in (("8 times", ["greater"] * 3), ("a quarter", ["less"] * 5)):
            timeline_click(v, 0)
            v.keys(*keys, "space")
            v.expect(r"^flight playing at 0\.00 s")
            time.sleep(1)
            v.keys("space")
            went[name] = float(v.expect(r"^flight paused at ([\d.]+) s").group(1))
        if not went["8 times"] > 8 * went["a quarter"] > 0:
            raise Failure(f"a second of flight went {went}")


def write_panel_of(opts, name, width, height, placements):
    import json
    path = os.path.join(opts.work, name)
    with open(path, "w") as f:
        json.dump({"width": width, "height": height, "background": "#000000", "placements": placements}, f)
    return path


def measure_panel(opts):
    """The 12 placements of scripts/measure-panel, written by its own code."""
    from importlib.machinery import SourceFileLoader
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "measure-panel")
    return SourceFileLoader("measure_panel", script).load_module().write_panel(opts.work, opts.modules)


# The side panel's text colours (the window's Text, Dim and Bad).
TEXT_COLOURS = {b"\xd8\xdc\xe0", b"\x90\x98\xa0", b"\xff\x80\x70"}
PANEL_WIDTH = 330  # the side panel, at the window's right
PANEL_MARGIN = 8   # its text stays this far from the window's right edge


SEPARATOR = b"\x40\x46\x4c"  # the line across the window between the panel and the log


def side_panel_text(v):
    """For each pixel row of the side panel, down to the line above the log, whether it
    holds text there, and whether any of it reaches into the margin at the right edge, where
    cut text ends."""
    width, height = window_size(v)
    rgb = v.capture(width, height)
    rows, cut = [], []
    for y in range(height):
        line = rgb[y * width * 3:(y + 1) * width * 3]
        if line[:3] == SEPARATOR and line[-3:] == SEPARATOR:
            return rows, cut
        pixels = [line[x * 3:x * 3 + 3] for x in range(width - PANEL_WIDTH, width)]
        rows.append(any(p in TEXT_COLOURS for p in pixels[:-PANEL_MARGIN]))
        if any(p in TEXT_COLOURS for p in pixels[-PANEL_MARGIN:]):
            cut.append(y)
    raise Failure("no line across the window between the side panel and the log")


def case_side_panel_shows_every_placement_uncut(opts, d):
    """Every placement's variables and needle angles stand in the side panel, wrapped: no
    line runs into the window's right edge, with four placements and with the twelve of
    scripts/measure-panel, and each placement has lines of its own."""
    vor1 = windows(os.path.join(opts.modules, "QEL_M9R.vor1.gau"))
    radalt = windows(os.path.join(opts.modules, "QEL_M9R.radalt.gau"))
    four = write_panel_of(opts, "four.json", 860, 300, [
        {"id": "vor1", "module": vor1, "position": [0, 0]},
        {"id": "radalt", "module": radalt, "position": [255, 0], "width": 250},
        {"id": "vor1-small", "module": vor1, "position": [510, 0], "width": 125},
        {"id": "radalt-small", "module": radalt, "position": [640, 0], "width": 143}])
    for panel, count in ((four, 4), (measure_panel(opts), 12)):
        v = View(opts, d, panel)
        try:
            for _ in range(count):
                v.expect(r"^build 1: ", timeout=60)
            v.find_window()
            time.sleep(2)
            rows, cut = side_panel_text(v)
            if cut:
                v.screenshot(os.path.join(opts.work, f"cut-{count}.png"))
                raise Failure(f"{count} placements: text reaches the right edge on rows {cut[0]} to {cut[-1]} (cut-{count}.png)")
            lines = sum(1 for y in range(1, len(rows)) if rows[y] and not rows[y - 1])
            # The two heading lines, a row a variable and failure, and at least a line a placement.
            if lines < count + 4:
                v.screenshot(os.path.join(opts.work, f"lines-{count}.png"))
                raise Failure(f"{count} placements: only {lines} lines of text in the side panel (lines-{count}.png)")
        finally:
            v.quit()


case_side_panel_shows_every_placement_uncut.screen = "2560x1600"


def case_help_lists_the_keys_of_its_view(opts, d):
    """? lists the keys that work in the view at hand: zoom only for a gauge alone, the frame
    step only without a flight, the flight's keys only with one."""
    vor1 = os.path.join(opts.modules, "QEL_M9R.vor1.gau")
    flight = os.path.join(opts.work, "flight.csv")
    with open(flight, "w") as f:
        f.write(FLIGHT)
    panel = write_panel(opts, [{"id": "vor1", "module": windows(vor1), "position": [0, 0]}])
    flying = ["--profile", windows(flight)]
    zoom, frame, update, speed = "zoom 1x to 4x", "step one frame", "one update back / forward", "slower / faster"
    cases = [
        ("a gauge", vor1, [], {zoom, frame}, {update, speed}),
        ("a panel", panel, [], {frame}, {zoom, update, speed}),
        ("a gauge in flight", vor1, flying, {zoom, update, speed}, {frame}),
        ("a panel in flight", panel, flying, {update, speed}, {zoom, frame}),
    ]
    for what, subject, args, listed, unlisted in cases:
        with started(opts, d, subject, *args) as v:
            v.keys("question")
            v.expect(r"^keys:$")
            said = []
            while not any("this help" in line for line in said):
                said.append(v.expect(r"^  ").string)
            text = "\n".join(said)
            missing = [k for k in listed if k not in text]
            extra = [k for k in unlisted if k in text]
            if missing or extra:
                raise Failure(f"{what}: ? lacks {missing} and lists {extra}: {said}")


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--wine-run", required=True)
    p.add_argument("--exe", required=True)
    p.add_argument("--modules", required=True)
    p.add_argument("--fixtures", required=True)
    p.add_argument("--work", required=True)
    opts = p.parse_args()
    for name in ("wine_run", "exe", "modules", "fixtures", "work"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    opts.work = os.path.join(opts.work, opts.case)
    shutil.rmtree(opts.work, ignore_errors=True)
    os.makedirs(opts.work)
    case = CASES[opts.case]
    d = Display(getattr(case, "screen", "1280x1024"))
    try:
        case(opts, d)
    except Failure as e:
        print(f"FAILED {opts.case}: {e}")
        return 1
    finally:
        d.close()
    print(f"passed {opts.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
