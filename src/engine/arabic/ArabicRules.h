// Arabic typographic rules: optional writing tolerances (omitted vowel marks, article assimilation,
// hamza variants) read from a configuration file of "key=YES" lines. A rule set is one 32-bit word: bit 0
// says that a file was loaded, bits 1 to 27 are the rules in the order of `kArabicRuleKeys`. The
// morphological mode of Locate consults it when it compares text with dictionary forms.
#pragma once

#include <cstdint>

#include "engine/core/Unichar.h"

namespace engine {

struct string_hash;

using ArabicRules = uint32_t;

enum ArabicRuleBit : int {
    ARABIC_RULES_LOADED = 0,
    FATHA_OMISSION = 1,
    DAMMA_OMISSION,
    KASRA_OMISSION,
    SUKUN_OMISSION,
    SUPERSCRIPT_ALEF_OMISSION,
    FATHATAN_OMISSION_AT_END,
    DAMMATAN_OMISSION_AT_END,
    KASRATAN_OMISSION_AT_END,
    SHADDA_FATHA_OMISSION_AT_END,
    SHADDA_DAMMA_OMISSION_AT_END,
    SHADDA_KASRA_OMISSION_AT_END,
    SHADDA_FATHATAN_OMISSION_AT_END,
    SHADDA_DAMMATAN_OMISSION_AT_END,
    SHADDA_KASRATAN_OMISSION_AT_END,
    SHADDA_FATHA_OMISSION,
    SHADDA_DAMMA_OMISSION,
    SHADDA_KASRA_OMISSION,
    SHADDA_SUPERSCRIPT_ALEF_OMISSION,
    SOLAR_ASSIMILATION,
    LUNAR_ASSIMILATION,
    AL_WITH_WASLA,
    ALEF_HAMZA_ABOVE_O_TO_A,
    ALEF_HAMZA_BELOW_I_TO_A,
    ALEF_HAMZA_BELOW_I_TO_L,
    FATHATAN_ALEF_EQUIV_ALEF_FATHATAN,
    FATHATAN_ALEF_MAQSURA_EQUIV_ALEF_MAQSURA_FATHATAN,
    ALEF_MAQSURA_HAMZA_EQUIV_HAMZA_ABOVE_YEH,
    ARABIC_RULE_COUNT  // one past the last rule bit
};

// kArabicRuleKeys[b] is the configuration key of rule bit b (entry 0 unused).
extern const char* const kArabicRuleKeys[ARABIC_RULE_COUNT];

inline bool arabic_rule(ArabicRules rules, int bit) {
    return (rules >> bit) & 1u;
}

// Letters and marks the rules speak of.
namespace arabic {
constexpr unichar HAMZA = 0x0621;
constexpr unichar ALEF_HAMZA_ABOVE = 0x0623;
constexpr unichar ALEF_HAMZA_BELOW = 0x0625;
constexpr unichar YEH_HAMZA_ABOVE = 0x0626;
constexpr unichar ALEF = 0x0627;
constexpr unichar BEH = 0x0628;
constexpr unichar TATWEEL = 0x0640;
constexpr unichar FEH = 0x0641;
constexpr unichar KAF = 0x0643;
constexpr unichar LAM = 0x0644;
constexpr unichar WAW = 0x0648;
constexpr unichar ALEF_MAQSURA = 0x0649;
constexpr unichar FATHATAN = 0x064B;
constexpr unichar DAMMATAN = 0x064C;
constexpr unichar KASRATAN = 0x064D;
constexpr unichar FATHA = 0x064E;
constexpr unichar DAMMA = 0x064F;
constexpr unichar KASRA = 0x0650;
constexpr unichar SHADDA = 0x0651;
constexpr unichar SUKUN = 0x0652;
constexpr unichar SUPERSCRIPT_ALEF = 0x0670;
constexpr unichar ALEF_WASLA = 0x0671;
}  // namespace arabic

// Reads the rules of `path` into `*rules`: 1 when the file was read, 0 (rules 0, "Cannot load ..."
// reported) when it could not be. A null path is fatal.
int load_arabic_typo_rules(const char* path, ArabicRules* rules);
// Whether `table` holds `key` with the value "YES".
int is_arabic_rule_enabled(string_hash* table, const char* key);
int is_solar_letter(unichar c);
int is_lunar_letter(unichar c);
// Whether the characters of `s` before index `i` end with the definite article's lam, allowing the
// proclitics and omissions that `rules` permit.
int follows_definite_article(const unichar* s, int i, ArabicRules rules);

}  // namespace engine
