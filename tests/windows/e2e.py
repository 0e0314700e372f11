#!/usr/bin/env python3
"""End-to-end tests of peldra.exe under wine, one case per run:

  e2e.py --list
  e2e.py [options] CASE

Options (CMake passes them):
  --run PROGRAM      what runs a Windows program (the build's wine-run script)
  --exe FILE         peldra.exe
  --helper FILE      windows_helper.exe (holds a file open; prints the
                     console's modes)
  --prefix DIR       the wine prefix, for its dosdevices links
  --linux FILE       the Linux build's peldra, for the cases that hold the
                     two builds against each other
  --sources DIR      the folder of files the identity case formats
  --only NAME        the one file of --sources it formats

Exit status: 0 passed, 1 failed, 77 skipped (the reason on standard output).

1. Every case works in a temporary folder of its own, which is the current
   directory of the program, and every run of the program has a deadline.
2. A terminal case runs the program in an 80 by 25 pane of a tmux server of
   its own; every tmux command's exit status is checked, and a wait that
   does not see its screen by its deadline fails, printing what it saw.
3. What wine's console cannot do is skipped by name, with the reason.
"""

import argparse
import os
import pty
import re
import select
import shlex
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE = 60.0  # seconds for one run of the program under wine

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def expect_equal(got, wanted, what):
    if got != wanted:
        raise Failed(f"{what}:\n  got    {got!r}\n  wanted {wanted!r}")


