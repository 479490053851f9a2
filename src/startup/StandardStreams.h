// A program's standard streams, checked as a person relies on them: output that could not be written
// is an error, and a stream the program was started without never stands in for a file it opens.
// CommandLine::parse (startup/CommandLine.h) sets this up first thing in every program.
#pragma once

#include <string>
#include <string_view>

namespace programs {

// Once per process: gives a standard stream that was closed at start a descriptor that fails as a
// closed one does (reads of standard input and writes of standard output fail with "Bad file
// descriptor"; standard error goes nowhere), so that the first file the program opens is not taken
// for one; and registers the check of standard output that runs on the way out (exit or a return from
// main), which ends the process with 1 when it finds a failed write (unless a signal stopped the
// program: Program::endedBy). name prefixes its message.
void guardStandardStreams(std::string_view name);

// Flushes standard output and says whether everything written to it reached it; if not, says so once,
// in one line on standard error ("NAME: cannot write standard output: REASON"). For a program that
// ends without the exit-time check (std::_Exit) or before it tells that a file is written.
bool standardOutputFlushed();

// "cannot read standard input: REASON", for a read of standard input that failed: reason is the errno
// the read left.
std::string standardInputFailure(int reason);

// A person's answer to a question, one line read from standard input: never more than maxBytes of it,
// whatever comes (a line without end, /dev/zero), and nothing past its end, which stays for the next
// question. The text is the line without its "\n" (nor a "\r" before it).
struct Answer {
    enum class Read {
        Line,     // text holds it (the last line of the input may lack its "\n")
        End,      // the input ended before anything was read
        TooLong,  // maxBytes came without the line's end: no answer; the rest is left unread
        Failed,   // the read failed: error holds its errno
        Stopped,  // a signal asked the program to end (Program::endedBy)
    };
    Read read = Read::End;
    std::string text;
    int error = 0;
};
Answer readAnswer(std::size_t maxBytes = 1024);

}  // namespace programs
