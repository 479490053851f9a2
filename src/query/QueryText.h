// The typed text of a query made ready for the text manager (QVTextManager.h), one way for whoever
// types: the application's editor after its own steps (QVEditorView.h) and the converter program.
// Numbers keep the form they were typed in: the grammar and the calculator read them, with the decimal
// comma, groups of digits and the rest of the language's rules, so that both readers agree.
#pragma once

#include "platform/Decimal.h"

#include <optional>
#include <string>
#include <string_view>

// The query as the analyzers take it:
// - the decimal digits of other scripts (Arabic-Indic, Devanagari, ...) as ASCII digits;
// - no blanks around a slash ("5 km / h" is "5 km/h");
// - no NUL characters;
// - a number with a run of more digits than an analysis takes (kQueryMaximumDigits, QueryLimits.h)
//   written in the evaluator's scientific form with the digits a decimal holds ("1.2345e-201"), so that
//   it reaches the model, which says it is too large or too small, rather than being refused.
std::string preparedQueryText(std::string_view typed);

// The text with its numbers too long for an analysis written shorter as above; nullopt when it has none
// (the text manager applies it to whatever it is given).
std::optional<std::string> withShortNumbers(std::string_view text);

// Whether the text holds only white space (Unicode White_Space) and NUL characters, or nothing: an
// empty query.
bool isBlankQueryText(std::string_view text);

// One amount typed alone (the units table's value field), read by the rules the grammar reads amounts
// with in the language ("en" or "fr"), after the preparation above (digits of other scripts):
// - a leading "-" or minus sign; white space around the whole; "." before decimals, also without
//   digits before it (".5"), and "," as well (",5");
// - English: digits grouped by three after commas, blanks (plain, no-break, narrow no-break) or
//   apostrophes ("1,500", "12 000", "1'500"), the first group of one to three digits without a leading
//   zero; a comma that groups nothing, before any group or after groups of blanks, is the decimal comma
//   ("2,5", "0,500", "1234,567", "3 500,5");
// - French: the same groups but for commas; a comma is the decimal comma ("1,500" is 1.5);
// - an exponent, also with blanks around the "e" as the strip writes numbers ("1.5e10", "1,5 e 10").
// nullopt for any other text ("7xyz", "1,234,5", "1 5", "--2") and for a number beyond a decimal's range.
std::optional<platform::Decimal> typedAmount(std::string_view typed, std::string_view language);