class Context:
    def __init__(self, options, folder):
        self.options = options
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def command(self, *arguments):
        runner = [self.options.run] if self.options.run else []
        return runner + [self.options.exe, *arguments]

    def run(self, command, stdin):
        """Runs `command` with standard input, output and error redirected to
        files: wine's own processes, which may outlive the program, would
        keep a pipe open past its end."""
        with open(self.path(".stdin"), "wb") as file:
            file.write(stdin)
        with open(self.path(".stdin"), "rb") as input_file, open(self.path(".stdout"), "wb") as output, \
                open(self.path(".stderr"), "wb") as error:
            try:
                done = subprocess.run(command, cwd=self.folder, stdin=input_file, stdout=output, stderr=error,
                                      timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                raise Failed(f"{command} did not end within {DEADLINE} s; its output so far: "
                             f"{self.read('.stdout')!r} {self.read('.stderr')!r}")
        return subprocess.CompletedProcess(command, done.returncode, self.read(".stdout"), self.read(".stderr"))

    def peldra(self, *arguments, stdin=b""):
        """Runs peldra.exe with standard input, output and error redirected."""
        return self.run(self.command(*arguments), stdin)

    def linux(self, *arguments, stdin=b""):
        if not self.options.linux:
            raise Skipped("no Linux build was given to compare with (--linux)")
        return self.run([self.options.linux, *arguments], stdin)


def records(*lines):
    """The destination of these records: each padded to 31, with CR LF."""
    return b"".join(line.ljust(31) + b"\r\n" for line in lines)


BANNER = b"\r\nPELDRA 1.00\r\nPELDRA.  Makes text friendly visible in FX-880P.\r\n"


# ---------------------------------------------------------------- formatting

FORMATTING = [
    # (why, options, source, destination)
    ("a short line is padded", [], b"hello\r\n", records(b"hello")),
    ("a line of 31 is copied", [], b"x" * 31 + b"\r\n", records(b"x" * 31)),
    ("a long line breaks at the last blank that fits", [], b"a" * 20 + b" " + b"b" * 20 + b"\r\n",
     records(b"a" * 20, b"b" * 20)),
    ("a line without a blank is cut hard", [], b"c" * 40 + b"\r\n", records(b"c" * 31, b"c" * 9)),
    ("CR alone ends a line", [], b"one\rtwo\r", records(b"one", b"two")),
    ("LF alone is data", [], b"one\ntwo\n", records(b"one\ntwo\n")),
    ("-l reads LF as a line end", ["-l"], b"one\ntwo\n", records(b"one", b"two")),
    ("NUL is dropped, Ctrl-Z ends the data", [], b"a\0b\r\nc\x1ad\r\n", records(b"ab", b"c")),
    ("-a writes UTF-8 as ASCII", ["-la"], "Caf\u00e9 \u201cquoted\u201d\n".encode(), records(b'Cafe "quoted"')),
    ("-t expands tabs", ["-lt"], b"a\tb\n", records(b"a       b")),
    ("-lat together", ["-lat"], "Name\tSize\u2026\n".encode(), records(b"Name    Size...")),
]


@case
def formatting(c):
    for why, options, source, destination in FORMATTING:
        c.write("source.txt", source)
        if os.path.exists(c.path("out.pdx")):
            os.remove(c.path("out.pdx"))
        done = c.peldra(*options, "source.txt", "out.pdx")
        expect_equal(done.returncode, 0, f"{why}: the exit status (stderr {done.stderr!r})")
        expect_equal(c.read("out.pdx"), destination, f"{why}: the destination")


@case
def console_as_a_stream(c):
    """Standard output redirected: the console's text as plain lines."""
    c.write("notes.txt", b"hello\r\n")
    done = c.peldra("notes.txt")
    expect_equal(done.returncode, 0, "the exit status")
    expect_equal(done.stdout, BANNER + b"\r\nAdding NOTES.PDX\r\n", "standard output")
    expect_equal(done.stderr, b"", "standard error")


@case
def usage(c):
    done = c.peldra()
    check(b"Usage: PELDRA source-file [destination]" in done.stdout + done.stderr,
          f"the usage line: {done.stdout!r} {done.stderr!r}")
    expect_equal(done.returncode, 2, "the exit status")


# ------------------------------------------------------------------- names

@case
def default_destination(c):
    """The source's name without directory and extension, in the current
    directory: C:\\DOCS\\README.TXT gives README.pdx here, A:README.TXT
    gives A:README.pdx in drive A's current directory."""
    os.mkdir(c.path("docs"))
    c.write("docs/readme.txt", b"x\r\n")
    rows = [
        ("a backslash path", "docs\\readme.txt", "readme.pdx"),
        ("a slash path", "docs/readme.txt", "readme.pdx"),
        ("an absolute path with its drive", "Z:" + c.path("docs/readme.txt").replace("/", "\\"), "readme.pdx"),
    ]
    for why, source, destination in rows:
        for name in os.listdir(c.folder):
            if name.endswith(".pdx"):
                os.remove(c.path(name))
        done = c.peldra(source)
        expect_equal(done.returncode, 0, f"{why}: the exit status ({done.stderr!r})")
        written = sorted(n for n in os.listdir(c.folder) if n.lower().endswith(".pdx"))
        expect_equal([n.lower() for n in written], [destination], f"{why}: what was written")
        expect_equal(c.read(written[0]), records(b"x"), f"{why}: the destination")
    # The drive's own current directory: wine starts the program with
    # drive Z: at this folder.
    c.write("notes.txt", b"y\r\n")
    done = c.peldra("Z:notes.txt")
    expect_equal(done.returncode, 0, f"Z:notes.txt: the exit status ({done.stderr!r})")
    check(b"Adding Z:NOTES.PDX" in done.stdout, f"the Adding line names Z:NOTES.PDX: {done.stdout!r}")
    expect_equal(c.read("notes.pdx"), records(b"y"), "Z:notes.txt: the destination")


@case
def letter_case(c):
    """Windows matches names without regard to letter case."""
    c.write("notes.txt", b"z\r\n")
    done = c.peldra("NOTES.TXT", "OUT.PDX")
    expect_equal(done.returncode, 0, f"the exit status ({done.stderr!r})")
    expect_equal(c.read("OUT.PDX"), records(b"z"), "the destination")


CAUSE = re.compile(rb"^peldra: (.+)\r?\n$")

BAD_NAMES = [
    # (why, source, destination, the cause line's pattern)
    ("a character Windows refuses", "a<b.txt", None, rb"'a<b\.txt' holds a character"),
    ("a wildcard", "*.txt", None, rb"'\*\.txt' holds a character"),
    ("an alternate data stream", "notes.txt:hidden", None, rb"'notes\.txt:hidden' holds a colon"),
    ("a destination with a stream's colon", "notes.txt", "out.pdx:x", rb"'out\.pdx:x' holds a colon"),
]


@case
def bad_names(c):
    c.write("notes.txt", b"n\r\n")
    for why, source, destination, pattern in BAD_NAMES:
        arguments = [source] + ([destination] if destination else [])
        # The destination's probe asks about a bad name as about an existing
        # file; the opening then refuses it.
        done = c.peldra(*arguments, stdin=b"y")
        expect_equal(done.returncode, 1, f"{why}: the exit status")
        check(done.stdout.startswith(BANNER) and done.stdout.endswith(b"\r\nFile not found !!!\r\n"),
              f"{why}: standard output {done.stdout!r}")
        check(re.search(pattern, done.stderr), f"{why}: the cause line {done.stderr!r} matches {pattern!r}")
    check(not os.path.exists(c.path("out.pdx")), "no destination was made")


# ---------------------------------------------------------------- failures

FAILURES = [
    # (why, files to make, arguments, standard output after the banner, cause pattern)
    ("a missing source", {}, ["missing.txt"], b"\r\nFile not found !!!\r\n",
     rb"^peldra: cannot open 'missing\.txt' for reading: .+\n$"),
    ("a missing directory", {}, ["nowhere\\missing.txt"], b"\r\nFile not found !!!\r\n",
     rb"^peldra: cannot open 'nowhere\\missing\.txt' for reading: .+\n$"),
    ("an empty source", {"empty.txt": b""}, ["empty.txt"], b"\r\nAdding EMPTY.PDX\r\n\r\nError !!!\r\n",
     rb"^peldra: 'empty\.txt' is empty\r?\n$"),
    ("a line too long", {"long.txt": b"x" * 40000 + b"\r\n"}, ["long.txt"],
     b"\r\nAdding LONG.PDX\r\n\r\nError !!!\r\n", rb"^peldra: line 1 of 'long\.txt' is longer than 32766 bytes\r?\n$"),
    ("a destination in a missing directory, before any question", {"a.txt": b"a\r\n"}, ["a.txt", "nowhere\\a.pdx"],
     b"\r\nFile not found !!!\r\n",
     rb"^peldra: cannot open 'nowhere\\a\.pdx' for writing: .+\n$"),
]


@case
def failures_and_their_causes(c):
    for why, files, arguments, output, pattern in FAILURES:
        for name, data in files.items():
            c.write(name, data)
        done = c.peldra(*arguments, stdin=b"y")
        expect_equal(done.returncode, 1, f"{why}: the exit status ({done.stderr!r})")
        expect_equal(done.stdout, BANNER + output, f"{why}: standard output")
        check(re.search(pattern, done.stderr), f"{why}: the cause line {done.stderr!r} matches {pattern!r}")


@case
def same_file(c):
    """The destination is the source under another name: refused, and the
    source keeps its content. On Windows letter case makes no new name."""
    c.write("notes.txt", b"keep me\r\n")
    for destination in ["NOTES.TXT", ".\\notes.txt", "Z:" + c.path("notes.txt").replace("/", "\\")]:
        done = c.peldra("notes.txt", destination, stdin=b"y")
        expect_equal(done.returncode, 1, f"{destination}: the exit status ({done.stderr!r})")
        check(done.stdout.endswith(b"\r\nError !!!\r\n"), f"{destination}: the message: {done.stdout!r}")
        check(re.search(rb"^peldra: '.+' is 'notes\.txt' itself\r?\n$", done.stderr),
              f"{destination}: the cause line {done.stderr!r}")
        expect_equal(c.read("notes.txt"), b"keep me\r\n", f"{destination}: the source")


@case
def locked_destination(c):
    """A destination another process has open for writing is refused
    with Access denied, and left as it is."""
    if not c.options.helper:
        raise Skipped("no helper program was given (--helper)")
    c.write("notes.txt", b"n\r\n")
    c.write("busy.pdx", b"old\r\n")
    runner = [c.options.run] if c.options.run else []
    holder = subprocess.Popen(runner + [c.options.helper, "hold", "busy.pdx"], cwd=c.folder, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    try:
        line = holder.stdout.readline()
        expect_equal(line.strip(), b"held", "the helper's word that it holds the file")
        done = c.peldra("notes.txt", "busy.pdx", stdin=b"y")
    finally:
        holder.stdin.close()
        holder.wait(timeout=DEADLINE)
    expect_equal(done.returncode, 1, f"the exit status ({done.stderr!r})")
    check(done.stdout.endswith(b"\r\nAccess denied !!!\r\n"), f"the message: {done.stdout!r}")
    check(re.search(rb"^peldra: cannot open 'busy\.pdx' for writing: .+\n$", done.stderr) or
          re.search(rb"^peldra: 'busy\.pdx' is locked by another process\r?\n$", done.stderr),
          f"the cause line {done.stderr!r}")
    expect_equal(c.read("busy.pdx"), b"old\r\n", "the destination")


@case
def dangling_link(c):
    """A destination that is a link to nothing is refused, and nothing is
    made where it points."""
    c.write("notes.txt", b"n\r\n")
    os.symlink("target.pdx", c.path("link.pdx"))
    done = c.peldra("notes.txt", "link.pdx", stdin=b"y")
    expect_equal(done.returncode, 1, f"the exit status ({done.stderr!r})")
    check(done.stdout.endswith(b"\r\nAccess denied !!!\r\n"), f"the message: {done.stdout!r}")
    check(re.search(rb"^peldra: not writing through the dangling symbolic link 'link\.pdx'\r?\n$", done.stderr),
          f"the cause line {done.stderr!r}")
    check(not os.path.lexists(c.path("target.pdx")), "nothing was made where the link points")


# ---------------------------------------------------------------- question

@case
def question_from_redirected_input(c):
    c.write("notes.txt", b"new\r\n")
    question = b"\r\nNOTES.PDX already exists. Overwrite (y/n)?"
    rows = [
        ("y overwrites", b"y", b"old\r\n", records(b"new"), question + b"\r\n\r\nAdding NOTES.PDX\r\n"),
        ("n leaves it", b"n", b"old\r\n", b"old\r\n", question + b"\r\n"),
        ("other keys are passed over", b"xqy", b"old\r\n", records(b"new"), None),
        ("input that ends leaves it", b"", b"old\r\n", b"old\r\n", None),
    ]
    for why, answer, before, after, output in rows:
        c.write("notes.pdx", before)
        done = c.peldra("notes.txt", stdin=answer)
        expect_equal(done.returncode, 0, f"{why}: the exit status ({done.stderr!r})")
        expect_equal(c.read("notes.pdx"), after, f"{why}: the destination")
        if output is not None:
            expect_equal(done.stdout, BANNER + output, f"{why}: standard output")


# ----------------------------------------------------------------- streams

@case
def streams_and_dash(c):
    """What the Linux build does with standard streams and "-", the
    Windows build does too, byte for byte."""
    c.write("notes.txt", b"one\r\ntwo\r\n")
    c.write("-", b"dash\r\n")
    rows = [
        ("- as the source", ["-", "out.pdx"], b"from stdin\r\n"),
        ("- as the destination", ["notes.txt", "-"], b""),
        ("both", ["-", "-"], b"from stdin\r\n"),
    ]
    for why, arguments, stdin in rows:
        results = []
        for run in (c.peldra, c.linux):
            for name in ("out.pdx",):
                if os.path.exists(c.path(name)):
                    os.remove(c.path(name))
            done = run(*arguments, stdin=stdin)
            out = c.read("out.pdx") if os.path.exists(c.path("out.pdx")) else None
            results.append((done.returncode, done.stdout, out))
        expect_equal(results[0], results[1], f"{why}: status, standard output and destination, Windows against Linux")


# -------------------------------------------------------------- serial line

def line_settings(c, port):
    runner = [c.options.run] if c.options.run else []
    done = c.run(runner + [c.options.helper, "line", "\\\\.\\" + port], b"")
    expect_equal(done.returncode, 0, f"the helper's look at {port} ({done.stdout!r})")
    return done.stdout


def serial_line(c, port, name):
    """`name` through wine's dosdevices link of `port` to a pseudo-terminal:
    the line is switched to binary transfer (no CR added before LF), every
    record arrives whole, and its settings come back afterwards."""
    if not c.options.prefix or not c.options.helper:
        raise Skipped("no wine prefix or helper was given (--prefix, --helper)")
    import termios
    master, slave = pty.openpty()
    link = os.path.join(c.options.prefix, "dosdevices", port.lower())
    kept = os.readlink(link) if os.path.islink(link) else None
    try:
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.ttyname(slave), link)
        before = termios.tcgetattr(slave)
        settings = line_settings(c, port)
        source = b"".join(b"line %d\r\n" % i for i in range(100))
        c.write("notes.txt", source)
        c.write("answer", b"y")
        with open(c.path("answer"), "rb") as answer, open(c.path("out"), "wb") as output, \
                open(c.path("err"), "wb") as error:
            process = subprocess.Popen(c.command("notes.txt", name), cwd=c.folder, stdin=answer,
                                       stdout=output, stderr=error)
        wanted = records(*(b"line %d" % i for i in range(100)))
        got = b""
        deadline = time.monotonic() + DEADLINE
        while len(got) < len(wanted) and time.monotonic() < deadline:
            if select.select([master], [], [], 0.2)[0]:
                got += os.read(master, 65536)
        process.wait(timeout=DEADLINE)
        out, err = c.read("out"), c.read("err")
        expect_equal(process.returncode, 0, f"the exit status ({err!r})")
        expect_equal(got, wanted, "the bytes on the line")
        check(name.upper().encode() + b" already exists. Overwrite (y/n)?" in out, f"the question: {out!r}")
        # Windows' settings of the line, as GetCommState tells them, are
        # those before; wine keeps the line's speed on the terminal.
        expect_equal(line_settings(c, port), settings, "the line's settings afterwards, as Windows tells them")
        after = termios.tcgetattr(slave)
        expect_equal(after[4:6], before[4:6], "the line's speed afterwards")
    finally:
        if os.path.lexists(link):
            os.remove(link)
        if kept is not None:
            os.symlink(kept, link)
        os.close(master)
        os.close(slave)


@case
def com_port(c):
    """A serial port by Windows' own name."""
    serial_line(c, "COM8", "COM8:")


@case
def com_port_by_old_name(c):
    """COM1: of the old system's device names is Windows' first serial port."""
    serial_line(c, "COM1", "com1:")


# ------------------------------------------------------------ byte identity

IDENTITY_OPTIONS = [[], ["-lat"], ["-l"], ["-a"], ["-t4"]]


@case
def same_bytes_as_linux(c):
    """Every source of --sources (the benchmark's and the tests' inputs),
    with and without -lat: peldra.exe writes what the Linux build writes."""
    if not c.options.sources:
        raise Skipped("no folder of sources was given (--sources)")
    names = sorted(n for n in os.listdir(c.options.sources) if os.path.isfile(os.path.join(c.options.sources, n)))
    if c.options.only:
        names = [n for n in names if n == c.options.only]
    check(names, f"{c.options.sources} holds no source")
    compared = 0
    for name in names:
        source = os.path.join(c.options.sources, name)
        size = os.path.getsize(source)
        for options in IDENTITY_OPTIONS if size < 4_000_000 else [[], ["-lat"]]:
            outputs = []
            for run in (c.peldra, c.linux):
                destination = c.path("out.pdx")
                if os.path.exists(destination):
                    os.remove(destination)
                done = run(*options, "Z:" + source.replace("/", "\\") if run == c.peldra else source, "out.pdx")
                outputs.append((done.returncode, c.read("out.pdx") if os.path.exists(destination) else None))
            if outputs[0] != outputs[1]:
                raise Failed(f"{name} {options}: Windows status {outputs[0][0]}, Linux {outputs[1][0]}; "
                             f"destinations of {len(outputs[0][1] or b'')} and {len(outputs[1][1] or b'')} bytes differ")
            compared += 1
    print(f"{compared} destinations of {len(names)} sources are the same")


# ---------------------------------------------------------------- terminal

class Pane:
    """peldra.exe in an 80 by 25 pane of a tmux server of its own. The
    command is a list of words or a shell command; a shell around it writes
    its exit status to a file. With `alone`, the words run without that
    shell (one that a Ctrl-C would end): the pane stays when they end, and
    what the run did is told by what it wrote."""

    Count = 0

    def __init__(self, c, command, alone=False):
        self.c = c
        # A server of its own for each pane, never one that is still
        # shutting down.
        Pane.Count += 1
        self.socket = c.path(f".tmux-socket-{Pane.Count}")
        self.status = c.path(".status")
        if os.path.exists(self.status):
            os.remove(self.status)
        # Set before the pane starts: it stays when the run ends, and all 25
        # rows are the pane's.
        config = c.path(".tmux.conf")
        with open(config, "w") as file:
            file.write("set-option -g remain-on-exit on\nset-option -g status off\n")
        if alone:
            words = command
        else:
            shell = command if isinstance(command, str) else " ".join(shlex.quote(word) for word in command)
            words = ["sh", "-c", f"{shell}; echo $? > {shlex.quote(self.status)}"]
        self.tmux("-f", config, "new-session", "-d", "-x", "80", "-y", "25", "-c", c.folder, "--", *words)

    def tmux(self, *arguments):
        done = subprocess.run(["tmux", "-S", self.socket, *arguments], capture_output=True, timeout=30)
        if done.returncode != 0:
            raise Failed(f"tmux {' '.join(arguments)} exited with {done.returncode}: {done.stderr!r}")
        return done.stdout.decode("utf-8", "replace")

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, what, predicate, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.monotonic() > end:
                raise Failed(f"the screen did not show {what} within {deadline} s; it shows:\n{screen}")
            time.sleep(0.05)

    def wait_for_text(self, text, deadline=DEADLINE):
        return self.wait_for(repr(text), lambda screen: text in screen, deadline)

    def ended(self):
        """The exit status, once the shell around the command wrote it."""
        end = time.monotonic() + DEADLINE
        while not (os.path.exists(self.status) and open(self.status).read().endswith("\n")):
            if time.monotonic() > end:
                raise Failed(f"the run did not end within {DEADLINE} s; the screen shows:\n{self.screen()}")
            time.sleep(0.05)
        return int(open(self.status).read())

    def dead(self):
        """Waits until the pane's command has ended, alone."""
        end = time.monotonic() + DEADLINE
        while self.tmux("display-message", "-p", "#{pane_dead}").strip() != "1":
            if time.monotonic() > end:
                raise Failed(f"the run did not end within {DEADLINE} s; the screen shows:\n{self.screen()}")
            time.sleep(0.05)

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True, timeout=30)


