// Fills a text of the string tables that serves as a format ("%1$@ = %2$@") with its arguments. The
// tables are data, so a format never reaches a printf-style function: every conversion takes the next
// (or the numbered) argument as ready-made text. %@, %s, %d, %i, %u (with an optional l or ll) and
// their positional forms ("%2$@") insert an argument, "%%" a per-cent sign; a missing argument
// inserts nothing, arguments left over are ignored, and anything else after "%" stays as written.
// StringsTable.h reads the tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string formatStringsTableText(std::string_view format, const std::vector<std::string>& arguments);

// Text as it must stand inside HTML or XML (an argument filling a format whose text is HTML, a <pre>
// block): "&", "<", ">" and '"' become entities, everything else stays as it is.
std::string escapedMarkupText(std::string_view text);

}  // namespace platform
