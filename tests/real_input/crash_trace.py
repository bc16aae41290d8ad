#!/usr/bin/env python3
"""An abort sent to the real DragPelmora while it idles leaves a report whose
stack trace holds the program's own calls, up to main.

Starts Xvfb and openbox, makes a demo program folder, starts the program and
waits until it idles with its main window up (in the C library's poll, as
its window loop waits), sends it SIGABRT as an abort in a library would end
it, and reads the report at the crash counter: every return address lies in
a module the report lists, and the program's symbols name main among
those that lie in the program itself (idle, the window loop is all that
runs above main, in Qt and GLib).

  crash_trace.py --program DragPelmora --demo pelmora_make_demo [--shots DIR]
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from handover_start import crash_counter  # noqa: E402
from racer_road import SKIP, StepFailed, road_arguments, run_on_demo  # noqa: E402


def stack_trace(report):
    """The addresses of the report's eight "Stack Trace" lines, up to the
    last that is not 0."""
    start = report.find("\r\nStack Trace    : ")
    if start < 0:
        raise StepFailed("the report has no stack trace")
    lines = report[start + 2:].split("\r\n")[:8]
    addresses = [int(a, 16) for line in lines for a in re.findall(r"0x([0-9a-f]+)", line)]
    while addresses and addresses[-1] == 0:
        addresses.pop()
    return addresses


def modules(report):
    """(path, base, size) of every module the report lists, in order."""
    return [(m.group(1), int(m.group(2), 16), int(m.group(3), 16))
            for m in re.finditer(r"\r\nModule \d+\r\n([^\r]*)\r\nBase Address: 0x([0-9a-f]+)  Mapped Size: "
                                 r"0x([0-9a-f]+)\r\n", report)]


def function_names(program, addresses):
    """The program's functions holding the given addresses of its file."""
    done = subprocess.run(["addr2line", "-f", "-C", "-e", program] + ["0x%x" % a for a in addresses],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, check=True)
    return done.stdout.decode(errors="replace").splitlines()[0::2]


def walk(r, folder, _work):
    program = os.path.realpath(r.args.program)
    state = {}

    def start():
        r.start_program(folder)
        r.activate(r.main_window())
        r.cell("SelectionTree", "Show all", seconds=60)
        r.screenshot("crash-trace-idle")
        # Idle: nothing is under way, the window loop waits for events.
        time.sleep(1.0)
        state["report"] = os.path.join(folder, "%06d_Error.loe" % crash_counter(folder))

    def abort():
        r.program.send_signal(signal.SIGABRT)
        try:
            code = r.program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise StepFailed("the program did not end after SIGABRT")
        r.program = None
        if code != -signal.SIGABRT:
            raise StepFailed("the program ended with code %d, not by SIGABRT" % code)

    def read_report():
        if not os.path.exists(state["report"]):
            raise StepFailed("no report at " + state["report"])
        with open(state["report"], "rb") as f:
            report = f.read().decode("cp1252")
        trace = stack_trace(report)
        listed = modules(report)
        if not listed or os.path.realpath(listed[0][0]) != program:
            raise StepFailed("the report's first module is not the program")

        def module_of(address):
            for path, base, size in listed:
                if base <= address < base + size:
                    return path, base
            return None, 0

        print("stack trace: " + " ".join("0x%x" % a for a in trace))
        outside = [a for a in trace[1:] if module_of(a)[0] is None]
        if outside:
            raise StepFailed("return addresses in no module: " + ", ".join("0x%x" % a for a in outside))
        base = listed[0][1]
        with open(program, "rb") as f:
            position_independent = f.read(18)[16] == 3  # ET_DYN
        own = [a - base if position_independent else a for a in trace[1:] if module_of(a)[0] == listed[0][0]]
        if not own:
            raise StepFailed("the trace holds none of the program's own calls")
        names = function_names(program, [a - 1 for a in own])
        print("the program's own calls: " + ", ".join(names))
        if "main" not in names:
            raise StepFailed("the trace does not reach main: " + ", ".join(names))

    for name, action in (("start and idle", start), ("SIGABRT", abort), ("the report", read_report)):
        r.step(name, action)


def main():
    args = road_arguments(__doc__.splitlines()[0], ("addr2line",))
    if args is None:
        return SKIP
    return run_on_demo(args, "pelmora-crash-trace-", walk, "the report of an abort holds the program's calls up to main")


if __name__ == "__main__":
    sys.exit(main())
