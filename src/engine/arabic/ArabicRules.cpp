/*
 * Reads the optional Arabic tolerances into one bit word and answers the letter and article tests
 * that comparisons ask. Each rule bit is set when its key in kArabicRuleKeys has the value "YES",
 * so the table and the enum must keep the same order. follows_definite_article walks back from a
 * position through the article and at most two proclitics, and checks the rule word only where a
 * letter or mark may be left out.
 */
#include "engine/arabic/ArabicRules.h"

#include <vector>

#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/text/UnicodeString.h"

namespace engine {

// Indexed by rule bit; slot 0 is null because bit 0 only marks a loaded file, and the load loop
// starts at 1.
const char* const kArabicRuleKeys[ARABIC_RULE_COUNT] = {
    nullptr,
    "fatha omission",
    "damma omission",
    "kasra omission",
    "sukun omission",
    "superscript alef omission",
    "fathatan omission at end",
    "dammatan omission at end",
    "kasratan omission at end",
    "shadda fatha omission at end",
    "shadda damma omission at end",
    "shadda kasra omission at end",
    "shadda fathatan omission at end",
    "shadda dammatan omission at end",
    "shadda kasratan omission at end",
    "shadda fatha omission",
    "shadda damma omission",
    "shadda kasra omission",
    "shadda superscript alef omission",
    "solar assimilation",
    "lunar assimilation",
    "Al with wasla",
    "alef hamza above O to A",
    "alef hamza below I to A",
    "alef hamza below I to L",
    "fathatan alef equiv alef fathatan",
    "fathatan alef maqsura equiv alef maqsura fathatan",
    "alef maqsura hamza equiv hamza above yeh",
};

int load_arabic_typo_rules(const char* path, ArabicRules* rules) {
    *rules = 0;
    if (path == nullptr) die_with_message("NULL arabic rule configuration file name!\n");
    StringHashPtr table(load_key_value_list_file(path, 7, '='));
    // rules is already zeroed, so a caller that ignores the 0 result sees no rules and no loaded
    // flag.
    if (!table) {
        print_error("Cannot load %s\n", path);
        return 0;
    }
    // Starting from the loaded bit keeps a file with no "YES" line apart from no file: r is 1, not
    // 0.
    ArabicRules r = 1u << ARABIC_RULES_LOADED;
    for (int bit = 1; bit < ARABIC_RULE_COUNT; bit++) {
        if (is_arabic_rule_enabled(table.get(), kArabicRuleKeys[bit])) r |= 1u << bit;
    }
    *rules = r;
    return 1;
}

int is_arabic_rule_enabled(string_hash* table, const char* key) {
    if (table == nullptr || key == nullptr) return 0;
    // Keys are ASCII, so each byte widens to one unichar, and the final 0 ends the key for the
    // lookup.
    std::vector<unichar> k;
    for (const char* p = key; *p; p++) k.push_back(static_cast<unsigned char>(*p));
    k.push_back(0);
    const int index = get_value_index_of(k.data(), table);
    // An absent key, or a key stored without a value, counts as disabled.
    if (index < 0 || table->value == nullptr || table->value[index] == nullptr) return 0;
    return u_strcmp_ascii(table->value[index], "YES") == 0;
}

// 1 for exactly the fifteen code points listed, 0 for anything else.
int is_solar_letter(unichar c) {
    switch (c) {
        case 0x062A:
        case 0x062B:
        case 0x062C:
        case 0x062F:
        case 0x0630:
        case 0x0631:
        case 0x0632:
        case 0x0633:
        case 0x0634:
        case 0x0635:
        case 0x0636:
        case 0x0637:
        case 0x0638:
        case 0x0644:
        case 0x0646:
            return 1;
        default:
            return 0;
    }
}

int is_lunar_letter(unichar c) {
    if (c >= 0x0621 && c <= 0x0626) return 1;
    switch (c) {
        case 0x0628:
        case 0x062D:
        case 0x062E:
        case 0x0639:
        case 0x063A:
        case 0x0641:
        case 0x0642:
        case 0x0643:
        case 0x0645:
        case 0x0647:
        case 0x0648:
        case 0x064A:
        case 0x0671:
            return 1;
        default:
            return 0;
    }
}

int follows_definite_article(const unichar* s, int i, ArabicRules rules) {
    using namespace arabic;
    // Two characters must precede i: the lam at i-1 and the letter that opens the article.
    if (s == nullptr || i <= 1 || s[i - 1] != LAM) return 0;
    // `first`: the index where the article (or the preposition li that stands for it) begins.
    int first;
    bool lam_form = false;  // the preposition li, whose own proclitics differ from the article's
    const unichar c = s[i - 2];
    if (c == ALEF_WASLA) {
        if (!arabic_rule(rules, AL_WITH_WASLA)) return 0;
        first = i - 2;
    } else if (c == LAM) {
        // li + al: the article's alef and the preposition's kasra are both left out.
        if (!arabic_rule(rules, KASRA_OMISSION)) return 0;
        first = i - 2;
        lam_form = true;
    } else if (c == ALEF) {
        // A plain alef needs no rule: for s = ALEF LAM and i = 2, first is 0, so the result is 1.
        first = i - 2;
    } else if (c == KASRA && i >= 3 && s[i - 3] == LAM) {
        first = i - 3;
        lam_form = true;
    } else {
        return 0;
    }
    if (first == 0) return 1;
    int k = first - 1;
    if (!lam_form) {
        const unichar p = s[k];
        // Example: BEH KASRA ALEF LAM with i = 4 gives first 2, and k moves from 1 to -1, so the
        // result is 1.
        if (p == KASRA && k >= 1 && s[k - 1] == BEH) {
            k -= 2;
        } else if (p == WAW) {
            return k == 0 && arabic_rule(rules, FATHA_OMISSION);
        } else if (p == KAF) {
            if (!arabic_rule(rules, FATHA_OMISSION)) return 0;
            k -= 1;
        } else if (p == BEH) {
            if (!arabic_rule(rules, KASRA_OMISSION)) return 0;
            k -= 1;
        } else {
            return 0;
        }
        if (k < 0) return 1;
    }
    // A further wa or fa counts only at index 0, with FATHA_OMISSION, or with its fatha written (k
    // = 1).
    const unichar p = s[k];
    if (p == FEH || p == WAW) return k == 0 && arabic_rule(rules, FATHA_OMISSION);
    if (p == FATHA && k == 1 && (s[0] == WAW || s[0] == FEH)) return 1;
    return 0;
}

}  // namespace engine
