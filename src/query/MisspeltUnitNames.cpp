#include "query/MisspeltUnitNames.h"

#include "platform/Text.h"

#include <algorithm>

MisspeltUnitNames::MisspeltUnitNames(std::string_view words, std::u16string_view alphabet) {
    if (!alphabet.empty() && alphabet.front() == u'\uFEFF') alphabet.remove_prefix(1);
    while (!alphabet.empty()) {
        const size_t lineEnd = std::min(alphabet.find(u'\n'), alphabet.size());
        const std::u16string_view line = alphabet.substr(0, std::min(lineEnd, alphabet.find(u'\r')));
        alphabet.remove_prefix(std::min(lineEnd + 1, alphabet.size()));
        if (line.size() >= 3 && line[0] == u'#') {
            for (char32_t c = line[1]; c <= line[2]; ++c)
                letters_[static_cast<char16_t>(c)] = static_cast<char16_t>(c);
        } else if (!line.empty()) {
            const char16_t lower = line.size() >= 2 ? line[1] : line[0];
            letters_[line[0]] = lower;
            letters_[lower] = lower;
        }
    }
    for (const std::string_view line : platform::splitText(words, '\n')) {
        const auto tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string_view::npos || tab == 0) continue;
        const std::string_view units = line.substr(tab + 1);
        words_.push_back({platform::utf16FromUtf8(line.substr(0, tab)),
                          units == "-" ? std::string() : std::string(units)});
    }
}

bool MisspeltUnitNames::oneLetterApart(std::u16string_view a, std::u16string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
    const size_t at = static_cast<size_t>(differ.first - a.begin());
    if (a.size() == b.size()) return at < a.size() && a.substr(at + 1) == b.substr(at + 1);
    return a.substr(at) == b.substr(at + 1);
}

const MisspeltUnitNames::Word* MisspeltUnitNames::nameFor(std::u16string_view typed) const {
    const Word* name = nullptr;
    for (const Word& word : words_) {
        if (word.text == typed) return nullptr;  // a word of the language, typed right
        if (!oneLetterApart(word.text, typed)) continue;
        if (word.units.empty() || word.text.size() < kShortestName || (name && name->units != word.units))
            return nullptr;
        if (!name) name = &word;
    }
    return name;
}

std::optional<std::string> MisspeltUnitNames::corrected(std::string_view query) const {
    const std::u16string text = platform::utf16FromUtf8(query);
    std::u16string result;
    bool changed = false;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        std::u16string lower;
        for (auto letter = letters_.end();
             end < text.size() && (letter = letters_.find(text[end])) != letters_.end(); ++end)
            lower += letter->second;
        if (end == i) {
            result += text[i++];
            continue;
        }
        const Word* name = lower.size() >= kShortestName ? nameFor(lower) : nullptr;
        result += name ? std::u16string_view(name->text) : std::u16string_view(text).substr(i, end - i);
        changed = changed || name;
        i = end;
    }
    if (!changed) return std::nullopt;
    return platform::utf8FromUtf16(result);
}
