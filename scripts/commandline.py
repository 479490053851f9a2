"""The command-line conventions of the programs, for the project's Python scripts (scripts/options.sh is
the same for the shell scripts): --help on standard output with status 0, a usage error in two lines on
standard error with status 2, output cut short by a closed pipe (`| head`) ends the script quietly, as
it ends a program, rather than in a traceback, and output that cannot be written (a full device) ends it
in one line on standard error with status 1.
"""
import argparse
import os
import signal
import sys


class _Output:
    """Standard output whose failure to be written ends the script as it ends a program: the help too,
    which argparse would otherwise drop unsaid, and what is written at exit."""

    def __init__(self, prog, stream):
        self._prog, self._stream = prog, stream

    def write(self, text):
        try:
            return self._stream.write(text)
        except OSError as error:
            self._fail(error)

    def flush(self):
        try:
            self._stream.flush()
        except OSError as error:
            self._fail(error)

    def _fail(self, error):
        sys.stderr.write(f"{self._prog}: cannot write standard output: {error.strerror}\n")
        sys.stderr.flush()
        os._exit(1)

    def __getattr__(self, name):
        return getattr(self._stream, name)


class Parser(argparse.ArgumentParser):
    """A parser whose help is the script's docstring, as written."""

    def __init__(self, prog, doc, **options):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        if not isinstance(sys.stdout, _Output):
            sys.stdout = _Output(prog, sys.stdout)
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