def terminal(c, arguments):
    if not shutil_which("tmux"):
        raise Skipped("tmux is not installed")
    return Pane(c, c.command(*arguments))


def shutil_which(name):
    import shutil
    return shutil.which(name)


@case
def terminal_banner_and_adding_line(c):
    c.write("notes.txt", b"one\r\ntwo\r\n")
    pane = terminal(c, ["notes.txt"])
    try:
        expect_equal(pane.ended(), 0, "the exit status")
        screen = pane.screen()
        for text in ("PELDRA 1.00", "PELDRA.  Makes text friendly visible in FX-880P.", "Adding NOTES.PDX"):
            check(text in screen, f"the screen shows {text!r}:\n{screen}")
        expect_equal(c.read("notes.pdx"), records(b"one", b"two"), "the destination")
    finally:
        pane.close()


@case
def terminal_question_answered(c):
    c.write("notes.txt", b"new\r\n")
    for answer, after in (("y", records(b"new")), ("n", b"old\r\n")):
        c.write("notes.pdx", b"old\r\n")
        pane = terminal(c, ["notes.txt"])
        try:
            pane.wait_for_text("NOTES.PDX already exists. Overwrite (y/n)?")
            pane.keys(answer)
            expect_equal(pane.ended(), 0, f"{answer}: the exit status")
            expect_equal(c.read("notes.pdx"), after, f"{answer}: the destination")
        finally:
            pane.close()


