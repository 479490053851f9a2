/*
 * Keeps one handoff per thread. TextHandoffScope sets the thread-local pointer and restores the
 * previous one when it ends, so scopes nest. text_handoff gives the handoff only to a tool that
 * names the same folder.
 */
#include "engine/formats/TextHandoff.h"

#include <cstring>

namespace engine {

namespace {

thread_local TextHandoff* current_handoff = nullptr;

}  // namespace

// Tokens, lexicon and match count are emptied; the vectors' clear keeps their room for the next
// text.
void TextHandoff::reset(const std::string& dir) {
    snt_dir = dir;
    clear_tokens();
    clear_lexicon();
    statistics = Statistics::None;
    matches = 0;
}

void TextHandoff::clear_tokens() {
    has_tokens = false;
    tokens.token.clear();
    tokens.N = 0;
    // -1 stands for a marker token that is absent.
    tokens.SENTENCE_MARKER = tokens.STOP_MARKER = tokens.SPACE = -1;
    coded.clear();
}

void TextHandoff::clear_lexicon() {
    has_lexicon = false;
    dlf.clear();
    dlc.clear();
    held.clear();
    err.clear();
    dlf_text.clear();
    dlc_text.clear();
}

TextHandoff* text_handoff(const char* snt_dir) {
    TextHandoff* h = current_handoff;
    // The folder names are compared exactly, so "x_snt/" and "x_snt" do not match.
    if (h == nullptr || snt_dir == nullptr || h->snt_dir != snt_dir) return nullptr;
    return h;
}

TextHandoffScope::TextHandoffScope(TextHandoff* handoff) : previous_(current_handoff) {
    current_handoff = handoff;
}

TextHandoffScope::~TextHandoffScope() {
    current_handoff = previous_;
}

bool is_single_line(std::u16string_view line) {
    for (char16_t c : line) {
        if (c == u'\n' || c == u'\r') return false;
    }
    return true;
}

}  // namespace engine
