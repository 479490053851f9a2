#include "engine/morpho/MorphoDicWalk.h"

#include <algorithm>

#include "engine/chars/Alphabet.h"
#include "engine/chars/CharClass.h"
#include "engine/dico/BinDictionary.h"
#include "engine/korean/Korean.h"

namespace engine {

namespace {

using namespace arabic;

// No word is longer than the engine's 4,096-unit spelling buffers; a damaged image with a loop stops
// there.
constexpr int kMaxWordLength = 4096;

// Modes of the Arabic walk.
enum Mode { FREE = 0, MUST_END = 1, MUST_NOT_END = 2, ARTICLE_ONLY = 4 };

bool is_short_vowel(unichar c) {
    return c == FATHA || c == DAMMA || c == KASRA;
}
bool is_tanween(unichar c) {
    return c == FATHATAN || c == DAMMATAN || c == KASRATAN;
}

class Walker {
public:
    Walker(const BinImage& image, const MorphoText& text, MorphoPosition start, const Alphabet* alphabet,
           ArabicRules rules)
        : image_(image), text_(text), start_(start), alphabet_(alphabet), rules_(rules) {}

    std::vector<DicWalkEnd> run() {
        const MorphoPosition start = normalize(start_);
        if (arabic_rule(rules_, ARABIC_RULES_LOADED)) {
            arabic(BinImage::ROOT, start, 0, FREE, 0);
        } else {
            plain(BinImage::ROOT, start);
        }
        return std::move(ends_);
    }

private:
    const std::u16string* token_at(const MorphoPosition& p) const { return morpho_token(text_, p.token); }
    // Past the last character of a token (an empty one included) is the start of the next.
    MorphoPosition normalize(MorphoPosition p) const {
        for (const std::u16string* t = token_at(p);
             t != nullptr && p.character >= static_cast<int>(t->size()); t = token_at(p)) {
            p = {p.token + 1, 0};
        }
        return p;
    }
    // The character at `p`, 0 at the end of the text or at "{STOP}".
    unichar at(const MorphoPosition& p) const {
        const std::u16string* t = token_at(p);
        return t == nullptr || p.character >= static_cast<int>(t->size())
                   ? 0
                   : (*t)[static_cast<size_t>(p.character)];
    }
    MorphoPosition next(MorphoPosition p) const { return normalize({p.token, p.character + 1}); }

    void add_end(const MorphoPosition& p, uint32_t inf_line) {
        if (p == start_ || p == normalize(start_)) return;  // nothing of the text was read
        const DicWalkEnd end{p, inf_line, spelling_};
        if (std::find(ends_.begin(), ends_.end(), end) == ends_.end()) ends_.push_back(end);
    }

    void plain(uint32_t offset, MorphoPosition p) {
        BinState s;
        if (!image_.state(offset, &s)) return;
        if (s.final) add_end(p, s.inf_line);
        const unichar c = at(p);
        if (c == 0 || spelling_.size() >= kMaxWordLength) return;
        for (int k = 0; k < s.transitions; k++) {
            unichar letter;
            uint32_t destination;
            image_.transition(s, k, &letter, &destination);
            MorphoPosition after = next(p);
            if (text_.korean != nullptr && u_is_hangul_syllable(letter)) {
                if (!spells_syllable(letter, p, &after)) continue;
            } else if (!is_same_or_upper_of(letter, c, alphabet_)) {
                continue;
            }
            spelling_.push_back(letter);
            plain(destination, after);
            spelling_.pop_back();
        }
    }

    // Korean texts are read as jamo: a syllable of the dictionary is found there as its syllable bound
    // and jamo. `after` receives the position past them.
    bool spells_syllable(unichar syllable, MorphoPosition p, MorphoPosition* after) const {
        unichar jamo[KR_JAMO_RECORD + 1];
        const int n = single_Hangul_to_Jamos(text_.korean, syllable, jamo, 0);
        for (int i = 0; i < n; i++, p = next(p)) {
            if (at(p) != jamo[i]) return false;
        }
        *after = p;
        return true;
    }

    bool rule(int bit) const { return arabic_rule(rules_, bit); }
    bool any_shadda_rule() const {
        for (int bit = SHADDA_FATHA_OMISSION_AT_END; bit <= SHADDA_SUPERSCRIPT_ALEF_OMISSION; bit++) {
            if (rule(bit)) return true;
        }
        return false;
    }
    // The destination of `letter` from the state at `offset`, 0 when none.
    uint32_t follow(uint32_t offset, unichar letter) const {
        BinState s;
        if (!image_.state(offset, &s)) return 0;
        for (int k = 0; k < s.transitions; k++) {
            unichar l;
            uint32_t destination;
            image_.transition(s, k, &l, &destination);
            if (l == letter) return destination;
        }
        return 0;
    }
    // The text character before `p` in the same token, and the token's text, for the article tests.
    bool article_context(const MorphoPosition& p, const std::u16string** token) const {
        *token = token_at(p);
        return *token != nullptr && p.character >= 1;
    }