@case
def terminal_ctrl_c_does_not_interrupt(c):
    """Ctrl-C at the question ends nothing: the run goes on to the answer.
    (Under wine it comes as a console control event, which the program
    passes over, not as a key.)"""
    c.write("notes.txt", b"new\r\n")
    c.write("notes.pdx", b"old\r\n")
    if not shutil_which("tmux"):
        raise Skipped("tmux is not installed")
    # Alone: the terminal's Ctrl-C goes to every process of the pane, and
    # would end a shell around the run.
    pane = Pane(c, c.command("notes.txt"), alone=True)
    try:
        pane.wait_for_text("NOTES.PDX already exists. Overwrite (y/n)?")
        pane.keys("C-c")
        pane.keys("y")
        pane.wait_for_text("Adding NOTES.PDX")
        pane.dead()
        expect_equal(c.read("notes.pdx"), records(b"new"), "the destination")
    finally:
        pane.close()


@case
def terminal_moving_bar(c):
    """The bar beside the Adding line swings as the lines are read: the
    screen shows it at two different lengths during one run."""
    c.write("notes.txt", b"".join(b"line %d\r\n" % i for i in range(400000)))
    pane = terminal(c, ["notes.txt"])
    try:
        seen = set()

        def bar(screen):
            for row in screen.splitlines():
                if row.startswith("Adding NOTES.PDX"):
                    seen.add(row.rstrip())
            return len(seen) >= 2

        pane.wait_for("the bar at two lengths", bar)
        expect_equal(pane.ended(), 0, "the exit status")
    finally:
        pane.close()


