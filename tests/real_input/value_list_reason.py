#!/usr/bin/env python3
"""The reason a value list says below its edit, in the real DragPelmora on a screen of 800 x 600.

Starts Xvfb and openbox, makes a demo program folder, starts the program,
opens a test's properties and the value list of its tracks, types a name
past the limit of 39 characters and sees the reason lie within the screen,
within the dialog or beside it, over no button the user may click, not over
the edit and over no value of the lists. A real click on another value of
the list reaches it (the edit takes the value clicked) and puts the reason
away; Add, in
sight, adds the name typed up to the limit; a click on a label, which takes
no focus, puts the reason away too. Typed again in other letter cases, the
name greys Add out and the edit says why, and so does "Demo Series" typed in
capitals in the championships' list: each reason lies as the first did.

  value_list_reason.py --program DragPelmora --demo pelmora_make_demo [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from racer_road import StepFailed, run_script  # noqa: E402

SCREEN = (800, 600)
TYPED = "Autodromo di Santa Monica pista lunga 12"
KEPT = TYPED[:39]
OTHER = "Circuito di Monza pista lunga numero 12345"
BUTTONS = ("<< Add value to database", "<< Modify database value", ">> Delete database value", "OK", "Cancel")


def inside(a, b):
    return (b["x"] <= a["x"] and b["y"] <= a["y"] and a["x"] + a["w"] <= b["x"] + b["w"] and
            a["y"] + a["h"] <= b["y"] + b["h"])


def overlap(a, b):
    left, top = max(a["x"], b["x"]), max(a["y"], b["y"])
    right, bottom = min(a["x"] + a["w"], b["x"] + b["w"]), min(a["y"] + a["h"], b["y"] + b["h"])
    return (left, top, right - left, bottom - top) if right > left and bottom > top else None


def walk(r, folder, _work):
    state = {}

    def reason(contains):
        """The reason shown below the edit: a window of its own whose text says it."""
        return r.find(kind="widget", **{"class": lambda c: "Label" in c}, text=lambda t: contains in t,
                      what="the reason %r below the edit" % contains)

    def reasons():
        return r.find_all(kind="widget", **{"class": "QLabel"}, name="pelmoraReasonBelowEdit")

    def well_placed(said, title):
        """Within the screen, within its dialog or beside it, over no enabled button, not over the edit and
        over no value of the lists."""
        dialog = r.find(kind="widget", **{"class": lambda c: "ModifTabDB" in c or "ValueListDialog" in c}, text=title,
                        what="the value list %r" % title)
        screen = {"x": 0, "y": 0, "w": SCREEN[0], "h": SCREEN[1]}
        where = (said["x"], said["y"], said["w"], said["h"])
        if not inside(said, screen) or (not inside(said, dialog) and overlap(said, dialog)):
            raise StepFailed("the reason at %r is neither within its dialog at %r nor beside it on the screen" %
                             (where, (dialog["x"], dialog["y"], dialog["w"], dialog["h"])))
        for cell in r.find_all(kind="cell", name="1423") + r.find_all(kind="cell", name="1424"):
            if overlap(said, cell):
                raise StepFailed("the reason at %r lies over the value %r of a list" % (where, cell["text"]))
        edit = r.find(kind="widget", name="1225", **{"class": "QLineEdit"}, what="the value list's edit")
        if overlap(said, edit):
            raise StepFailed("the reason at %r lies over the edit" % (where,))
        # The dialog's own buttons (the windows behind it have theirs where it lies).
        for button in r.find_all(kind="widget", **{"class": "QPushButton"}, text=lambda t: t in BUTTONS):
            if "enabled" in button["state"] and inside(button, dialog) and overlap(said, button):
                raise StepFailed("the reason at %r lies over the button %r" % (where, button["text"]))
        return edit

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

    def type_over(text):
        r.click(r.centre(state["edit"]))
        r.key("ctrl+a")
        r.type_text(text)

    def type_past_the_limit():
        type_over(TYPED)
        said = reason("at most 39 characters")
        well_placed(said, "Track")
        add = r.find(kind="widget", name="1427", **{"class": "QPushButton"}, what="Add")
        if "disabled" in add["state"]:
            raise StepFailed("Add is greyed out for a name the list does not hold")
        state["said"] = said
        r.screenshot("value-list-reason-over-no-button")

    def click_another_value():
        # A value other than the selected one: the click must change the selection.
        others = [cell for cell in r.find_all(kind="cell", name="1423") if "selected" not in cell["state"]]
        if not others:
            raise StepFailed("the list shows no other value to click")
        cell = others[0]
        r.click(r.centre(cell))
        r.find(kind="widget", name="1225", **{"class": "QLineEdit"}, text=cell["text"],
               what="the edit showing the value %r clicked through the reason" % cell["text"], seconds=10)
        r.wait_for(lambda: not reasons(), 10, "the reason to go at the click")

    def add_in_sight():
        type_over(TYPED)
        reason("at most 39 characters")
        r.click(r.centre(r.find(kind="widget", name="1427", **{"class": "QPushButton"}, what="Add")))
        r.find(kind="cell", name="1423", text=KEPT, what="the added track in the value list", seconds=10)

    def click_a_label():
        type_over(OTHER)
        reason("at most 39 characters")
        r.click(r.centre(r.find(kind="widget", name="1440", what="the label of the related tests")))
        r.wait_for(lambda: not reasons(), 10, "the reason to go at a click on a label")
        r.find(kind="widget", name="1225", **{"class": "QLineEdit"}, state=lambda s: "focus" in s,
               what="the edit keeping the focus")

    def listed_again():
        type_over(KEPT.upper())
        well_placed(reason("cannot be added: the list holds it already as '%s'" % KEPT), "Track")
        r.screenshot("value-list-listed-already")

    def championship_listed():
        r.key("Escape")
        r.wait_no_window("^Track$")
        championship = r.find(kind="widget", name="1253", **{"class": "QPushButton"},
                              what="the championship's Add / Modify")
        r.click(r.centre(championship))
        r.wait_window("^Championship$", 20)
        state["edit"] = r.find(kind="widget", name="1225", **{"class": "QLineEdit"}, what="the value list's edit")
        type_over("DEMO SERIES")
        well_placed(reason("the list holds it already as 'Demo Series' (names"), "Championship")
        r.screenshot("value-list-championship-listed-already")

    def close():
        r.key("Escape")
        r.wait_no_window("^Championship$")
        r.key("Escape")
        r.wait_no_window("^Test information setting")
        r.quit_program()

    for name, action in (("start", start), ("open the value list", open_value_list),
                         ("type past the limit", type_past_the_limit),
                         ("click another value of the list", click_another_value),
                         ("add with Add in sight", add_in_sight), ("click a label", click_a_label),
                         ("type a listed name", listed_again),
                         ("type a listed championship", championship_listed), ("close and quit", close)):
        r.step(name, action)


def main():
    return run_script(__doc__, "pelmora-value-list-reason-", walk,
                      "the reasons below the value list's edit covered no button and no value, and a click on the list reached it",
                      screen="%dx%d" % SCREEN)


if __name__ == "__main__":
    sys.exit(main())
