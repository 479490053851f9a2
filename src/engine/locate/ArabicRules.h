// Arabic typographic rules: optional writing tolerances (omitted vowel marks, article assimilation,
// hamza variants) read from a configuration file of "key=value" lines; a rule is on when its key is
// present with the value "YES". Bit 0 of the rule set says that a file was read; bits 1 to 27 are the
// rules in the order of `kArabicRuleKeys`. The morphological mode consults them.
#pragma once

#include <cstdint>

#include "engine/base/Unichar.h"

namespace engine {

extern const char* const kArabicRuleKeys[27];

// 1 when the file was read (rules set from it), 0 otherwise (all rules off).
int load_arabic_typo_rules(const char* path, uint32_t* rules);
bool is_solar_letter(unichar c);
bool is_lunar_letter(unichar c);

}  // namespace engine