@case
def terminal_failure_and_cause(c):
    pane = terminal(c, ["missing.txt"])
    try:
        expect_equal(pane.ended(), 1, "the exit status")
        screen = pane.wait_for_text("File not found !!!")
        check(re.search(r"^peldra: cannot open 'missing\.txt' for reading: .+$", screen, re.M),
              f"the cause line below the message:\n{screen}")
        check(screen.index("File not found !!!") < screen.index("peldra: cannot open"), f"the order:\n{screen}")
    finally:
        pane.close()


@case
def terminal_modes_given_back(c):
    """The console's input and output modes after a run are those before."""
    if not c.options.helper:
        raise Skipped("no helper program was given (--helper)")
    c.write("notes.txt", b"one\r\n")
    run = shlex.quote(c.options.run) if c.options.run else ""
    helper = f"{run} {shlex.quote(c.options.helper)} modes"
    command = f"{helper} > before.txt && {' '.join(shlex.quote(w) for w in c.command('notes.txt'))} && {helper} > after.txt"
    if not shutil_which("tmux"):
        raise Skipped("tmux is not installed")
    pane = Pane(c, command)
    try:
        expect_equal(pane.ended(), 0, "the exit status")
        before, after = c.read("before.txt"), c.read("after.txt")
        check(before.strip(), "the helper printed the modes")
        expect_equal(after, before, "the console's modes after the run")
        check(b"cursor shown" in before, f"the cursor was shown before the run: {before!r}")
    finally:
        pane.close()


