"""The command-line conventions of the programs, for the project's Python scripts (scripts/options.sh is
the same for the shell scripts): --help on standard output with status 0, a usage error in two lines on
standard error with status 2, output cut short by a closed pipe (`| head`) ends the script quietly, as
it ends a program, rather than in a traceback, and output that cannot be written (a full device, a
closed descriptor) ends it in one line on standard error with status 1. A script with a parser of its own
takes the last two with guard_standard_output().
"""
import argparse
import errno
import os
import signal
import sys


class _Output:
    """Standard output whose failure to be written ends the script as it ends a program: the help too,
    which argparse would otherwise drop unsaid, and what is written at exit. A descriptor closed before
    the start leaves Python no stream at all: the first write fails as it would on the descriptor."""

    def __init__(self, prog, stream):
        self._prog, self._stream = prog, stream

    def write(self, text):
        if self._stream is None:
            if text:
                self._fail(OSError(errno.EBADF, os.strerror(errno.EBADF)))
            return len(text)
        try:
            return self._stream.write(text)
        except OSError as error:
            self._fail(error)

    def flush(self):
        if self._stream is None:
            return
        try:
            self._stream.flush()
        except OSError as error:
            self._fail(error)

    def _fail(self, error):
        if error.errno == errno.EPIPE:
            # The reader is gone: ended as the signal ends a program, quietly, wherever the signal was
            # left to be ignored (a server whose clients may hang up).
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGPIPE)
        sys.stderr.write(f"{self._prog}: cannot write standard output: {error.strerror}\n")
        sys.stderr.flush()
        os._exit(1)

    def __getattr__(self, name):
        if self._stream is None:
            raise AttributeError(name)
        return getattr(self._stream, name)


def guard_standard_output(prog):
    """Standard output that cannot be written ends the script named prog in one line with status 1, and
    one whose reader is gone ends it quietly."""
    if not isinstance(sys.stdout, _Output):
        sys.stdout = _Output(prog, sys.stdout)


class Parser(argparse.ArgumentParser):
    """A parser whose help is the script's docstring, as written."""

    def __init__(self, prog, doc, **options):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        guard_standard_output(prog)
        super().__init__(prog=prog, description=doc.strip("\n"), allow_abbrev=False, **options)

    def format_help(self):
        return self.description + "\n"

    def parse_args(self, args=None, namespace=None):
        args = sys.argv[1:] if args is None else list(args)
        # An option is refused by its name before any operand is missed ("-40" is no option).
        for arg in args:
            if arg == "--":
                break
            if (arg.startswith("-") and len(arg) > 1 and not arg[1].isdigit()
                    and arg.split("=", 1)[0] not in self._option_string_actions):
                self.error(f"unknown option '{arg}'")
        namespace, extras = self.parse_known_args(args, namespace)
        if extras:
            self.error(f"unexpected argument '{extras[0]}'")
        return namespace

    def error(self, message):
        sys.stderr.write(f"{self.prog}: {message}\nTry '{self.prog} --help' for more information.\n")
        sys.exit(2)
