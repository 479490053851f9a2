/*
 * Reads which Arabic typographic rules are switched on from a key=value file into a bit set, and
 * tells whether a code point is in the solar or the lunar letter list. load_arabic_typo_rules
 * clears the set first and sets bit 0 only after the file is read. It then looks up each rule key
 * in order and sets the matching bit only for the value "YES".
 */
#include "engine/locate/ArabicRules.h"

#include <memory>

#include "engine/base/Error.h"
#include "engine/containers/StringHash.h"
#include "engine/text/UnicodeString.h"

namespace engine {

// The entry at index i is rule bit i + 1, so this order fixes the meaning of each bit.
const char* const kArabicRuleKeys[27] = {
    "fatha omission", "damma omission", "kasra omission", "sukun omission", "superscript alef omission",
    "fathatan omission at end", "dammatan omission at end", "kasratan omission at end",
    "shadda fatha omission at end", "shadda damma omission at end", "shadda kasra omission at end",
    "shadda fathatan omission at end", "shadda dammatan omission at end", "shadda kasratan omission at end",
    "shadda fatha omission", "shadda damma omission", "shadda kasra omission", "shadda superscript alef omission",
    "solar assimilation", "lunar assimilation", "Al with wasla", "alef hamza above O to A",
    "alef hamza below I to A", "alef hamza below I to L", "fathatan alef equiv alef fathatan",
    "fathatan alef maqsura equiv alef maqsura fathatan", "alef maqsura hamza equiv hamza above yeh"};

int load_arabic_typo_rules(const char* path, uint32_t* rules) {
  *rules = 0;
  if (path == nullptr) die_with_message("NULL arabic rule configuration file name!\n");
  // The loaded table is released through free_string_hash on every return, including the early
  // one.
  std::unique_ptr<string_hash, void (*)(string_hash*)> table(load_key_value_list_file(path, 7, '='),
                                                             free_string_hash);
  if (!table) {
    print_error("Cannot load %s\n", path);
    return 0;
  }
  *rules = 1;
  for (int bit = 1; bit <= 27; bit++) {
    unichar key[64];
    // The longest key is under 64 units, so each key fits the buffer with its terminator.
    u_strcpy_ascii(key, 64, kArabicRuleKeys[bit - 1]);
    int index = get_value_index(key, 0, table->root, table.get(), SH_DONT_INSERT, nullptr);
    // A key that is missing or has no value leaves its bit off.
    if (index < 0 || table->value == nullptr || table->value[index] == nullptr) continue;
    // Only the exact value "YES" turns a rule on. Example: "sukun omission=YES" sets bit 4, giving
    // 0x11 together with bit 0; the highest bit is 1u << 27.
    if (u_strcmp_ascii(table->value[index], "YES") == 0) *rules |= 1u << bit;
  }
  return 1;
}

bool is_solar_letter(unichar c) {
  switch (c) {
    case 0x062A: case 0x062B: case 0x062C: case 0x062F: case 0x0630: case 0x0631: case 0x0632: case 0x0633:
    case 0x0634: case 0x0635: case 0x0636: case 0x0637: case 0x0638: case 0x0644: case 0x0646: return true;
    default: return false;
  }
}

// This list shares no code point with is_solar_letter, and a character in neither list gives false
// from both.
bool is_lunar_letter(unichar c) {
  if (c >= 0x0621 && c <= 0x0626) return true;
  switch (c) {
    case 0x0628: case 0x062D: case 0x062E: case 0x0639: case 0x063A: case 0x0641: case 0x0642: case 0x0643:
    case 0x0645: case 0x0647: case 0x0648: case 0x064A: case 0x0671: return true;
    default: return false;
  }
}

}  // namespace engine