DRAWN = [
    "row 2 of the screen",
    "row 3",
    "row 4 of the screen",
    "  \u25a0 box",
    "row 5 of the screen",
]


def console_draws(c, way):
    """The console layer draws one screen with sequences and with the
    console's own calls: rows written, the first four scrolled up once, a
    row's tail cleared, a glyph of code page 437's; a key read as its
    bytes; the cursor hidden while it draws and shown afterwards."""
    if not c.options.helper:
        raise Skipped("no helper program was given (--helper)")
    if not shutil_which("tmux"):
        raise Skipped("tmux is not installed")
    runner = shlex.quote(c.options.run) + " " if c.options.run else ""
    pane = Pane(c, f"{runner}{shlex.quote(c.options.helper)} draw {way}")
    try:
        screen = pane.wait_for("the drawing", lambda screen: "drawn with " in screen)
        if way == "sequences" and "drawn with the console's calls" in screen:
            raise Skipped("the console layer draws with the console's own calls here: wine's console takes too few "
                          "sequences")
        expect_equal("drawn with the console's calls" in screen, way == "api", "the way it was drawn")
        rows = [row.rstrip() for row in screen.splitlines()]
        expect_equal(rows[:5], DRAWN, "rows 1 to 5")
        expect_equal(pane.tmux("display-message", "-p", "#{cursor_flag}").strip(), "0", "the cursor while drawn")
        pane.keys("Up")
        screen = pane.wait_for_text("key 00 48")
        expect_equal(pane.ended(), 0, "the exit status")
        if way == "sequences":
            # Wine's console passes a cursor shown by its own call on to the
            # terminal only with its next text, which never comes here.
            expect_equal(pane.tmux("display-message", "-p", "#{cursor_flag}").strip(), "1", "the cursor afterwards")
    finally:
        pane.close()


