#!/usr/bin/env python3
"""The demo maker as a newcomer calls it: asked for help it explains itself
and writes nothing; an unknown option is refused; given a folder it fills it,
with a run manager selection that lists every demo test.

  test_make_demo.py <pelmora_make_demo>
"""
import configparser
import os
import subprocess
import sys
import tempfile


def run(maker, args, cwd):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.run([maker] + args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def main():
    maker = os.path.abspath(sys.argv[1])
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        # (arguments, exit code, text expected in stdout or stderr)
        cases = [
            (["--help"], 0, "usage:"),
            (["-h"], 0, "usage:"),
            (["--bogus"], 2, "unknown option --bogus"),
            ([], 2, "usage:"),
            (["a", "b"], 2, "usage:"),
        ]
        for args, code, text in cases:
            done = run(maker, args, work)
            out = done.stdout.decode() + done.stderr.decode()
            expect(done.returncode == code, "%s: exit %d, not %d" % (args, done.returncode, code))
            expect(text in out, "%s: %r not in %r" % (args, text, out))
            expect(os.listdir(work) == [], "%s made %s" % (args, os.listdir(work)))

        folder = os.path.join(work, "program")
        done = run(maker, [folder], work)
        expect(done.returncode == 0, "folder: exit %d: %s" % (done.returncode, done.stderr.decode()))
        tests = os.path.join(folder, "DATA", "Demo")
        expect(os.path.isdir(tests) and len(os.listdir(tests)) == 3, "three demo tests")
        selection = configparser.ConfigParser()
        selection.read(os.path.join(folder, "DBSelection.ini"))
        shown = (selection.get("Selection", "Style", fallback=None),
                 selection.get("Champ_Track", "Championship", fallback=None),
                 selection.get("Champ_Track", "Track", fallback=None))
        # Style 0 with championship and track -2 is "Show all".
        expect(shown == ("0", "-2", "-2"), "the first screen shows all tests, not %r" % (shown,))
        for sky in ("Sunny.jpg", "PartlyCloudy.jpg", "Cloudy.jpg", "Night.jpg"):
            picture = os.path.join(folder, sky)
            expect(os.path.isfile(picture) and os.path.getsize(picture) > 0, "the picture " + sky)

    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
