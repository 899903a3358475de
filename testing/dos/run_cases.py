#!/usr/bin/env python3
"""meridox end to end in a headless DOSBox, and the same cases on Linux.

Each case lays out a C: drive (a temporary directory that DOSBox mounts),
starts MERIDOX.EXE from a batch file as a BGFAX receive batch would, records
the ERRORLEVEL (one file per level: a redirection on an IF line creates its
file even when the test fails), and judges the files, what the stand-in
BGFAX was asked, the screen read from video memory after the run, the
interrupt vectors and the free memory. A case marked for it runs on the
Linux host too, in a layout of the same shape; where the bytes are fixed
(the log with its time masked, SEND.BAT, the stand-in's arguments, which
files remain, the exit status) the two must agree byte for byte.

Usage: run_cases.py DOS_BUILD LINUX_MERIDOX [CASE...]
Prints one line per case and ends with "N passed, N failed".
       run_cases.py DOS_BUILD --bench [RUNS]
Times RUNS forward runs (100 by default) against as many runs of FLOOR.COM,
which only runs COMMAND /C SEND.BAT, in one DOSBox session, in timer ticks.
"""

import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

TITLE = "                            MERIDOX V6.00 BETA"
MAKERS = "                 Written and kept up by the meridox developers"
FILE_NOT_FOUND = "File Not Found ERROR.....Check configuration file"
ROW25 = "ROW 25 BELONGS TO THE CALLER"
K32 = "RECEIVED 2 PAGES 14400 BPS ECM  "
STATUS = "BGFAX STATUS\r\nLINE 2\r\n" + K32 + "RCV0042.FAX  555 010 0199 END\r\n"
JOB = "BGFAX /SEND RCV0042.FAX     5550123\r\n"
ARGS = "/SEND RCV0042.FAX 5550123"
RECORD_START = "Fax file RCV0042.FAX received at "
FORWARDED = " from 555 010 0199 was forwarded \r\n"
HELD = " from 555 010 0199 was not forwarded\r\n"
STAMP = re.compile(rb"[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}-[0-9]{2}-[0-9]{4}")
KIB = 1024
MOST_HELD = 96 * KIB  # conventional memory meridox may hold while the job runs
PAUSE_TICKS = 91
LEVELS = (1, 2, 3, 4, 255)