@case
def console_draws_with_sequences(c):
    console_draws(c, "sequences")


@case
def console_draws_with_api(c):
    console_draws(c, "api")


NOT_UNDER_WINE = {
    "terminal_ctrl_c_is_a_key": "wine's console leaves the terminal's signal keys on: Ctrl-C reaches the program as "
                                "a console control event, never as the key 03h",
    "terminal_resize": "wine's console on a Unix terminal sends no WINDOW_BUFFER_SIZE_EVENT when the terminal is "
                       "resized",
    "terminal_quit_key": "Ctrl-\\ is taken by the terminal as its quit key and ends wine itself (status 0, the "
                         "console not given back) before the program sees a key",
}


def skipped_under_wine(name):
    def run(c):
        raise Skipped(NOT_UNDER_WINE[name])
    run.__name__ = name
    return run


for _name in NOT_UNDER_WINE:
    case(skipped_under_wine(_name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--run", default="")
    parser.add_argument("--exe")
    parser.add_argument("--helper")
    parser.add_argument("--prefix")
    parser.add_argument("--linux")
    parser.add_argument("--sources")
    parser.add_argument("--only")
    parser.add_argument("case", nargs="?")
    options = parser.parse_args()
    if options.list:
        print("\n".join(CASES))
        return 0
    if options.case not in CASES:
        print(f"no case {options.case!r}", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="peldra-windows-") as folder:
        try:
            CASES[options.case](Context(options, folder))
        except Skipped as skipped:
            print(f"skipped: {skipped}")
            return SKIP
        except Failed as failed:
            print(f"FAILED: {failed}")
            return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