    // `previous`: the dictionary letter passed last; `depth`: dictionary letters passed.
    void arabic(uint32_t offset, MorphoPosition p, unichar previous, int mode, int depth) {
        // Omissions pass dictionary letters without reading text, and skipped tatweels read text without
        // passing a letter: a damaged image with a loop or an endless run of tatweels must not recurse for
        // ever. Both count against the word's length.
        if (levels_ > kMaxWordLength) return;
        levels_++;
        struct Level {
            int& n;
            ~Level() { n--; }
        } level{levels_};
        // Every call at depth d passed dictionary letter d-1 as `previous`; the earlier letters are the
        // path's, so the spelling is rebuilt by position.
        spelling_.resize(static_cast<size_t>(depth));
        if (depth > 0) spelling_[static_cast<size_t>(depth) - 1] = previous;
        BinState s;
        if (!image_.state(offset, &s)) return;
        if (s.final && mode != MUST_NOT_END && mode != ARTICLE_ONLY) add_end(p, s.inf_line);
        if (mode == MUST_END) return;
        const unichar c = at(p);
        if (c == TATWEEL) arabic(offset, next(p), previous, mode, depth);
        skip_assimilation_mark(offset, p, c, previous, mode, depth);
        for (int k = 0; k < s.transitions; k++) {
            unichar letter;
            uint32_t destination;
            image_.transition(s, k, &letter, &destination);
            if (mode == ARTICLE_ONLY) {
                // After a wasla read as the article's alef, only the article's lam, and the word ends there.
                if (letter == LAM && c == LAM) arabic(destination, next(p), letter, MUST_END, depth + 1);
                continue;
            }
            if (mode == MUST_NOT_END) {
                after_missing_shadda(destination, p, c, letter, depth);
                continue;
            }
            if (c != 0 && c == letter) arabic(destination, next(p), letter, FREE, depth + 1);
            omissions(destination, p, c, letter, previous, depth);
            equivalences(destination, p, c, letter, depth);
        }
    }

    // Marks of the text that the article's assimilation explains: the shadda of a solar letter after
    // the article, the sukun of the article's lam before a lunar letter.
    void skip_assimilation_mark(uint32_t offset, MorphoPosition p, unichar c, unichar previous, int mode,
                                int depth) {
        const std::u16string* token;
        if ((c != SHADDA && c != SUKUN) || !article_context(p, &token)) return;
        const unichar* s = reinterpret_cast<const unichar*>(token->c_str());
        const int i = p.character;
        if (c == SHADDA && rule(SOLAR_ASSIMILATION) && is_solar_letter(s[i - 1]) &&
            follows_definite_article(s, i - 1, rules_)) {
            arabic(offset, next(p), previous, mode, depth);
        }
        if (c == SUKUN && rule(LUNAR_ASSIMILATION) && s[i - 1] == LAM && is_lunar_letter(s[i + 1]) &&
            follows_definite_article(s, i, rules_)) {
            arabic(offset, next(p), previous, mode, depth);
        }
    }

    // Dictionary marks absent from the text.
    void omissions(uint32_t destination, MorphoPosition p, unichar c, unichar letter, unichar previous,
                   int depth) {
        if (c == letter) return;
        const bool after_shadda = previous == SHADDA;
        const int vowel = letter == FATHA ? 0 : letter == DAMMA ? 1 : letter == KASRA ? 2 : -1;
        const int tanween = letter == FATHATAN ? 0 : letter == DAMMATAN ? 1 : letter == KASRATAN ? 2 : -1;
        if (vowel >= 0 && !after_shadda && rule(FATHA_OMISSION + vowel))
            arabic(destination, p, letter, FREE, depth + 1);
        if (letter == SUKUN && rule(SUKUN_OMISSION)) arabic(destination, p, letter, FREE, depth + 1);
        if (letter == SUPERSCRIPT_ALEF && !after_shadda && rule(SUPERSCRIPT_ALEF_OMISSION)) {
            arabic(destination, p, letter, FREE, depth + 1);
        }
        if (tanween >= 0 && rule(FATHATAN_OMISSION_AT_END + tanween))
            arabic(destination, p, letter, MUST_END, depth + 1);
        if (after_shadda) shadda_followers(destination, p, letter, depth, /*vowel_read=*/false);
        if (letter == SHADDA && any_shadda_rule()) arabic(destination, p, letter, MUST_NOT_END, depth + 1);
    }