class Layout:
    """A made-up installation, in DOS names on C: or in Linux paths."""

    def __init__(self, root, dos):
        self.root = root
        self.dos = dos
        self.settings = {
            "status": self.path("BGFAX", "STATUS.TXT"),
            "hold": self.path("HOME", "HOLD.LST"),
            "log": self.path("HOME", "MERIDOX.LOG"),
            "target": "5550123",
            "inbound": self.dir("IN"),
            "home": self.dir("HOME"),
        }
        self.files = {
            "HOME/HOLD.LST": b"5551234\r\nEOF\r\n",
            "BGFAX/STATUS.TXT": STATUS.encode(),
            "IN/RCV0042.FAX": b"fax image",
        }
        self.first_line = "MERIDOX SETTINGS"
        self.config = None  # bytes of MERIDOX.CFG when a case gives its own
        self.read_only = []

    def path(self, *parts):
        if self.dos:
            return "C:\\" + "\\".join(parts)
        return os.path.join(self.root, *parts)

    def dir(self, *parts):
        return self.path(*parts) + ("\\" if self.dos else "/")

    def write(self):
        for d in ("HOME", "BGFAX", "IN", "OUT"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        s = self.settings
        lines = [self.first_line, "", s["status"], s["hold"], s["log"], s["target"], "",
                 s["inbound"], s["home"]]
        config = self.config if self.config is not None else \
            "".join(line + "\r\n" for line in lines).encode()
        if config is not False:
            with open(os.path.join(self.root, "HOME", "MERIDOX.CFG"), "wb") as f:
                f.write(config)
        for name, data in self.files.items():
            full = os.path.join(self.root, *name.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        for name in self.read_only:
            full = os.path.join(self.root, *name.split("/"))
            os.chmod(full, 0o444)
            # DOSBox runs as root here, who may delete a read-only file: an
            # immutable one it may not, and DOS is told "access denied".
            if self.dos:
                subprocess.run(["chattr", "+i", full], check=True)

    def contents(self):
        """Every file the run may have touched, by its name from the root."""
        found = {}
        for base, _, names in os.walk(self.root):
            rel = os.path.relpath(base, self.root)
            top = rel.split(os.sep)[0]
            if top in ("OUT", "T", "BIN") or rel == ".":
                continue
            for name in names:
                if name.upper() in ("MERIDOX.CFG", "BGFAX.COM", "MEM.TXT", "SLOW.TXT"):
                    continue
                with open(os.path.join(base, name), "rb") as f:
                    found[(rel + "/" + name).upper().replace(os.sep, "/")] = \
                        STAMP.sub(b"<stamp>", f.read())
        return found


class Case:
    def __init__(self, name, level, **kw):
        self.name = name
        self.level = level
        self.setup = kw.get("setup", lambda layout: None)
        self.before = kw.get("before", [])  # batch lines before meridox
        self.after = kw.get("after", [])  # batch lines right after the level is kept
        self.runs = kw.get("runs", 1)
        self.cycles = kw.get("cycles", "max")
        self.linux = kw.get("linux", True)
        self.linux_env = kw.get("linux_env", {})
        self.checks = kw.get("checks", [])
        self.screen = kw.get("screen")  # rows (1-based) -> (text, attribute)
        self.cursor = kw.get("cursor")  # (row, column), 1-based


def batch(case, layout_root, tools):
    lines = ["@echo off", "mount c " + layout_root, "c:", "cd \\HOME", "\\T\\DOSTEST MARK"]
    lines += case.before
    for run in range(case.runs):
        lines += ["\\T\\DOSTEST STATE \\OUT\\STATE%d.BIN" % run,
                  "\\T\\DOSTEST TICKS \\OUT\\T%dA.TXT" % run,
                  "\\T\\MERIDOX"]
        lines += ["if errorlevel %d echo %d > \\OUT\\RC%d_%d.TXT" % (n, n, run, n) for n in LEVELS]
        lines += ["\\T\\DOSTEST TICKS \\OUT\\T%dB.TXT" % run,
                  "\\T\\DOSTEST SCREEN \\OUT\\SCREEN%d.BIN" % run,
                  "\\T\\DOSTEST KEYS \\OUT\\KEYS%d.TXT" % run]
        lines += case.after
    lines += ["\\T\\DOSTEST STATE \\OUT\\STATE%d.BIN" % case.runs, "cd > \\OUT\\CWD.TXT", "exit"]
    return lines


def run_dos(case, build, work):
    root = os.path.join(work, "dos")
    layout = Layout(root, True)
    case.setup(layout)
    layout.write()
    os.makedirs(os.path.join(root, "T"), exist_ok=True)
    for tool in ("DOSTEST.COM", "KEYS.COM", "HOG.COM"):
        shutil.copy(os.path.join(build, "tools", tool), os.path.join(root, "T", tool))
    shutil.copy(os.path.join(build, "tools", "BGFAX.COM"), os.path.join(root, "IN", "BGFAX.COM"))
    shutil.copy(os.path.join(build, "MERIDOX.EXE"), os.path.join(root, "T", "MERIDOX.EXE"))
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write("[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=normal\ncycles=%s\n"
                "[mixer]\nnosound=true\n[autoexec]\n" % case.cycles)
        f.write("\n".join(batch(case, root, build)) + "\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
    with open(os.path.join(work, "dosbox.log"), "w") as log:
        subprocess.run(["timeout", "60", "dosbox", "-conf", conf, "-noconsole", "-exit"],
                       stdout=log, stderr=log, env=env, cwd=work, check=False)
    return layout


def dos_level(out, run):
    level = 0
    for n in LEVELS:
        try:
            with open(os.path.join(out, "RC%d_%d.TXT" % (run, n))) as f:
                if f.read().strip():
                    level = n
        except FileNotFoundError:
            return None
    return level


def run_linux(case, meridox, work):
    root = os.path.join(work, "linux")
    layout = Layout(root, False)
    case.setup(layout)
    layout.write()
    bindir = os.path.join(root, "BIN")
    os.makedirs(bindir, exist_ok=True)
    with open(os.path.join(bindir, "BGFAX"), "w") as f:
        f.write('#!/bin/sh\nprintf "%s" "$*" > ARGS.TXT\ncat SEND.BAT > JOB.TXT\n')
    os.chmod(os.path.join(bindir, "BGFAX"), 0o755)
    env = dict({"PATH": bindir + ":/usr/bin:/bin"}, **case.linux_env)
    result = subprocess.run([meridox], cwd=os.path.join(root, "HOME"), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=60, check=False)
    return layout, result.returncode


def screen_of(out, run):
    with open(os.path.join(out, "SCREEN%d.BIN" % run), "rb") as f:
        data = f.read()
    rows = []
    for r in range(25):
        cells = data[r * 160:(r + 1) * 160]
        rows.append((bytes(cells[0::2]).decode("latin-1"), bytes(cells[1::2])))
    return rows, (data[4000] + 1, data[4001] + 1)


def judge_screen(case, out, run, problems):
    rows, cursor = screen_of(out, run)
    if not rows[24][0].startswith(ROW25):
        problems.append("row 25 was changed: %r" % rows[24][0].rstrip())
    if case.screen is None:
        return
    for r in range(1, 25):
        text, attrs = rows[r - 1]
        want = case.screen.get(r)
        if want is None:
            if text.strip():
                problems.append("row %d should be blank: %r" % (r, text.rstrip()))
            continue
        wanted_text, attr = want
        if text.rstrip() != wanted_text.rstrip() or not text.startswith(wanted_text):
            problems.append("row %d: %r, wanted %r" % (r, text.rstrip(), wanted_text))
        elif attr is not None and any(a != attr for a in attrs[:len(wanted_text)]):
            problems.append("row %d: attributes %s, wanted %02x" %
                            (r, attrs[:len(wanted_text)].hex(), attr))
    if case.cursor is not None and cursor != case.cursor:
        problems.append("cursor at %s, wanted %s" % (cursor, case.cursor))


def read(path, mode="rb"):
    try:
        with open(path, mode) as f:
            return f.read()
    except FileNotFoundError:
        return None


def closing_screen(exit_line, colour, first=1):
    rows = {first: (TITLE, 0x0E), first + 1: (" ", 0x0E), first + 2: (MAKERS, 0x0A)}
    for r in range(first + 3, first + 7):
        rows[r] = (" ", 0x0A)
    rows[first + 7] = (exit_line, colour)
    return rows


FORWARD_SCREEN = closing_screen("EXITING WITH ERRORLEVEL 3", 0x0B)
HOLD_SCREEN = closing_screen("EXITING WITH ERRORLEVEL 2", 0x05)


# Checks: each gets (layout, out) and returns a problem or None.
def log_is(expected):
    def check(layout, out):
        got = read(os.path.join(layout.root, "HOME", "MERIDOX.LOG"))
        got = STAMP.sub(b"<stamp>", got) if got is not None else None
        want = expected.replace("<time>", "<stamp>").encode() if expected is not None else None
        return None if got == want else "log %r, wanted %r" % (got, want)
    return check


def file_is(name, expected):
    def check(layout, out):
        got = read(os.path.join(layout.root, *name.split("/")))
        want = expected.encode() if isinstance(expected, str) else expected
        return None if got == want else "%s: %r, wanted %r" % (name, got, want)
    return check


def gone(name):
    return file_is(name, None)


def ticks_between(least, most):
    def check(layout, out):
        a, b = read(os.path.join(out, "T0A.TXT")), read(os.path.join(out, "T0B.TXT"))
        if a is None or b is None:
            return "no tick counts"
        passed = int(b) - int(a)
        if passed < least or passed > most:
            return "the run took %d ticks, wanted %d to %d" % (passed, least, most)
        return None
    return check


def keys_left(expected):
    def check(layout, out):
        got = (read(os.path.join(out, "KEYS0.TXT"), "r") or "").split()
        return None if got == expected else "keys left %s, wanted %s" % (got, expected)
    return check


def vectors_and_memory_kept(runs):
    def check(layout, out):
        states = [read(os.path.join(out, "STATE%d.BIN" % n)) for n in range(runs + 1)]
        if any(s is None or len(s) != 1026 for s in states):
            return "no vector table"
        for n in range(1, runs + 1):
            for v in range(256):
                if states[n][4 * v:4 * v + 4] != states[0][4 * v:4 * v + 4]:
                    return "vector %02Xh changed by run %d" % (v, n)
            if states[n][1024:] != states[0][1024:]:
                return "free memory %d paragraphs after run %d, %d before" % (
                    int.from_bytes(states[n][1024:], "little"), n,
                    int.from_bytes(states[0][1024:], "little"))
        return None
    return check


def memory_during_job(report):
    def check(layout, out):
        text = read(os.path.join(layout.root, "IN", "MEM.TXT"), "r")
        if text is None:
            return "the stand-in noted no memory"
        free, own, held = (int(x) for x in text.split())
        report.append("during the job: largest free block %d KiB beside the job's own 64 KiB "
                      "(%d KiB for the job's program); meridox holds %d bytes (%d KiB)" %
                      (free // KIB, (free + own) // KIB, held, held // KIB))
        if held == 0 or held > MOST_HELD:
            return "meridox holds %d bytes during the job" % held
        return None
    return check


def cwd_is(expected):
    def check(layout, out):
        got = (read(os.path.join(out, "CWD.TXT"), "r") or "").strip()
        return None if got == expected else "current directory %r, wanted %r" % (got, expected)
    return check


def setting(name, value_of):
    def setup(layout):
        layout.settings[name] = value_of(layout)
    return setup


def hold_list(data):
    def setup(layout):
        layout.files["HOME/HOLD.LST"] = data
    return setup


def steps(*setups):
    def setup(layout):
        for s in setups:
            s(layout)
    return setup


def no_file(name):
    def setup(layout):
        layout.files.pop(name, None)
    return setup


memory_report = []
held = hold_list(b"5550000\r\n555 010 0199\r\nEOF\r\n")
many = b"".join(b"55500%02d\r\n" % (n % 100) for n in range(499))

def trap_screen(*lines, colour=0x07):
    return {n + 1: (text, colour) for n, text in enumerate(lines)}


def records(*endings):
    return "".join(RECORD_START + "<time>" + e for e in endings)


FORWARDED_AND_GONE = [gone("BGFAX/STATUS.TXT"), gone("IN/SEND.BAT"),
                      file_is("IN/RCV0042.FAX", b"fax image")]
NOTHING_DONE = [log_is(""), file_is("BGFAX/STATUS.TXT", STATUS), gone("IN/SEND.BAT")]

CASES = [
    Case("forward", 3, screen=FORWARD_SCREEN, cursor=(9, 1), checks=[
        log_is(records(FORWARDED)), file_is("IN/JOB.TXT", JOB), file_is("IN/ARGS.TXT", ARGS),
        cwd_is("C:\\HOME"), memory_during_job(memory_report), vectors_and_memory_kept(1)]
        + FORWARDED_AND_GONE),
    Case("hold", 2, setup=held, screen=HOLD_SCREEN, cursor=(9, 1), checks=[
        log_is(records(HELD)), gone("BGFAX/STATUS.TXT"), gone("IN/SEND.BAT"), gone("IN/ARGS.TXT"),
        cwd_is("C:\\HOME"), ticks_between(PAUSE_TICKS, PAUSE_TICKS + 30), keys_left([]),
        vectors_and_memory_kept(1)]),
    Case("no_config", 255, setup=lambda layout: setattr(layout, "config", False),
         screen={1: (FILE_NOT_FOUND, 0x07),
                 3: ("Path not found in module meridox at changeDirectory", 0x07)},
         cursor=(4, 1), checks=[gone("HOME/MERIDOX.LOG"), file_is("BGFAX/STATUS.TXT", STATUS),
                                vectors_and_memory_kept(1)]),
    Case("no_status_file", 1, setup=no_file("BGFAX/STATUS.TXT"),
         screen=trap_screen(FILE_NOT_FOUND, " ", "EXITING WITH ERRORLEVEL 1"), cursor=(4, 1),
         checks=[log_is("")]),
    Case("no_hold_list", 1, setup=no_file("HOME/HOLD.LST"),
         screen=trap_screen(FILE_NOT_FOUND, " ", "EXITING WITH ERRORLEVEL 1"), cursor=(4, 1),
         checks=[log_is(""), file_is("BGFAX/STATUS.TXT", STATUS)]),
    Case("list_ends_before_eof", 1, setup=hold_list(b"5550000\r\n5551111"),
         screen=trap_screen(" ", "EXITING WITH ERRORLEVEL 1"), cursor=(3, 1), checks=NOTHING_DONE),
    # DOSBox shows no file as read-only; one it cannot delete (immutable
    # here) it reports as not found, so the trap shows the 53 message where
    # DOS (75, the table of dos_errors_test.cc) and Linux show none. The
    # files agree.
    Case("read_only_status_file", 1,
         setup=steps(held, lambda layout: layout.read_only.append("BGFAX/STATUS.TXT")),
         screen=trap_screen(FILE_NOT_FOUND, " ", "EXITING WITH ERRORLEVEL 1"), cursor=(4, 1),
         checks=[log_is(records(HELD)), file_is("BGFAX/STATUS.TXT", STATUS)]),
    Case("missing_home_directory", 255,
         setup=steps(held, setting("home", lambda layout: layout.dir("NOWHERE"))),
         screen={2: ("Path not found in module meridox at changeDirectory", 0x07)},
         cursor=(3, 1), checks=[log_is(""), file_is("BGFAX/STATUS.TXT", STATUS)]),
    Case("comspec_names_no_program", 1,
         before=["set COMSPEC=C:\\NONE.COM"], after=["set COMSPEC=Z:\\COMMAND.COM"],
         linux_env={"COMSPEC": "/nonexistent/COMMAND.COM"},
         screen=trap_screen("NO MATCH DETECTED", " ", "EXITING WITH ERRORLEVEL 1", colour=0x09),
         cursor=(4, 1), checks=[log_is(""), file_is("BGFAX/STATUS.TXT", STATUS),
                                file_is("IN/SEND.BAT", JOB), gone("IN/ARGS.TXT"),
                                vectors_and_memory_kept(1)]),
    # Too little is left once HOG keeps all but 100 KiB and a setting of
    # 1.5 KiB (a large block, on top of the heap) keeps meridox from shrinking.
    Case("too_little_memory_for_the_job", 255, before=["\\T\\HOG 100"], linux=False,
         setup=lambda layout: setattr(layout, "first_line", "R" * 1500),
         screen={1: ("NO MATCH DETECTED", 0x09),
                 3: ("Bad file name or number in module meridox at write", 0x09)},
         cursor=(4, 1), checks=[log_is(""), file_is("BGFAX/STATUS.TXT", STATUS),
                                file_is("IN/SEND.BAT", JOB), gone("IN/ARGS.TXT")]),
    Case("500_unlisted_entries_without_eof", 3,
         setup=hold_list(b"".join(b"5551%03d\r\n" % n for n in range(500))),
         screen=FORWARD_SCREEN, checks=[log_is(records(FORWARDED))] + FORWARDED_AND_GONE),
    Case("499_unlisted_entries_without_eof", 1,
         setup=hold_list(b"".join(b"5551%03d\r\n" % n for n in range(499))),
         screen=trap_screen(" ", "EXITING WITH ERRORLEVEL 1"), checks=NOTHING_DONE),
    Case("ctrl_z_tail_in_the_log", 3,
         setup=lambda layout: layout.files.update({"HOME/MERIDOX.LOG": b"old\r\n\x1a\x1a\x1a"}),
         screen=FORWARD_SCREEN, checks=[log_is("old\r\n" + records(FORWARDED))]),
    # Keys and breaks come from KEYS.COM, resident, after a number of ticks.
    Case("key_cuts_the_pause_short", 2, setup=held, before=["\\T\\KEYS 10"], linux=False,
         screen=HOLD_SCREEN, cursor=(9, 1),
         checks=[log_is(records(HELD)), ticks_between(8, 60), keys_left(["2D78"]),
                 vectors_and_memory_kept(1)]),
    Case("break_during_the_pause", 0, setup=held, before=["\\T\\KEYS 10 B"], linux=False,
         screen={1: ("MATCH DETECTED", 0x0C), 2: (" ", 0x0C), 3: ("*Break*", 0x0C)},
         cursor=(3, 8),
         checks=[log_is(records(HELD)), gone("BGFAX/STATUS.TXT"), ticks_between(8, 60),
                 keys_left([]), vectors_and_memory_kept(1)]),
    Case("break_during_the_job", 0, before=["\\T\\KEYS 6 B"], linux=False,
         setup=lambda layout: layout.files.update({"IN/SLOW.TXT": b"slow"}),
         # The job's interpreter shows the line it runs; the stop follows it.
         screen={1: ("NO MATCH DETECTED", 0x09), 2: ("C:\\IN>" + JOB.strip(), None),
                 3: ("*Break*", 0x09)}, cursor=(3, 8),
         checks=[log_is(""), file_is("IN/ARGS.TXT", ARGS), file_is("BGFAX/STATUS.TXT", STATUS),
                 file_is("IN/SEND.BAT", JOB), ticks_between(36, 80), keys_left([]),
                 vectors_and_memory_kept(1)]),
    # A slow processor, so that the break lands while the hold list is read.
    Case("break_between_steps", 0, before=["\\T\\KEYS 3 B"], linux=False, cycles="fixed 300",
         setup=hold_list(many + b"555 010 0199\r\nEOF\r\n"),
         screen={1: ("*Break*", 0x07)}, cursor=(1, 8),
         checks=[log_is(""), file_is("BGFAX/STATUS.TXT", STATUS), gone("IN/SEND.BAT"),
                 vectors_and_memory_kept(1)]),
    Case("two_runs_in_one_session", 3, runs=2, linux=False,
         setup=lambda layout: layout.files.update({"BGFAX/STATUS.SAV": STATUS.encode()}),
         after=["copy \\BGFAX\\STATUS.SAV \\BGFAX\\STATUS.TXT > NUL"],
         screen=FORWARD_SCREEN, checks=[log_is(records(FORWARDED, FORWARDED)),
                                        vectors_and_memory_kept(2)]),
]


def run_case(case, build, meridox):
    problems = []
    work = tempfile.mkdtemp(prefix="meridox-dos-")
    try:
        layout = run_dos(case, build, work)
        out = os.path.join(layout.root, "OUT")
        for run in range(case.runs):
            level = dos_level(out, run)
            if level != case.level:
                problems.append("run %d: errorlevel %s, wanted %d" % (run + 1, level, case.level))
            if os.path.exists(os.path.join(out, "SCREEN%d.BIN" % run)):
                judge_screen(case, out, run, problems)
            else:
                problems.append("run %d: no screen" % (run + 1))
        for check in case.checks:
            problem = check(layout, out)
            if problem:
                problems.append(problem)
        if case.linux and meridox:
            linux, status = run_linux(case, meridox, work)
            if status != case.level:
                problems.append("linux: exit status %d, wanted %d" % (status, case.level))
            dos_files, linux_files = layout.contents(), linux.contents()
            if dos_files != linux_files:
                problems.append("dos and linux differ:\n  dos   %r\n  linux %r" %
                                (dos_files, linux_files))
    finally:
        if problems and os.environ.get("MERIDOX_KEEP"):
            print("  kept in " + work)
        else:
            subprocess.run(["chattr", "-R", "-i", work], check=False, stderr=subprocess.DEVNULL)
            subprocess.run(["chmod", "-R", "u+w", work], check=False)
            shutil.rmtree(work, ignore_errors=True)
    return problems


def bench(build, runs):
    work = tempfile.mkdtemp(prefix="meridox-dos-bench-")
    try:
        root = os.path.join(work, "dos")
        layout = Layout(root, True)
        layout.files["BGFAX/STATUS.SAV"] = STATUS.encode()
        layout.files["IN/SEND.SAV"] = JOB.encode()
        layout.write()
        os.makedirs(os.path.join(root, "T"), exist_ok=True)
        for tool in ("DOSTEST.COM", "FLOOR.COM"):
            shutil.copy(os.path.join(build, "tools", tool), os.path.join(root, "T", tool))
        shutil.copy(os.path.join(build, "tools", "BGFAX.COM"), os.path.join(root, "IN"))
        shutil.copy(os.path.join(build, "MERIDOX.EXE"), os.path.join(root, "T"))
        restore = "copy \\BGFAX\\STATUS.SAV \\BGFAX\\STATUS.TXT > NUL"
        lines = ["@echo off", "cd \\HOME", "\\T\\DOSTEST TICKS \\OUT\\A.TXT"]
        lines += [restore, "\\T\\MERIDOX"] * runs
        lines += ["\\T\\DOSTEST TICKS \\OUT\\B.TXT", "cd \\IN",
                  "copy \\IN\\SEND.SAV \\IN\\SEND.BAT > NUL", "del \\IN\\ARGS.TXT"]
        lines += [restore, "\\T\\FLOOR"] * runs
        lines += ["\\T\\DOSTEST TICKS \\OUT\\C.TXT"]
        # The program's load alone: it answers and ends.
        lines += ["\\T\\MERIDOX --version > NUL"] * runs
        lines += ["\\T\\DOSTEST TICKS \\OUT\\D.TXT"]
        # A batch file on C: rather than the autoexec, which holds a few lines only.
        with open(os.path.join(root, "BENCH.BAT"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=normal\n"
                    "cycles=max\n[mixer]\nnosound=true\n[autoexec]\n@echo off\nmount c %s\n"
                    "c:\ncall \\BENCH.BAT\nexit\n" % root)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
        subprocess.run(["timeout", "600", "dosbox", "-conf", conf, "-noconsole", "-exit"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=work,
                       check=False)
        ticks = [int(read(os.path.join(root, "OUT", n + ".TXT")) or -1) for n in "ABCD"]
        log = read(os.path.join(root, "HOME", "MERIDOX.LOG")) or b""
        forwarded = log.count(b"was forwarded")
        floor_ran = read(os.path.join(root, "IN", "ARGS.TXT")) == ARGS.encode()
        if forwarded != runs or min(ticks) < 0 or not floor_ran:
            print("the bench's runs did not all forward (%d of %d; the floor's job %s)" %
                  (forwarded, runs, "ran" if floor_ran else "did not run"))
            return 1
        meridox, floor, load = ticks[1] - ticks[0], ticks[2] - ticks[1], ticks[3] - ticks[2]
        ms = 1000 * 65536 / 1193182
        print("%d forward runs: meridox %d ticks (%.1f ms a run), floor %d ticks (%.1f ms a run); "
              "ratio %.2f; meridox --version %d ticks (%.1f ms a run)" %
              (runs, meridox, meridox * ms / runs, floor, floor * ms / runs,
               meridox / floor if floor else float("inf"), load, load * ms / runs))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) >= 3 and sys.argv[2] == "--bench":
        return bench(os.path.abspath(sys.argv[1]), int(sys.argv[3]) if len(sys.argv) > 3 else 100)
    build, meridox = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    wanted = set(sys.argv[3:])
    passed = failed = 0
    for case in CASES:
        if wanted and case.name not in wanted:
            continue
        problems = run_case(case, build, meridox)
        if problems:
            failed += 1
            print("FAIL %s" % case.name)
            for p in problems:
                print("     " + p)
        else:
            passed += 1
            print("ok   %s" % case.name)
    for line in memory_report:
        print("memory: " + line)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
