// printf-style formatting for the speech client's log lines, whose formats are fixed texts.
#pragma once

#include <string>

std::string stringWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
