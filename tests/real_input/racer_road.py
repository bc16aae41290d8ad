#!/usr/bin/env python3
"""The racer's road through the real DragPelmora, driven with real X input.

Starts Xvfb and openbox, makes a demo program folder, starts the program on it
and walks: Show all, load a run, open the panels and close them (OK keeps the
time plot), tick a channel and its axis, move the cursor
with the mouse and the keys, print the Run Summary to a PDF from the File menu,
open the run report, print it on a landscape page, choose a sky by a click on
its picture, change a run value in a dialog and see it in the report, open the
criteria editor with "Edit", unload, compare two runs and move the cursor of
both with the keys, quit; start again with the measure information saved
floating partly off the screen and see where it opens.

Every step waits with a bound and checks one thing; on a failure the screen is
saved as a PNG next to the step's name and the test fails.

  racer_road.py --program DragPelmora --demo pelmora_make_demo [--shots DIR]
"""
import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


class StepFailed(Exception):
    pass


class Road:
    def __init__(self, args, work, screen="1280x1024"):
        self.args = args
        self.screen = screen
        self.work = work
        self.shots = args.shots or os.path.join(work, "shots")
        os.makedirs(self.shots, exist_ok=True)
        self.map_path = os.path.join(work, "widgets.map")
        self.env = None
        self.display = None
        self.procs = []
        self.program = None
        self.step_name = "start"

    # --- processes -------------------------------------------------------

    def start_display(self):
        """A private X server on the given display, or on one the server picks
        itself; it writes the number back once it accepts clients."""
        read_end, write_end = os.pipe()
        argv = ["Xvfb"] + ([self.args.display] if self.args.display else []) + [
            "-displayfd", str(write_end), "-screen", "0", self.screen + "x24", "-nolisten", "tcp"]
        xvfb = subprocess.Popen(argv, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.procs.append(xvfb)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if xvfb.poll() is not None or not number.strip().isdigit():
            raise StepFailed("no X server could start")
        self.display = ":" + number.strip().decode()
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.env = dict(os.environ)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.update({
            "DISPLAY": self.display,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "LC_ALL": "C.UTF-8",
            "PELMORA_WIDGET_MAP": self.map_path,
            # Nothing is handed to a desktop: no browser, no document reader.
            "BROWSER": "true",
        })
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        # openbox marks the root window once it manages the screen.
        self.wait_for(lambda: wm.poll() is None and "_OB_VERSION" in (self.x(["xprop", "-root"], check=False) or ""),
                      20, "the window manager")

    def start_program(self, folder):
        env = dict(self.env)
        env["PELMORA_HOME"] = folder
        log = open(os.path.join(self.work, "program.log"), "wb")
        # Started directly: the pid is the program's own.
        self.program = subprocess.Popen([self.args.program], env=env, stdout=log, stderr=subprocess.STDOUT,
                                        cwd=folder)

    def stop_all(self):
        procs = ([self.program] if self.program else []) + list(reversed(self.procs))
        for proc in procs:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=10)

    # --- X tools ----------------------------------------------------------

    def x(self, argv, check=True, timeout=20):
        try:
            done = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            if check:
                raise StepFailed("timed out: " + " ".join(argv))
            return None
        if done.returncode != 0:
            if check:
                raise StepFailed(" ".join(argv) + ": " + done.stderr.decode(errors="replace").strip())
            return None
        return done.stdout.decode(errors="replace")

    def screenshot(self, name):
        path = os.path.join(self.shots, name + ".png")
        self.x(["import", "-window", "root", path], check=False, timeout=30)
        return path

    def wait_window(self, title, seconds=30):
        """The id of a visible window whose title matches, waited for with a bound."""
        # A search can fail early on a window that vanishes while it is looked at
        # (a progress box); only the bound ends the wait.
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise StepFailed("no window titled %r within %d s" % (title, seconds))
            found = self.x(["xdotool", "search", "--sync", "--onlyvisible", "--name", title], check=False,
                           timeout=max(1, int(left)))
            if found:
                return found.split()[0]
            time.sleep(0.2)  # a poll on the window, bounded by the deadline above

    def wait_no_window(self, title, seconds=20):
        self.wait_for(lambda: not self.x(["xdotool", "search", "--onlyvisible", "--name", title], check=False),
                      seconds, "window %r to close" % title)

    def activate(self, window):
        self.x(["xdotool", "windowactivate", "--sync", window], check=False, timeout=10)

    def click(self, point, button=1, double=False):
        x, y = point
        # A hand's pace, the time is the point: the pointer rests on the spot
        # before the press, and the next step comes a moment after the click;
        # what the click does is then waited for, with a bound, by the caller.
        self.x(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.1)
        argv = ["xdotool", "click"]
        if double:
            argv += ["--repeat", "2", "--delay", "80"]
        self.x(argv + [str(button)])
        time.sleep(0.2)

    def key(self, *keys):
        # Pressed and released one by one, so nothing stays held when a
        # window goes away between the two.
        for k in keys:
            parts = k.split("+")
            for p in parts:
                self.x(["xdotool", "keydown", p])
            for p in reversed(parts):
                self.x(["xdotool", "keyup", p])
            time.sleep(0.1)  # a hand's pace between keys; the time is the point

    def type_text(self, text):
        self.x(["xdotool", "type", "--delay", "30", text])

    def quit_program(self):
        """File > Exit; the program must end with code 0."""
        self.menu("&File", "Exit")
        try:
            code = self.program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise StepFailed("the program did not end after File > Exit")
        if code != 0:
            raise StepFailed("the program ended with code %d" % code)
        self.program = None

    # --- the program's widget map -------------------------------------------

    def widget_map(self, seconds=10):
        want = self.map_path + ".want"
        if os.path.exists(self.map_path):
            os.remove(self.map_path)
        open(want, "w").close()
        self.wait_for(lambda: os.path.exists(self.map_path) and not os.path.exists(want), seconds,
                      "the program's widget map")
        rows = []
        with open(self.map_path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if parts[0] == "active":
                    continue
                if len(parts) < 9:
                    continue
                rows.append({"kind": parts[0], "class": parts[1], "name": parts[2], "x": int(parts[3]),
                             "y": int(parts[4]), "w": int(parts[5]), "h": int(parts[6]), "state": parts[7],
                             "text": "\t".join(parts[8:])})
        return rows

    @staticmethod
    def centre(row, dx=None, dy=None):
        x = row["x"] + (row["w"] // 2 if dx is None else dx)
        y = row["y"] + (row["h"] // 2 if dy is None else dy)
        return x, y

    def find(self, seconds=15, what="", **want):
        """The first map row whose fields match `want` (callables test a field)."""
        found = []

        def look():
            rows = self.widget_map()
            found[:] = [r for r in rows if all(v(r[k]) if callable(v) else r[k] == v for k, v in want.items())]
            return bool(found)

        self.wait_for(look, seconds, what or repr(want))
        return found[0]

    def find_all(self, **want):
        rows = self.widget_map()
        return [r for r in rows if all(v(r[k]) if callable(v) else r[k] == v for k, v in want.items())]

    # --- steps ------------------------------------------------------------

    @staticmethod
    def wait_for(condition, seconds, what):
        deadline = time.monotonic() + seconds
        while True:
            try:
                if condition():
                    return
            except (OSError, ValueError):
                pass
            if time.monotonic() > deadline:
                raise StepFailed("waited %d s for %s" % (seconds, what))
            time.sleep(0.2)  # a poll on the condition, bounded by the deadline

    def step(self, name, action):
        self.step_name = name
        print("step: " + name, flush=True)
        started = time.monotonic()
        if self.program is not None and self.program.poll() is not None and name != "quit":
            raise StepFailed("the program ended (code %s) before %r" % (self.program.returncode, name))
        action()
        print("  done in %.1f s" % (time.monotonic() - started), flush=True)

    # --- the road -----------------------------------------------------------

    def main_window(self):
        return self.wait_window("^DragPelmora", 60)

    def menu(self, title, item):
        """Opens a main menu with the mouse and chooses an item by its text."""
        bar = self.find(kind="action", **{"class": "QMenuBar"}, text=title, what="menu %r" % title)
        self.click(self.centre(bar))
        entry = self.find(kind="action", **{"class": "QMenu"}, text=lambda t: t.replace("&", "") == item,
                          what="menu item %r" % item)
        if "disabled" in entry["state"]:
            raise StepFailed("menu item %r is disabled" % item)
        self.click(self.centre(entry))

    def toolbar(self, command):
        button = self.find(kind="widget", name="button%d" % command, what="toolbar button %d" % command)
        if "disabled" in button["state"]:
            raise StepFailed("toolbar button %d is disabled" % command)
        self.click(self.centre(button))

    def cell(self, view_name, text, column=None, seconds=15):
        """A cell of the item view named `view_name` showing `text`."""
        def match(r):
            return (r["kind"] == "cell" and r["name"] == view_name and
                    (callable(text) and text(r["text"]) or r["text"] == text) and
                    (column is None or Road.column(r) == column))
        found = []

        def look():
            found[:] = [r for r in self.widget_map() if match(r)]
            return bool(found)

        self.wait_for(look, seconds, "cell %r in %s" % (text, view_name))
        return found[0]

    @staticmethod
    def column(r):
        return int(r["state"].split("column=")[1].split(",")[0])

    @staticmethod
    def row(r):
        return int(r["state"].split("row=")[1].split(",")[0])

    def run_cells(self):
        """The run manager's grid cells that show a run: column 1, not empty."""
        return [c for c in self.widget_map() if c["kind"] == "cell" and c["name"] == "TestRunGrid" and
                Road.column(c) == 1 and c["text"].strip() != ""]

    def row_cells(self, view_name, row_cell):
        """Every cell of the row that holds `row_cell`, by column."""
        out = {}
        for r in self.widget_map():
            if r["kind"] == "cell" and r["name"] == view_name and abs(r["y"] - row_cell["y"]) <= 1:
                out[Road.column(r)] = r
        return out


# The row labels of the demo folder's run report (a junior dragster), every
# section's title and its rows.
REPORT_LABELS = [
    "General information", "Date / Time", "Event", "Run name", "Drive gear teeth", "Driven gear teeth",
    "Wheel circumference", "Run performance", "Time of Day", "Lane", "Dial-In", "Reaction", "60'",
    "ET prediction", "Shift RPM", "Shift RPM distance", "Shift RPM time", "Rpm / Shaft 1:1",
    "Rpm / Shaft 1:1 distance", "Rpm / Shaft 1:1 time", "Time car reaction", "Markers' values",
    "Tachometer readings", "Maximum rpm", "Maximum temp: Cyl head", "Maximum temp: EGT", "Settings",
    "Launch: Cyl head temp", "Launch: Exhaust temp", "Launch: rpm", "Tire pressure (both)", "Comments", "Conditions",
    "Wind direction", "Wind speed", "Weather", "Temperature", "Humidity", "Barometer", "Corrected air factor",
    "Density altitude", "Air density ratio [%]", "Dew point [degrees]",
]


def road(r, demo_folder, pdf_path):
    def start():
        r.start_program(demo_folder)
        r.activate(r.main_window())
        r.find(kind="cell", name="SelectionTree", text="Show all", what="the selection tree", seconds=60)

    def show_all():
        r.click(r.centre(r.cell("SelectionTree", "Show all")))
        # The test and run grid lists the demo tests with their runs: a run
        # row is one with a date.
        r.cell("TestRunGrid", lambda t: t.strip() != "", column=1, seconds=20)

    def load_run():
        run = r.cell("TestRunGrid", lambda t: t.strip() != "", column=1)
        r.click(r.centre(run))
        r.toolbar(32772)
        r.find(kind="widget", **{"class": "CView_Time"}, what="the time plot", seconds=30)

    def panels_docked():
        # Opened from the time plot's toolbar, the panels sit inside the main
        # window: plot settings under the workspace, measure information on
        # its right; then they are closed again the same way.
        for command in (32785, 32792):
            r.toolbar(command)
        frame = r.find(kind="widget", **{"class": "CMainFrame"}, what="the main window")
        inside = lambda p: (p["x"] >= frame["x"] and p["y"] >= frame["y"] and
                            p["x"] + p["w"] <= frame["x"] + frame["w"] and p["y"] + p["h"] <= frame["y"] + frame["h"])

        def docked():
            space = r.find(kind="widget", name="Workspace", what="the workspace")
            plot = r.find(kind="widget", **{"class": "CControlBar_View"}, name="59428", what="Plot settings")
            info = r.find(kind="widget", **{"class": "CControlBar_View"}, name="59429", what="Measure information")
            return (inside(plot) and inside(info) and plot["y"] >= space["y"] + space["h"] and
                    info["x"] >= space["x"] + space["w"])

        r.wait_for(docked, 15, "the panels docked at the bottom and on the right")
        for command in (32785, 32792):
            r.toolbar(command)
        r.wait_for(lambda: not r.find_all(kind="widget", **{"class": "CControlBar_View"}), 15,
                   "the panels to close")
        # OK in a panel hides that panel and nothing else: the time plot stays
        # the active window.
        for command, panel in ((32792, "59429"), (32785, "59428")):
            r.toolbar(command)
            bar = r.find(kind="widget", **{"class": "CControlBar_View"}, name=panel, what="panel %s" % panel)
            ok = r.find(kind="widget", **{"class": "QPushButton"}, name="1593",
                        x=lambda x: bar["x"] <= x < bar["x"] + bar["w"],
                        y=lambda y: bar["y"] <= y < bar["y"] + bar["h"], what="OK of panel %s" % panel)
            r.click(r.centre(ok))
            r.wait_for(lambda: not r.find_all(kind="widget", **{"class": "CControlBar_View"}, name=panel), 15,
                       "panel %s to close at OK" % panel)
            title = r.find(kind="widget", **{"class": "CMainFrame"}, what="the main window")["text"]
            if not title.endswith("[Time plot]"):
                raise StepFailed("OK in panel %s left the window titled %r" % (panel, title))

    egt = lambda t: t.strip().upper() == "EGT"

    def check(cell):
        # Qt's check states: 0 unchecked, 1 greyed, 2 checked.
        return int(cell["state"].split("check=")[1].split(",")[0]) if "check=" in cell["state"] else -1

    def tick_channel():
        # A channel picked by name, whatever its place in the list.
        name = r.cell("1599", egt, column=3)
        if check(name) != 2:
            r.click((name["x"] + 8, name["y"] + name["h"] // 2))
        r.wait_for(lambda: check(r.cell("1599", egt, column=3)) == 2, 10, "the channel to be displayed")
        name = r.cell("1599", egt, column=3)
        axis = r.row_cells("1599", name)[1]
        if check(axis) != 2:
            r.click(r.centre(axis))
        r.wait_for(lambda: check(r.row_cells("1599", r.cell("1599", egt, column=3))[1]) == 2, 10,
                   "the channel's axis to be ticked")

    def move_cursor():
        plot = r.find(kind="widget", **{"class": "CWndTimeGraphRunDragster"}, what="the plot")
        # The values at the cursor of every channel in the list.
        value = lambda: tuple(c["text"] for c in r.widget_map()
                              if c["kind"] == "cell" and c["name"] == "1599" and Road.column(c) == 5)
        r.click((plot["x"] + plot["w"] // 3, plot["y"] + plot["h"] // 2))
        first = value()
        r.click((plot["x"] + 2 * plot["w"] // 3, plot["y"] + plot["h"] // 2))
        r.wait_for(lambda: value() != first, 10, "the cursor value to follow the mouse")
        second = value()
        for _ in range(5):
            r.key("Left")
        r.key("Tab")
        r.wait_for(lambda: value() != second, 10, "the cursor value to follow the keys")

    def print_to_pdf(path, title):
        """File > Print into the PDF file `path`; its text once it holds `title`."""
        r.menu("&File", "Print")
        r.wait_window("^Print", 30)
        name = r.find(kind="widget", **{"class": "QLineEdit"}, name="filename", what="the print file name")
        r.click(r.centre(name))
        r.key("ctrl+a")
        r.type_text(path)
        button = r.find(kind="widget", text=lambda t: t.replace("&", "") == "Print",
                        **{"class": "QPushButton"}, what="the Print button")
        r.click(r.centre(button))
        # The file is whole once its text can be read.
        text = [""]

        def printed():
            if not os.path.exists(path):
                return False
            done = subprocess.run(["pdftotext", path, "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=60)
            text[0] = done.stdout.decode(errors="replace")
            return title in text[0]

        try:
            r.wait_for(printed, 60, "a PDF with %r" % title)
        except StepFailed as failed:
            raise StepFailed("%s; its text: %r" % (failed, text[0][:300]))
        return text[0]

    def print_summary():
        print_to_pdf(pdf_path, "Run Summary")

    def open_report():
        r.menu("&View", "Run loaded")
        r.find(kind="widget", **{"class": "CViewFormPrincipaleProve"}, what="the run report", seconds=20)

    def print_report_landscape():
        r.menu("&File", "Printer setup")
        landscape = r.find(kind="widget", **{"class": "QRadioButton"}, text=lambda t: t.replace("&", "") == "Landscape",
                           what="the page setup's Landscape", seconds=30)
        # A radio button takes clicks on its mark and text only, not on the rest of its row.
        r.click((landscape["x"] + 8, landscape["y"] + landscape["h"] // 2))
        ok = r.find(kind="widget", **{"class": "QPushButton"}, text=lambda t: t.replace("&", "") == "OK",
                    what="the page setup's OK")
        r.click(r.centre(ok))
        r.wait_for(lambda: not r.find_all(kind="widget", **{"class": "QRadioButton"},
                                          text=lambda t: t.replace("&", "") == "Landscape"), 15,
                   "the page setup to close")
        path = os.path.join(os.path.dirname(pdf_path), "report.pdf")
        text = print_to_pdf(path, "Run Report")
        info = subprocess.run(["pdfinfo", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        size = [l for l in info.stdout.decode(errors="replace").splitlines() if l.startswith("Page size:")]
        points = size[0].split()[2:5:2] if size else []
        if len(points) != 2 or float(points[0]) <= float(points[1]):
            raise StepFailed("the report's page is not landscape: %r" % size)
        flat = " ".join(text.split())
        missing = [label for label in REPORT_LABELS if label not in flat]
        if missing:
            raise StepFailed("rows missing from the landscape report: %r" % missing)

    def change_run_value():
        r.toolbar(32871)
        r.wait_window("^Weather condition", 20)
        # A click on the night sky's picture chooses it, as on its button.
        night = r.find(kind="widget", name="1629", what="the night sky's picture")
        r.click(r.centre(night))
        r.find(kind="widget", name="1624", **{"class": "QRadioButton"}, state=lambda s: ",checked" in s,
               what="the Night button checked by its picture")
        wind = r.find(kind="widget", name="1627", **{"class": "QLineEdit"}, what="wind speed")
        r.click(r.centre(wind))
        r.key("ctrl+a")
        r.type_text("7.25")
        ok = r.find(kind="widget", name="1", **{"class": "QPushButton"}, text="OK", what="OK")
        r.click(r.centre(ok))
        r.wait_no_window("^Weather condition")
        # The conditions are the report's last rows: the wheel brings them into view.
        report = r.find(kind="widget", **{"class": "CViewFormPrincipaleProve"}, what="the run report")
        r.x(["xdotool", "mousemove", "--sync", str(report["x"] + report["w"] // 2), str(report["y"] + report["h"] // 2)])
        r.x(["xdotool", "click", "--repeat", "10", "--delay", "50", "5"])
        r.find(kind="cell", text="7.25", what="the new wind speed in the report", seconds=15)

    def criteria_editor():
        r.menu("&View", "Run manager")
        edit = r.find(kind="widget", **{"class": "QPushButton"}, text="Edit", what="the Edit button", seconds=20)
        r.click(r.centre(edit))
        r.find(kind="widget", **{"class": "CDlg_Custom_DB_Select"}, what="the criteria editor", seconds=20)
        r.key("Escape")
        r.wait_for(lambda: not r.find_all(**{"class": "CDlg_Custom_DB_Select"}, kind="widget"), 15,
                   "the criteria editor to close")

    def unload():
        r.menu("&View", "Time Plot")
        r.find(kind="widget", **{"class": "CView_Time"}, what="the time plot")
        r.menu("&Data", "Unload")
        r.wait_for(lambda: not r.find_all(kind="widget", **{"class": "CView_Time"}), 30, "the time plot to close")

    def compare_runs():
        # Two runs loaded open in "Run compare"; the keys move the cursor of
        # both: each run's value at the cursor changes in the channel list.
        r.menu("&View", "Run manager")
        r.wait_for(lambda: len(r.run_cells()) >= 2, 20, "two runs in the grid")
        # The first load opens the time plot; the second leaves the run
        # manager in front, and the time plot then shows the two runs.
        for index in (0, 1):
            r.click(r.centre(r.run_cells()[index]))
            r.toolbar(32772)
            if index == 0:
                r.find(kind="widget", **{"class": "CView_Time"}, what="the time plot", seconds=30)
                r.menu("&View", "Run manager")
        r.menu("&View", "Time Plot")
        r.find(kind="widget", name="1603", **{"class": "QComboBox"}, what="the compare combos", seconds=30)
        rpm = lambda t: t.strip().upper() == "RPM"
        values = lambda: tuple(r.row_cells("1599", c)[5]["text"] for c in r.widget_map()
                               if c["kind"] == "cell" and c["name"] == "1599" and Road.column(c) == 3 and
                               rpm(c["text"]))
        plot = r.find(kind="widget", **{"class": "CWndTimeGraphRunDragster"}, what="the plot")
        r.click((plot["x"] + plot["w"] // 3, plot["y"] + plot["h"] // 2))
        r.wait_for(lambda: len(values()) == 2, 10, "the RPM of both compared runs")
        before = values()
        for _ in range(20):
            r.key("Right")
        r.wait_for(lambda: all(a != b for a, b in zip(values(), before)), 10,
                   "both runs' values to follow the keys (before: %r)" % (before,))

    def quit_program():
        r.quit_program()

    ini = os.path.join(demo_folder, "DragPelmoraMain.ini")

    def floating_panel_off_the_screen():
        # The measure information saved floating partly beyond the screen's
        # bottom right corner: it opens on the screen, and the program knows
        # where it lies (the map and the place saved at the end say where the
        # window system shows it).
        with open(ini, encoding="latin-1") as f:
            lines = f.read().splitlines()
        lines = [l for l in lines if not l.startswith("Bar59429=")]
        at = lines.index("[DragPelmora.BarState]")
        lines.insert(at + 1, "Bar59429=float,1200,980")
        with open(ini, "w", encoding="latin-1") as f:
            f.write("\n".join(lines) + "\n")
        start()
        show_all()
        load_run()
        r.toolbar(32792)
        bar = r.find(kind="widget", **{"class": "CControlBar_View"}, name="59429", what="the measure information")
        window = r.wait_window("^Measure information$", 15)
        geometry = r.x(["xdotool", "getwindowgeometry", "--shell", window])
        shown = dict(l.split("=") for l in geometry.split())
        place = (int(shown["X"]), int(shown["Y"]))
        if (bar["x"], bar["y"]) != place:
            raise StepFailed("the map puts the panel at %d,%d; it lies at %d,%d" % (bar["x"], bar["y"], *place))
        if place[0] + int(shown["WIDTH"]) > 1280 or place[1] + int(shown["HEIGHT"]) > 1024:
            raise StepFailed("the panel lies beyond the screen: %r" % shown)
        r.quit_program()
        with open(ini, encoding="latin-1") as f:
            saved = [l for l in f.read().splitlines() if l.startswith("Bar59429=")]
        if saved != ["Bar59429=float,%d,%d" % place]:
            raise StepFailed("the place saved is %r, the panel lay at %d,%d" % (saved, *place))

    for name, action in (("start on the demo folder", start), ("Show all", show_all), ("load a run", load_run),
                         ("the panels docked", panels_docked),
                         ("tick a channel and its axis", tick_channel), ("move the cursor", move_cursor),
                         ("print the Run Summary", print_summary), ("open the run report", open_report),
                         ("print the run report on a landscape page", print_report_landscape),
                         ("change a run value", change_run_value), ("open the criteria editor", criteria_editor),
                         ("unload", unload), ("compare two runs with the keys", compare_runs),
                         ("quit", quit_program),
                         ("a floating panel saved partly off the screen", floating_panel_off_the_screen)):
        r.step(name, action)


def road_arguments(description, tools=(), more=None):
    """The command line every road takes (more(parser) adds a road's own),
    or None (after saying so) when a tool the road needs is missing."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True)
    parser.add_argument("--demo", required=True)
    if more:
        more(parser)
    parser.add_argument("--shots")
    parser.add_argument("--display", help="X display to use, e.g. :35 (default: a free one the X server picks)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "import") + tuple(tools):
        if shutil.which(tool) is None:
            print("skipped: %s is missing (scripts/setup installs it)" % tool)
            return None
    return args


def main():
    args = road_arguments(__doc__.splitlines()[0], ("pdftotext", "pdfinfo"))
    if args is None:
        return SKIP
    return run_on_demo(args, "pelmora-road-", lambda r, demo, work: road(r, demo, os.path.join(work, "summary.pdf")),
                       "the racer's road passed")


def run_script(doc, prefix, walk, passed, screen="1280x1024"):
    """A road's whole main: its arguments (the first line of its `doc`
    describes it), the program by its absolute path (it starts in its own
    folder), then run_on_demo. The exit code, or SKIP."""
    args = road_arguments(doc.splitlines()[0])
    if args is None:
        return SKIP
    args.program = os.path.abspath(args.program)
    return run_on_demo(args, prefix, walk, passed, screen)


def run_on_demo(args, prefix, walk, passed, screen="1280x1024"):
    """Starts the X server (its screen `screen` pixels) and the window manager,
    makes a demo program folder and calls walk(road, folder, work folder); on a
    failure saves the screen and prints the program's output. The exit code: 0
    passed, 1 failed."""
    work = tempfile.mkdtemp(prefix=prefix)
    r = Road(args, work, screen)
    failed = None
    try:
        r.start_display()
        demo = os.path.join(work, "program")
        os.makedirs(demo)
        subprocess.run([args.demo, demo], check=True, stdout=subprocess.DEVNULL, timeout=120, env=r.env)
        walk(r, demo, work)
    except (StepFailed, subprocess.SubprocessError, OSError) as e:
        failed = e
        if r.display:
            shot = r.screenshot("failed-" + r.step_name.replace(" ", "_"))
            print("screen at the failure: " + shot)
            if os.path.exists(r.map_path):
                print("widget map: " + r.map_path)
    finally:
        r.stop_all()
        log = os.path.join(work, "program.log")
        if failed and os.path.exists(log):
            with open(log, errors="replace") as f:
                tail = f.read()[-3000:]
            if tail:
                print("program output:\n" + tail)
        if not failed and not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failed:
        print("FAILED at step %r: %s" % (r.step_name, failed))
        return 1
    print(passed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
