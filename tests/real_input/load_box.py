#!/usr/bin/env python3
"""A box shown while a run loads leaves the loaded run's time plot in front
of the real DragPelmora once the user has answered it.

Starts Xvfb and openbox, makes a demo program folder, starts the program
once to register its tests, chooses a damaged ET prediction reference (the
first load of a program run tells so in a box), starts the program again,
loads a run from the run manager, reads the box for a while, answers it with
a real click on OK and waits for the main window to show the time plot, as
it does after a load without a box.

  load_box.py --program DragPelmora --demo pelmora_make_demo [--shots DIR]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from racer_road import StepFailed, run_script  # noqa: E402


def damage_reference(folder):
    """A reference of the ETpred folder chosen in the main INI file whose
    lines are no reference points."""
    etpred = os.path.join(folder, "ETpred")
    os.makedirs(etpred, exist_ok=True)
    with open(os.path.join(etpred, "Broken.etp"), "wb") as f:
        f.write(b"this is\r\nno reference\r\n")
    with open(os.path.join(folder, "DragPelmoraMain.ini"), "ab") as f:
        f.write(b"%s[ETprediction]\r\nReference=Broken\r\n" % (b"\r\n" if f.tell() else b""))


def walk(r, folder, _work):
    def title():
        return r.find(kind="widget", **{"class": "CMainFrame"}, what="the main window")["text"]

    def first_start():
        # The first start registers the demo tests and writes the main INI file.
        r.start_program(folder)
        r.activate(r.main_window())
        r.cell("SelectionTree", "Show all", seconds=60)
        r.quit_program()

    def start():
        damage_reference(folder)
        r.start_program(folder)
        r.activate(r.main_window())
        r.click(r.centre(r.cell("SelectionTree", "Show all", seconds=60)))
        r.cell("TestRunGrid", lambda t: t.strip() != "", column=1, seconds=20)

    def time_plot_in_front():
        # The time is the point: given time to go wrong, as the activation a
        # box hands back arrives late, the plot must come to the front and
        # still be there a while later.
        time.sleep(1.0)
        r.wait_for(lambda: title().endswith("[Time plot]"), 10, "the time plot in front after the box")
        time.sleep(1.0)
        if not title().endswith("[Time plot]"):
            raise StepFailed("the window titled %r is in front after the box" % title())

    def load_with_box():
        r.click(r.centre(r.run_cells()[0]))
        r.toolbar(32772)
        r.find(kind="widget", **{"class": "QMessageBox"}, what="the box about the reference", seconds=30)
        if "Broken" not in "".join(row["text"] for row in r.find_all(kind="widget", **{"class": "QLabel"}) +
                                   r.find_all(kind="widget", **{"class": "QTextEdit"})):
            raise StepFailed("the box during the load does not name the damaged reference")
        r.screenshot("load-box-question")
        time.sleep(1.0)  # the time is the point: the user reads it; the program's timers run meanwhile
        ok = r.find(kind="widget", **{"class": "QPushButton"}, text=lambda t: t.replace("&", "") == "OK",
                    what="the OK button")
        r.click(r.centre(ok))
        r.wait_for(lambda: not r.find_all(kind="widget", **{"class": "QMessageBox"}), 20, "the box to close")
        time_plot_in_front()
        r.screenshot("load-box-answered")

    for name, action in (("first start", first_start), ("start", start),
                         ("load a run, a box on the way", load_with_box), ("quit", r.quit_program)):
        r.step(name, action)


def main():
    return run_script(__doc__, "pelmora-load-box-", walk,
                      "the time plot came to the front after the load that showed a box")


if __name__ == "__main__":
    sys.exit(main())
