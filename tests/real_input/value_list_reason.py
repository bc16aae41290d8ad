#!/usr/bin/env python3
"""The reason a value list says below its edit lets a real click reach the
button it lies over, in the real DragPelmora.

Starts Xvfb and openbox, makes a demo program folder, starts the program,
opens a test's properties and the value list of its tracks, types a name
past the limit of 39 characters, sees the reason below the edit lying over
"<< Add value to database" and clicks Add there with the mouse: the name
typed up to the limit is added. Typed again in other letter cases, the name
greys Add out, and the edit says why.

  value_list_reason.py --program DragPelmora --demo pelmora_make_demo [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from racer_road import StepFailed, run_script  # noqa: E402

TYPED = "Autodromo di Santa Monica pista lunga 12"
KEPT = TYPED[:39]


def walk(r, folder, _work):
    state = {}

    def reason(contains):
        """The reason shown below the edit: a window of its own whose text says it."""
        return r.find(kind="widget", **{"class": lambda c: "Label" in c}, text=lambda t: contains in t,
                      what="the reason %r below the edit" % contains)

    def start():
        r.start_program(folder)
        r.activate(r.main_window())
        r.click(r.centre(r.cell("SelectionTree", "Show all", seconds=60)))

    def open_value_list():
        r.click(r.centre(r.cell("TestRunGrid", "Season finals", seconds=30)))
        r.toolbar(32842)
        r.wait_window("^Test information setting", 20)
        track = r.find(kind="widget", name="1251", **{"class": "QPushButton"}, what="the track's Add / Modify")
        r.click(r.centre(track))
        r.wait_window("^Track$", 20)
        state["edit"] = r.find(kind="widget", name="1225", **{"class": "QLineEdit"}, what="the value list's edit")

    def type_past_the_limit():
        r.click(r.centre(state["edit"]))
        r.key("ctrl+a")
        r.type_text(TYPED)
        said = reason("at most 39 characters")
        add = r.find(kind="widget", name="1427", **{"class": "QPushButton"}, what="Add")
        at = r.centre(add)
        covered = (said["x"] <= at[0] < said["x"] + said["w"]) and (said["y"] <= at[1] < said["y"] + said["h"])
        if not covered:
            raise StepFailed("the reason at %r does not lie over Add at %r: nothing to click through" %
                             ((said["x"], said["y"], said["w"], said["h"]), at))
        if "disabled" in add["state"]:
            raise StepFailed("Add is greyed out for a name the list does not hold")
        state["add"] = at
        r.screenshot("value-list-reason-over-add")

    def click_add_through_the_reason():
        r.click(state["add"])
        r.find(kind="cell", name="1423", text=KEPT, what="the added track in the value list", seconds=10)

    def listed_again():
        r.click(r.centre(state["edit"]))
        r.key("ctrl+a")
        r.type_text(KEPT.upper())
        reason("cannot be added: the list holds it already as '%s'" % KEPT)
        r.screenshot("value-list-listed-already")

    def close():
        r.key("Escape")
        r.wait_no_window("^Track$")
        r.key("Escape")
        r.wait_no_window("^Test information setting")
        r.quit_program()

    for name, action in (("start", start), ("open the value list", open_value_list),
                         ("type past the limit", type_past_the_limit),
                         ("click Add through the reason", click_add_through_the_reason),
                         ("type a listed name", listed_again), ("close and quit", close)):
        r.step(name, action)


def main():
    return run_script(__doc__, "pelmora-value-list-reason-", walk,
                      "a click on the reason below the value list's edit reached Add")


if __name__ == "__main__":
    sys.exit(main())
