// The dictionary walk of the morphological mode: a compiled dictionary (.bin image) is walked with the
// text from any character of a token on, going on across token boundaries, so that a word can be found
// inside a token or spanning several tokens. The plain walk matches letters under the dictionary letter
// rule; with Arabic typographic rules on, the Arabic walk compares letters exactly and follows the
// omissions and equivalences the rules allow. On a Korean text the tokens are given as jamo, and a
// syllable of the dictionary is read there as its syllable bound and jamo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/arabic/ArabicRules.h"

namespace engine {

struct Alphabet;
class BinImage;
class Korean;

// How far the mode read the text: the matcher counts those tokens as examined, so that an origin is
// neither taken as starting nothing nor cached on fewer tokens than its exploration depended on.
struct MorphoReach {
    int farthest = 0;  // the farthest token index read
    bool end = false;  // a read ran past the end of the text
};

// The text seen by a walk: token numbers and the tokens' texts. The end of the buffer and the
// "{STOP}" token end every walk.
struct MorphoText {
    const std::vector<std::u16string>* tokens;  // texts by token number
    const int* buffer;                          // token numbers of the text
    int length;                                 // of `buffer`
    int stop_marker;                            // number of "{STOP}", -1 when the text has none
    // Korean mode: `tokens` are the jamo forms of the tokens, and characters[t][u] is the character of
    // token t that unit u of its form comes from. None otherwise.
    const std::vector<std::vector<int>>* characters = nullptr;
    const Korean* korean = nullptr;  // Korean mode only
    MorphoReach* reach = nullptr;    // records every read, when given
};

// The text of the token at index `token`; none at "{STOP}" and outside the text.
const std::u16string* morpho_token(const MorphoText& text, int token);

// A position: a token index into the buffer and a character inside that token. Past a token's last
// character is character 0 of the next token.
struct MorphoPosition {
    int token;
    int character;
    bool operator==(const MorphoPosition&) const = default;
};

// A word found: the position after its last character and the INF line of its final state, with the
// word as the dictionary spells it (the text may differ in case or in omitted marks). Two ends are
// the same when they share position and line.
struct DicWalkEnd {
    MorphoPosition end;
    uint32_t inf_line;
    std::u16string form;
    bool operator==(const DicWalkEnd& o) const { return end == o.end && inf_line == o.inf_line; }
};

// Every word of `image` that the text spells from `start` (each end once). `rules` without bit 0
// gives the plain walk. A damaged image yields no end from the damaged part.
std::vector<DicWalkEnd> walk_dictionary_in_morpho_mode(const BinImage& image, const MorphoText& text,
                                                       MorphoPosition start, const Alphabet* alphabet,
                                                       ArabicRules rules);

}  // namespace engine
