#!/usr/bin/env python3
"""A test handed over by the download program opens at the next start of the
real DragPelmora, also when the start first asks a question, and a test whose
save ends after the start opens when the save ends.

Starts Xvfb and openbox, makes a demo program folder and, for each start:
names one demo test in "FileToOpen.kjs", leaves the report of a crash of the
last run for the start to offer (every other start, beginning with the
first), starts the program, answers the offer with a real click on "No", and
waits for the handed-over test in the time plot and for the list to be gone;
then quits with File > Exit. A last start runs while a save of the download
program is under way (its record held under its lock, as QelDownload holds
it): once the program has started and is the active window, the save ends
(the hand-over entry appended, the record dropped, the lock released), and
the saved test must open without the program being activated again.

  handover_start.py --program DragPelmora --demo pelmora_make_demo [--starts N] [--shots DIR]
"""
import configparser
import fcntl
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from racer_road import SKIP, StepFailed, road_arguments, run_on_demo  # noqa: E402


def demo_test(folder):
    """The first demo test file of DATA: its folder (ending in '/') and name."""
    for root, _, files in sorted(os.walk(os.path.join(folder, "DATA"))):
        for name in sorted(files):
            if name.lower().endswith(".drk"):
                return root.rstrip("/") + "/", name
    raise StepFailed("the demo folder holds no test file")


def crash_counter(folder):
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.read(os.path.join(folder, "DragPelmoraMain.ini"), encoding="cp1252")
    try:
        return max(0, min(10000, int(ini.get("Bug_Trace", "ErrorNumber"))))
    except (configparser.Error, ValueError):
        return 0


def keep_counter(folder, number):
    """The counter as the run that crashed left it: every start stores it
    before anything can crash, and only a report at it counts as new."""
    path = os.path.join(folder, "DragPelmoraMain.ini")
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.read(path, encoding="cp1252")
    if ini.has_option("Bug_Trace", "ErrorNumber"):
        return
    with open(path, "ab") as f:
        f.write(("%s[Bug_Trace]\r\nErrorNumber=%d\r\n" % ("\r\n" if f.tell() else "", number)).encode("cp1252"))


def one_start(r, folder, number, with_box):
    test_folder, test_name = demo_test(folder)
    hand_over = os.path.join(folder, "FileToOpen.kjs")
    report = os.path.join(folder, "%06d_Error.loe" % crash_counter(folder))

    def prepare():
        # Written as the download program writes it: Windows-1252, CR LF.
        with open(hand_over, "wb") as f:
            f.write(("[GENERAL]\r\nNFILES=1\r\nPATH_0001=%s\r\nNAME_0001=%s\r\n" % (test_folder, test_name))
                    .encode("cp1252"))
        if with_box:
            keep_counter(folder, crash_counter(folder))
            # Laid out as a crash of the program writes it: title, blank line,
            # what happened, CR LF line ends.
            with open(report, "wb") as f:
                f.write(b"DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n"
                        b"Signal SIGABRT (6) at address 0x00401000: another process sent the signal; "
                        b"the program itself did not fault.\r\n\r\n")

    def start():
        r.start_program(folder)
        if not with_box:
            r.activate(r.main_window())
            return
        box = r.find(kind="widget", **{"class": "QMessageBox"}, what="the crash report's question", seconds=60)
        if "Do you want to send it by e-mail now?" not in "".join(
                row["text"] for row in r.find_all(kind="widget", **{"class": "QLabel"}) +
                r.find_all(kind="widget", **{"class": "QTextEdit"})):
            raise StepFailed("the box at start is not the crash report's question")
        r.screenshot("start%02d-question" % number)
        no = r.find(kind="widget", **{"class": "QPushButton"}, text=lambda t: t.replace("&", "") == "No",
                    what="the No button")
        if not (box["x"] <= no["x"] < box["x"] + box["w"]):
            raise StepFailed("the No button is not inside the box")
        r.click(r.centre(no))
        r.wait_for(lambda: not r.find_all(kind="widget", **{"class": "QMessageBox"}), 20, "the question to close")

    def handed_over_test_opens():
        r.find(kind="widget", **{"class": "CView_Time"}, what="the handed-over test in the time plot", seconds=60)
        r.wait_for(lambda: not os.path.exists(hand_over), 20, "the hand-over list to be read and deleted")
        r.screenshot("start%02d-loaded" % number)

    def quit_program():
        r.quit_program()
        r.program = None

    label = "start %d%s" % (number, " (a question first)" if with_box else "")
    for name, action in (("prepare " + label, prepare), (label, start),
                         ("the handed-over test opens, " + label, handed_over_test_opens),
                         ("quit after " + label, quit_program)):
        r.step(name, action)