    // The letter after a dictionary shadda, which the text either wrote (`vowel_read`, the shadda itself
    // being absent) or left out.
    void shadda_followers(uint32_t destination, MorphoPosition p, unichar letter, int depth,
                          bool vowel_read) {
        const MorphoPosition after = vowel_read ? next(p) : p;
        const int vowel = letter == FATHA ? 0 : letter == DAMMA ? 1 : letter == KASRA ? 2 : -1;
        const int tanween = letter == FATHATAN ? 0 : letter == DAMMATAN ? 1 : letter == KASRATAN ? 2 : -1;
        if (vowel >= 0 && rule(SHADDA_FATHA_OMISSION_AT_END + vowel))
            arabic(destination, after, letter, MUST_END, depth + 1);
        if (tanween >= 0 && rule(SHADDA_FATHATAN_OMISSION_AT_END + tanween)) {
            arabic(destination, after, letter, MUST_END, depth + 1);
        }
        if (!vowel_read && vowel >= 0 && rule(SHADDA_FATHA_OMISSION + vowel)) {
            arabic(destination, after, letter, FREE, depth + 1);
        }
        if (letter == SUPERSCRIPT_ALEF && rule(SHADDA_SUPERSCRIPT_ALEF_OMISSION)) {
            arabic(destination, after, letter, vowel_read ? MUST_END : FREE, depth + 1);
        }
    }

    // The text lacks the dictionary's shadda: only a rule on the letter after it lets the path go on.
    void after_missing_shadda(uint32_t destination, MorphoPosition p, unichar c, unichar letter, int depth) {
        if (!is_short_vowel(letter) && !is_tanween(letter) && letter != SUPERSCRIPT_ALEF) return;
        shadda_followers(destination, p, letter, depth, c == letter);
    }

    // Spellings the rules hold equal.
    void equivalences(uint32_t destination, MorphoPosition p, unichar c, unichar letter, int depth) {
        if (c == 0) return;
        if (depth == 0) {
            if (c == ALEF_WASLA && letter == ALEF && rule(AL_WITH_WASLA))
                arabic(destination, next(p), letter, ARTICLE_ONLY, 1);
            if (c == ALEF && letter == ALEF_HAMZA_ABOVE && rule(ALEF_HAMZA_ABOVE_O_TO_A)) {
                arabic(destination, next(p), letter, FREE, 1);
            }
            if (c == ALEF && letter == ALEF_HAMZA_BELOW && rule(ALEF_HAMZA_BELOW_I_TO_A)) {
                arabic(destination, next(p), letter, FREE, 1);
            }
            if (c == ALEF_WASLA && letter == ALEF_HAMZA_BELOW && rule(ALEF_HAMZA_BELOW_I_TO_L)) {
                arabic(destination, next(p), letter, FREE, 1);
            }
        }
        const MorphoPosition p2 = next(p);
        if (letter == FATHATAN && c != FATHATAN && at(p2) == FATHATAN) {
            const bool alef = c == ALEF && rule(FATHATAN_ALEF_EQUIV_ALEF_FATHATAN);
            const bool maqsura = c == ALEF_MAQSURA && rule(FATHATAN_ALEF_MAQSURA_EQUIV_ALEF_MAQSURA_FATHATAN);
            if (alef || maqsura) {
                if (const uint32_t d2 = follow(destination, c)) {
                    spelling_.resize(static_cast<size_t>(depth) + 1);
                    spelling_[static_cast<size_t>(depth)] = letter;
                    arabic(d2, next(p2), c, FREE, depth + 2);
                }
            }
        }
        if (letter == ALEF_MAQSURA && c == YEH_HAMZA_ABOVE &&
            rule(ALEF_MAQSURA_HAMZA_EQUIV_HAMZA_ABOVE_YEH)) {
            if (const uint32_t d2 = follow(destination, HAMZA)) {
                spelling_.resize(static_cast<size_t>(depth) + 1);
                spelling_[static_cast<size_t>(depth)] = letter;
                arabic(d2, next(p), HAMZA, FREE, depth + 2);
            }
        }
    }

    const BinImage& image_;
    const MorphoText& text_;
    MorphoPosition start_;
    const Alphabet* alphabet_;
    ArabicRules rules_;
    std::u16string spelling_;  // the dictionary letters of the current path
    int levels_ = 0;           // calls of the Arabic walk on the current path
    std::vector<DicWalkEnd> ends_;
};

}  // namespace

const std::u16string* morpho_token(const MorphoText& text, int token) {
    if (token < 0) return nullptr;
    if (text.reach != nullptr) {
        text.reach->farthest = std::max(text.reach->farthest, token);
        if (token >= text.length) text.reach->end = true;
    }
    if (token >= text.length) return nullptr;
    const int number = text.buffer[token];
    if (number == text.stop_marker || number < 0 || number >= static_cast<int>(text.tokens->size()))
        return nullptr;
    return &(*text.tokens)[static_cast<size_t>(number)];
}

std::vector<DicWalkEnd> walk_dictionary_in_morpho_mode(const BinImage& image, const MorphoText& text,
                                                       MorphoPosition start, const Alphabet* alphabet,
                                                       ArabicRules rules) {
    if (!image.valid()) return {};
    return Walker(image, text, start, alphabet, rules).run();
}

}  // namespace engine
