/*
 * Converts Hangul text between whole syllables and marked runs of conjoining jamo, using one fixed
 * table of 68 rows. The table is arranged as initials, then vowels, then a no-final row, then
 * finals. Decomposition writes the syllable marker and the table decompositions of a syllable's
 * initial, vowel and final, and caches whole tokens per Korean object. Composition walks a marked
 * text step by step and greedily reads an initial, a vowel and an optional final after each
 * marker. Anything it cannot read as jamo is copied unchanged, so the output is never longer than
 * the input. init_korean_jamo_table must fill the object's tables before any decomposition reads
 * them; the constructor calls it.
 */
#include "engine/korean/Korean.h"

#include <cstring>

#include "engine/chars/Alphabet.h"
#include "engine/chars/CharClass.h"
#include "engine/core/Error.h"
#include "engine/text/UnicodeString.h"

namespace engine {

namespace {

constexpr unichar kFirstSyllable = 0xAC00;
constexpr unichar kFirstCompatibility = 0x3130;
constexpr unichar kLastCompatibility = 0x318E;
// Row indices into kRows: vowels start at row 19, row 40 stands for a syllable without a final,
// and row 11 is the initial used when a marked syllable begins with a vowel.
constexpr int kVowelRow = 19;
constexpr int kNoFinalRow = 40;
constexpr int kSilentInitialRow = 11;

// A decomposition shorter than three units is padded with zeros, and readers stop at the first
// zero.
struct JamoRow {
    unichar jamo;
    unichar compatibility;
    unichar decomposition[3];
};

// The row order is arithmetic: vowel index = row - 19, final index = row - 40, and a syllable's
// code is the base plus initial*588 + vowel*28 + final, where 588 = 21 vowel rows times 28 final
// slots (row 40 included).
constexpr JamoRow kRows[KR_JAMO_ROWS] = {
    {0x1100, 0x3131, {0x1100}},
    {0x1101, 0x3132, {0x1100, 0x1100}},
    {0x1102, 0x3134, {0x1102}},
    {0x1103, 0x3137, {0x1103}},
    {0x1104, 0x3138, {0x1103, 0x1103}},
    {0x1105, 0x3139, {0x1105}},
    {0x1106, 0x3141, {0x1106}},
    {0x1107, 0x3142, {0x1107}},
    {0x1108, 0x3143, {0x1107, 0x1107}},
    {0x1109, 0x3145, {0x1109}},
    {0x110A, 0x3146, {0x1109, 0x1109}},
    {0x110B, 0x3147, {0x110B}},
    {0x110C, 0x3148, {0x110C}},
    {0x110D, 0x3149, {0x110C, 0x110C}},
    {0x110E, 0x314A, {0x1112, 0x110C}},
    {0x110F, 0x314B, {0x1112, 0x1100}},
    {0x1110, 0x314C, {0x1112, 0x1103}},
    {0x1111, 0x314D, {0x1111}},
    {0x1112, 0x314E, {0x1112}},
    // vowels
    {0x1161, 0x314F, {0x1161}},
    {0x1162, 0x3150, {0x1161, 0x1175}},
    {0x1163, 0x3151, {0x1175, 0x1161}},
    {0x1164, 0x3152, {0x1175, 0x1161, 0x1175}},
    {0x1165, 0x3153, {0x1165}},
    {0x1166, 0x3154, {0x1165, 0x1175}},
    {0x1167, 0x3155, {0x1175, 0x1165}},
    {0x1168, 0x3156, {0x1175, 0x1165, 0x1175}},
    {0x1169, 0x3157, {0x1169}},
    {0x116A, 0x3158, {0x1169, 0x1161}},
    {0x116B, 0x3159, {0x1169, 0x1175, 0x1165}},
    {0x116C, 0x315A, {0x1169, 0x1175}},
    {0x116D, 0x315B, {0x1175, 0x1169}},
    {0x116E, 0x315C, {0x116E}},
    {0x116F, 0x315D, {0x116E, 0x1165}},
    {0x1170, 0x315E, {0x116E, 0x1165, 0x1175}},
    {0x1171, 0x315F, {0x116E, 0x1175}},
    {0x1172, 0x3160, {0x1175, 0x116E}},
    {0x1173, 0x3161, {0x1173}},
    {0x1174, 0x3162, {0x1173, 0x1175}},
    {0x1175, 0x3163, {0x1175}},
    // no final consonant
    {0, 0, {0}},
    // finals
    {0x11A8, 0x3131, {0x1100}},
    {0x11A9, 0x3132, {0x1100, 0x1100}},
    {0x11AA, 0x3133, {0x1100, 0x1109}},
    {0x11AB, 0x3134, {0x1102}},
    {0x11AC, 0x3135, {0x1102, 0x110C}},
    {0x11AD, 0x3136, {0x1102, 0x1112}},
    {0x11AE, 0x3137, {0x1103}},
    {0x11AF, 0x3139, {0x1105}},
    {0x11B0, 0x313A, {0x1105, 0x1100}},
    {0x11B1, 0x313B, {0x1105, 0x1106}},
    {0x11B2, 0x313C, {0x1105, 0x1107}},
    {0x11B3, 0x313D, {0x1105, 0x1109}},
    {0x11B4, 0x313E, {0x1105, 0x1110}},
    {0x11B5, 0x313F, {0x1105, 0x1111}},
    {0x11B6, 0x3140, {0x1105, 0x1112}},
    {0x11B7, 0x3141, {0x1106}},
    {0x11B8, 0x3142, {0x1107}},
    {0x11B9, 0x3144, {0x1107, 0x1109}},
    {0x11BA, 0x3145, {0x1109}},
    {0x11BB, 0x3146, {0x1109, 0x1109}},
    {0x11BC, 0x3147, {0x110B}},
    {0x11BD, 0x3148, {0x110C}},
    {0x11BE, 0x314A, {0x110E}},
    {0x11BF, 0x314B, {0x110F}},
    {0x11C0, 0x314C, {0x1110}},
    {0x11C1, 0x314D, {0x1111}},
    {0x11C2, 0x314E, {0x1112}},
};

// The record is zeroed first, and at most three decomposition units land in slots 2-4, so slots
// 5-7 always stay zero and terminate the decomposition.
void make_jamo_record(unichar* record, const JamoRow& row) {
    std::memset(record, 0, KR_JAMO_RECORD * sizeof(unichar));
    record[0] = row.jamo;
    record[1] = row.compatibility;
    for (int i = 0; i < 3 && row.decomposition[i] != 0; i++) record[2 + i] = row.decomposition[i];
}

// Without an alphabet or its equivalence table the character passes through, and a zero entry also
// means no equivalent.
unichar chinese_to_hangul(const Korean* korean, unichar c) {
    if (korean->alphabet == nullptr || korean->alphabet->korean_equivalent_syllable == nullptr) return c;
    const unichar h = korean->alphabet->korean_equivalent_syllable[c];
    return h != 0 ? h : c;
}

// Copies a record's decomposition from slot 2 up to its first zero; the no-final row 40 writes
// nothing.
int write_decomposition(const unichar* record, unichar* out, int position) {
    for (int i = 2; i < KR_JAMO_RECORD && record[i] != 0; i++) out[position++] = record[i];
    return position;
}

// Composition ---------------------------------------------------------------------------------------

// The final forms of single consonants read as their initial forms, so that a pair may mix the two.
unichar as_initial_form(unichar c) {
    switch (c) {
        case 0x11A8:
            return 0x1100;
        case 0x11A9:
            return 0x1101;
        case 0x11AB:
            return 0x1102;
        case 0x11AE:
            return 0x1103;
        case 0x11AF:
            return 0x1105;
        case 0x11B7:
            return 0x1106;
        case 0x11B8:
            return 0x1107;
        case 0x11BA:
            return 0x1109;
        case 0x11BB:
            return 0x110A;
        case 0x11BC:
            return 0x110B;
        case 0x11BD:
            return 0x110C;
        case 0x11BE:
            return 0x110E;
        case 0x11BF:
            return 0x110F;
        case 0x11C0:
            return 0x1110;
        case 0x11C1:
            return 0x1111;
        case 0x11C2:
            return 0x1112;
        default:
            return c;
    }
}

// These finals decompose into two different consonants and map directly to their final index;
// doubled finals go through as_initial_form instead.
bool is_cluster_final(unichar c) {
    return c == 0x11AA || c == 0x11AC || c == 0x11AD || (c >= 0x11B0 && c <= 0x11B6) || c == 0x11B9;
}

// The initial row at text[*pos], or -1 (nothing consumed).
int read_initial_jamo(const unichar* text, int* pos) {
    const unichar c = text[*pos];
    if (c < 0x1100 || c > 0x1112) return -1;
    const unichar next = text[*pos + 1];
    int pair = -1;
    // Two-unit initials: a doubled consonant (0x1100 0x1100 gives row 1), or 0x1112 followed by a
    // second consonant (0x1112 0x1100 gives row 15).
    if (next == c) {
        switch (c) {
            case 0x1100:
                pair = 1;
                break;
            case 0x1103:
                pair = 4;
                break;
            case 0x1107:
                pair = 8;
                break;
            case 0x1109:
                pair = 10;
                break;
            case 0x110C:
                pair = 13;
                break;
            default:
                break;
        }
    } else if (c == 0x1112) {
        switch (next) {
            case 0x1100:
                pair = 15;
                break;
            case 0x1103:
                pair = 16;
                break;
            case 0x1107:
                pair = 17;
                break;
            case 0x110C:
                pair = 14;
                break;
            default:
                break;
        }
    }
    if (pair >= 0) {
        *pos += 2;
        return pair;
    }
    *pos += 1;
    // A single initial's row is its offset from 0x1100, e.g. 0x1105 gives row 5.
    return c - 0x1100;
}

// The vowel index (0-20) at text[*pos]: its own jamo or the longest decomposition; -1 when none.
int read_vowel_jamo(const unichar* text, int* pos) {
    int best = -1;
    int best_length = 0;
    for (int row = kVowelRow; row < kNoFinalRow; row++) {
        const JamoRow& r = kRows[row];
        // A row's own jamo counts as a one-unit match, but only if nothing longer has been found
        // yet.
        if (text[*pos] == r.jamo && best_length < 1) {
            best = row - kVowelRow;
            best_length = 1;
        }
        int length = 0;
        while (length < 3 && r.decomposition[length] != 0 && text[*pos + length] == r.decomposition[length])
            length++;
        // A decomposition counts only if matched to its end, and only a strictly longer match
        // replaces the best, so the earliest row wins ties. Example: 0x1169 0x1161 matches row 27
        // with length 1 and row 28 with length 2, so it gives index 9 and consumes two units.
        if (length > 0 && (length == 3 || r.decomposition[length] == 0) && length > best_length) {
            best = row - kVowelRow;
            best_length = length;
        }
    }
    *pos += best_length;
    return best;
}

// The final index (1-27, row - 40) at text[*pos], or 0 when no final stands there (nothing consumed).
int read_final_jamo(const unichar* text, int* pos) {
    const unichar raw = text[*pos];
    if (is_cluster_final(raw)) {
        *pos += 1;
        // Cluster finals are numbered by their offset, e.g. 0x11AA - 0x11A7 = 3, which is row 43.
        return raw - 0x11A7;
    }
    // Final forms are read as their initial forms, so a pair may mix one initial and one final
    // unit.
    const unichar c = as_initial_form(raw);
    if (c < 0x1100 || c > 0x1112) return 0;
    const unichar next = as_initial_form(text[*pos + 1]);
    int single = 0;
    int pair = 0;
    switch (c) {
        case 0x1100:
            single = 1;
            if (next == 0x1100)
                pair = 2;
            else if (next == 0x1109)
                pair = 3;
            break;
        case 0x1101:
            single = 2;
            break;
        case 0x1102:
            single = 4;
            if (next == 0x110C)
                pair = 5;
            else if (next == 0x1112)
                pair = 6;
            break;
        case 0x1103:
            single = 7;
            break;
        case 0x1105: {
            single = 8;
            // Second consonants after 0x1105 give pairs 9 to 15 in this order; e.g. 0x1105 0x1100
            // gives 9, which is row 49.
            static constexpr unichar kSeconds[] = {0x1100, 0x1106, 0x1107, 0x1109, 0x1110, 0x1111, 0x1112};
            for (int i = 0; i < 7; i++) {
                if (next == kSeconds[i]) pair = 9 + i;
            }
            break;
        }
        case 0x1106:
            single = 16;
            break;
        case 0x1107:
            single = 17;
            if (next == 0x1109) pair = 18;
            break;
        case 0x1109:
            single = 19;
            if (next == 0x1109) pair = 20;
            break;
        case 0x110A:
            single = 20;
            break;
        case 0x110B:
            single = 21;
            break;
        case 0x110C:
            single = 22;
            break;
        case 0x110E:
        case 0x110F:
        case 0x1110:
        case 0x1111:
        case 0x1112:
            // e.g. 0x110E gives 23, which is row 63.
            single = 23 + (c - 0x110E);
            break;
        default:
            // A tense U+1104, U+1108 or U+110D is no final; it is left for the next step, which writes it as
            // its compatibility jamo, so that nothing of the text is lost.
            return 0;
    }
    // A recognised pair beats the single reading and consumes both units.
    if (pair != 0) {
        *pos += 2;
        return pair;
    }
    *pos += 1;
    return single;
}

// A vowel or a consonant outside a marked syllable, as its compatibility jamo; 0 when none (nothing
// consumed).
unichar read_standalone_jamo(const unichar* text, int* pos) {
    // Vowels are tried first; a failed vowel read consumes nothing, so the consonant checks below
    // start at the same position.
    const int vowel = read_vowel_jamo(text, pos);
    if (vowel >= 0) return kRows[kVowelRow + vowel].compatibility;
    const unichar c = as_initial_form(text[*pos]);
    const unichar next = as_initial_form(text[*pos + 1]);
    // Tense consonants are no finals, but stand alone as their own compatibility jamo.
    unichar tense = 0;
    int used = 1;
    if (c == 0x1104) {
        tense = 0x3138;
    } else if (c == 0x1108) {
        tense = 0x3143;
    } else if (c == 0x110D) {
        tense = 0x3149;
    } else if (next == c) {
        used = 2;
        if (c == 0x1103)
            tense = 0x3138;
        else if (c == 0x1107)
            tense = 0x3143;
        else if (c == 0x110C)
            tense = 0x3149;
    }
    if (tense != 0) {
        *pos += used;
        return tense;
    }
    const int final = read_final_jamo(text, pos);
    if (final > 0) return kRows[kNoFinalRow + final].compatibility;
    return 0;
}

// One step of the composition at *pos: false at the end of the text.
bool compose_next_syllable(const unichar* text, int* pos, unichar* out, int* out_pos) {
    // The zero terminator ends the loop in jamos_to_hanguls.
    if (text[*pos] == 0) return false;
    if (text[*pos] == KR_SYLLABLE_MARK) {
        int p = *pos + 1;
        int initial = read_initial_jamo(text, &p);
        // An initial followed directly by another marker or by the end is written as its
        // compatibility jamo, not as a syllable.
        if (initial >= 0 && (text[p] == KR_SYLLABLE_MARK || text[p] == 0)) {
            out[(*out_pos)++] = kRows[initial].compatibility;
            *pos = p;
            return true;
        }
        // A marked syllable with no readable initial gets the silent initial row.
        if (initial < 0) initial = kSilentInitialRow;
        const int vowel = read_vowel_jamo(text, &p);
        // p is discarded here, so any initial read above is read again unmarked in the next step.
        if (vowel < 0) {
            *pos += 1;  // the marker is dropped; what follows is read unmarked
            return true;
        }
        int final = 0;
        // A final is read only if something other than a marker follows. Each marked syllable
        // begins with its own marker, so the next syllable's initial is not taken as this one's
        // final.
        if (text[p] != 0 && text[p] != KR_SYLLABLE_MARK) final = read_final_jamo(text, &p);
        // Example: initial 0, vowel 0 and final 4 give 0xAC00 + 4; initial 1, vowel 0 and no final
        // give 0xAC00 + 588.
        out[(*out_pos)++] = static_cast<unichar>(kFirstSyllable + initial * 588 + vowel * 28 + final);
        *pos = p;
        return true;
    }
    int p = *pos;
    const unichar jamo = read_standalone_jamo(text, &p);
    if (jamo != 0) {
        out[(*out_pos)++] = jamo;
        *pos = p;
        return true;
    }
    // Any other unit is copied one for one; every branch writes at most as many units as it
    // consumes.
    out[(*out_pos)++] = text[(*pos)++];
    return true;
}

}  // namespace

Korean::Korean(const Alphabet* alphabet_) : alphabet(alphabet_) {
    init_korean_jamo_table(this);
}

void init_korean_jamo_table(Korean* korean) {
    for (auto& slot : korean->compatibility_index) slot = nullptr;
    for (int row = 0; row < KR_JAMO_ROWS; row++) {
        make_jamo_record(korean->jamo_table[row], kRows[row]);
        // Row 40 has compatibility 0 and is skipped; every other entry points at slot 2 of a row's
        // record, which is zero-terminated.
        const unichar compatibility = kRows[row].compatibility;
        // Rows in order: for a jamo both an initial and a final, the final row's decomposition stays.
        if (compatibility != 0)
            korean->compatibility_index[compatibility - kFirstCompatibility] = korean->jamo_table[row] + 2;
    }
}

int single_Hangul_to_Jamos(const Korean* korean, unichar syllable, unichar* out, int position) {
    if (!u_is_hangul_syllable(syllable))
        die_with_message("Invalid Hangul %X in single_Hangul_to_Jamos\n", syllable);
    // Example: offset 600 gives initial 600/588 = 1, vowel (600/28)%21 = 0 and final 600%28 = 12,
    // which is row 52.
    const int s = syllable - kFirstSyllable;
    out[position++] = KR_SYLLABLE_MARK;
    position = write_decomposition(korean->jamo_table[s / 588], out, position);
    position = write_decomposition(korean->jamo_table[kVowelRow + (s / 28) % 21], out, position);
    return write_decomposition(korean->jamo_table[kNoFinalRow + s % 28], out, position);
}

int single_HCJ_to_Jamos(const Korean* korean, unichar jamo, unichar* out, int position) {
    if (jamo < kFirstCompatibility || jamo > kLastCompatibility) {
        die_with_message("Invalid Hangul Compatibility Jamo %X in single_HCJ_to_Jamos\n", jamo);
    }
    const unichar* decomposition = korean->compatibility_index[jamo - kFirstCompatibility];
    // No row maps to the syllable marker, so a marker reaching this function is written back
    // unchanged.
    if (decomposition == nullptr) {
        out[position++] = jamo;
        return position;
    }
    for (int i = 0; decomposition[i] != 0; i++) out[position++] = decomposition[i];
    return position;
}

int Korean::Hanguls_to_Jamos(const unichar* token, unichar* out, int keep_compatibility_jamo) {
    unichar marked[KR_MAX_MARKED_TOKEN];
    int length = 0;
    auto put = [&](unichar c) {
        if (length >= KR_MAX_MARKED_TOKEN) die_with_message("Token too long in Korean::Hanguls_to_Jamos\n");
        marked[length++] = c;
    };
    // First pass: Hanja become their Hangul equivalents, and outside keep mode a marker goes
    // before each non-syllable letter and each jamo. Overflowing KR_MAX_MARKED_TOKEN is fatal.
    for (int i = 0; token[i] != 0; i++) {
        const unichar c = chinese_to_hangul(this, token[i]);
        if (!keep_compatibility_jamo && ((is_alphabet_letter(c, alphabet) && !u_is_hangul_syllable(c)) ||
                                         u_is_hangul_compatibility_jamo(c) || u_is_hangul_jamo(c))) {
            put(KR_SYLLABLE_MARK);
        }
        put(c);
    }
    // expand_markers_to_jamos
    int position = 0;
    // Second pass: syllables always expand to marker plus jamo, and compatibility jamo expand only
    // outside keep mode. Each marked unit yields at most eight units, which is what bounds out.
    for (int i = 0; i < length; i++) {
        const unichar c = chinese_to_hangul(this, marked[i]);
        if (u_is_hangul_syllable(c)) {
            position = single_Hangul_to_Jamos(this, c, out, position);
        } else if (!keep_compatibility_jamo && c >= kFirstCompatibility && c <= kLastCompatibility) {
            position = single_HCJ_to_Jamos(this, c, out, position);
        } else {
            out[position++] = c;
        }
    }
    out[position] = 0;
    return position;
}

int hanguls_to_jamos_cached(const unichar* token, unichar* out, Korean* korean, int keep_compatibility_jamo) {
    if (korean == nullptr) {
        const int length = u_strlen(token);
        std::memcpy(out, token, (length + 1) * sizeof(unichar));
        return length;
    }
    // The flag is part of the key: the two forms of one token differ.
    std::u16string key(1, keep_compatibility_jamo ? u'1' : u'0');
    // The keep flag is the key's first unit, so '1' plus a token and '0' plus the same token are
    // stored separately.
    key += token;
    auto found = korean->cache.find(key);
    if (found == korean->cache.end()) {
        // On a miss the token is converted, the miss is counted in conversions, and the conversion
        // is stored under its key.
        korean->Hanguls_to_Jamos(token, out, keep_compatibility_jamo);
        korean->conversions++;
        found = korean->cache.emplace(std::move(key), std::u16string(out)).first;
    }
    // out is always refilled from the stored conversion, on a miss as well as on a hit.
    std::memcpy(out, found->second.c_str(), (found->second.size() + 1) * sizeof(unichar));
    return static_cast<int>(found->second.size());
}

int jamos_to_hanguls(const unichar* text, unichar* out) {
    // Each step consumes at least one unit, so the loop ends at the terminator.
    int pos = 0;
    int out_pos = 0;
    while (compose_next_syllable(text, &pos, out, &out_pos)) {
    }
    out[out_pos] = 0;
    return out_pos;
}

int mark_jamo_syllables(const unichar* text, unichar* out) {
    // The composed length is dropped; the result is always 1.
    jamos_to_hanguls(text, out);
    return 1;
}

}  // namespace engine