def start_during_save(r, folder):
    test_folder, test_name = demo_test(folder)
    saved_name = "saved_during_start.drk"
    shutil.copyfile(os.path.join(test_folder, test_name), os.path.join(test_folder, saved_name))
    record = os.path.join(folder, "SavePending.kjs")
    hand_over = os.path.join(folder, "FileToOpen.kjs")
    lock = {}

    def begin_save():
        # What QelDownload does when its save begins: the record, held under its lock.
        lock["fd"] = os.open(record + ".lock", os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(lock["fd"], fcntl.LOCK_EX)
        with open(record, "wb") as f:
            f.write(("[GENERAL]\r\nPATH=%s\r\nNAME=%s\r\nIMAGE=saved_during_start.imd\r\nROW_DONE=1\r\n"
                     % (test_folder, saved_name)).encode("cp1252"))

    def start():
        r.start_program(folder)
        r.activate(r.main_window())
        r.find(kind="widget", **{"class": "CViewFormPrincipale"}, what="the run manager", seconds=60)
        # The time is the point: the start is over and the program's timer
        # turns several times meanwhile; none may open the test while the save runs.
        time.sleep(1.5)
        if r.find_all(kind="widget", **{"class": "CView_Time"}):
            raise StepFailed("a test opened before the save ended")
        r.screenshot("save-during-start-started")

    def end_save():
        # The end of QelDownload's save: the hand-over entry, then the record
        # goes and the lock is released. Nothing activates the program.
        with open(hand_over, "wb") as f:
            f.write(("[GENERAL]\r\nNFILES=1\r\nPATH_0001=%s\r\nNAME_0001=%s\r\n" % (test_folder, saved_name))
                    .encode("cp1252"))
        os.remove(record)
        os.close(lock.pop("fd"))

    def saved_test_opens():
        r.find(kind="widget", **{"class": "CView_Time"}, what="the saved test in the time plot", seconds=20)
        r.wait_for(lambda: not os.path.exists(hand_over), 20, "the hand-over list to be read and deleted")
        # The saved test is a copy of a demo test: its registration says so, once.
        box = r.find(kind="widget", **{"class": "QMessageBox"}, what="the box naming the copy", seconds=20)
        text = "".join(row["text"] for row in r.find_all(kind="widget", **{"class": "QLabel"}) +
                       r.find_all(kind="widget", **{"class": "QTextEdit"}))
        if "is a copy of the test" not in text or saved_name not in text:
            raise StepFailed("the box after the hand-over does not name the saved test as a copy")
        r.screenshot("save-during-start-opened")
        ok = r.find(kind="widget", **{"class": "QPushButton"}, text=lambda t: t.replace("&", "") == "OK",
                    what="the OK button")
        if not (box["x"] <= ok["x"] < box["x"] + box["w"]):
            raise StepFailed("the OK button is not inside the box")
        r.click(r.centre(ok))
        r.wait_for(lambda: not r.find_all(kind="widget", **{"class": "QMessageBox"}), 20, "the box to close")

    def quit_program():
        r.quit_program()
        r.program = None

    for name, action in (("a save begins", begin_save), ("start during the save", start),
                         ("the save ends", end_save), ("the saved test opens", saved_test_opens),
                         ("quit after the start during the save", quit_program)):
        r.step(name, action)


def main():
    args = road_arguments(__doc__.splitlines()[0], more=lambda parser: parser.add_argument(
        "--starts", type=int, default=1, help="starts in a row (default 1)"))
    if args is None:
        return SKIP
    args.program = os.path.abspath(args.program)  # the program starts in its own folder

    def walk(r, folder, _work):
        for number in range(1, args.starts + 1):
            one_start(r, folder, number, number % 2 == 1)
        start_during_save(r, folder)

    return run_on_demo(args, "pelmora-handover-", walk,
                       "the handed-over test opened at every start (%d) and after a save that ended later"
                       % args.starts)


if __name__ == "__main__":
    sys.exit(main())
