#include "query/MisspeltUnitNames.h"

#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kRunSize = 8;
constexpr std::size_t kWordSize = 12;
constexpr std::uint32_t kVersion = 1;

std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16At(bytes, at)) | static_cast<std::uint32_t>(u16At(bytes, at + 2))
                                                              << 16;
}

// Shorter first, then by text: the order of the image's words.
bool shorterOrBefore(std::u16string_view a, std::u16string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

MisspeltUnitNames::MisspeltUnitNames(std::span<const std::uint8_t> image) {
    if (image.size() < kHeaderSize || !std::equal(image.begin(), image.begin() + 4, "QVSP") ||
        u32At(image, 4) != kVersion)
        return;
    const std::uint64_t runs = u32At(image, 8), words = u32At(image, 12), units = u32At(image, 16);
    if (kHeaderSize + runs * kRunSize + words * kWordSize + units * 2 != image.size()) return;

    std::vector<LetterRun> letters;
    letters.reserve(runs);
    std::size_t at = kHeaderSize;
    for (std::uint64_t i = 0; i < runs; ++i, at += kRunSize) {
        const LetterRun run{u16At(image, at), u16At(image, at + 2), u16At(image, at + 4)};
        if (run.first == 0 || run.lower == 0 || run.last < run.first || u16At(image, at + 6) != 0 ||
            run.lower + (run.last - run.first) > 0xFFFF ||
            (!letters.empty() && letters.back().last >= run.first))
            return;
        letters.push_back(run);
    }
    std::vector<Word> table;
    table.reserve(words);
    const std::size_t textAt = at + words * kWordSize;
    for (std::uint64_t i = 0; i < words; ++i, at += kWordSize) {
        const Word word{u32At(image, at), u16At(image, at + 4), static_cast<Kind>(image[at + 6]),
                        u32At(image, at + 8)};
        if (word.length == 0 || word.start > units || word.length > units - word.start ||
            image[at + 6] > static_cast<std::uint8_t>(Kind::LanguageWord) || image[at + 7] != 0)
            return;
        table.push_back(word);
    }
    text_.resize(units);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text_.data(), image.data() + textAt, units * 2);
    } else {
        for (std::size_t i = 0; i < units; ++i)
            text_[i] = static_cast<char16_t>(u16At(image, textAt + 2 * i));
    }
    words_ = std::move(table);
    for (std::size_t i = 1; i < words_.size(); ++i) {
        if (!shorterOrBefore(textOf(words_[i - 1]), textOf(words_[i]))) {
            words_.clear();
            text_.clear();
            return;
        }
    }
    letters_ = std::move(letters);
}

bool MisspeltUnitNames::oneLetterApart(std::u16string_view a, std::u16string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
    const size_t at = static_cast<size_t>(differ.first - a.begin());
    if (a.size() == b.size()) return at < a.size() && a.substr(at + 1) == b.substr(at + 1);
    return a.substr(at) == b.substr(at + 1);
}

char16_t MisspeltUnitNames::lowerCase(char16_t c) const {
    const auto run = std::upper_bound(letters_.begin(), letters_.end(), c,
                                      [](char16_t letter, const LetterRun& r) { return letter < r.first; });
    if (run == letters_.begin() || c > std::prev(run)->last) return 0;
    return static_cast<char16_t>(std::prev(run)->lower + (c - std::prev(run)->first));
}

const MisspeltUnitNames::Word* MisspeltUnitNames::nameFor(std::u16string_view typed) const {
    auto before = [this](const Word& word, std::u16string_view text) {
        return shorterOrBefore(textOf(word), text);
    };
    // A word of the table typed right, a language's word included, is no misspelling.
    const auto same = std::lower_bound(words_.begin(), words_.end(), typed, before);
    if (same != words_.end() && textOf(*same) == typed) return nullptr;
    // Only words one letter shorter or longer, or as long, can be one letter apart.
    const auto first = std::partition_point(words_.begin(), words_.end(), [&](const Word& word) {
        return std::size_t{word.length} + 1 < typed.size();
    });
    const Word* name = nullptr;
    for (auto word = first; word != words_.end() && word->length <= typed.size() + 1; ++word) {
        if (word->kind == Kind::LanguageWord || !oneLetterApart(textOf(*word), typed)) continue;
        if (word->kind != Kind::Name || word->length < kShortestName || (name && name->unit != word->unit))
            return nullptr;
        if (!name || textOf(*word) < textOf(*name)) name = &*word;
    }
    return name;
}

std::optional<std::string> MisspeltUnitNames::corrected(std::string_view query) const {
    if (!valid()) return std::nullopt;
    const std::u16string text = platform::utf16FromUtf8(query);
    std::u16string result;
    bool changed = false;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        std::u16string lower;
        for (char16_t letter = 0; end < text.size() && (letter = lowerCase(text[end])) != 0; ++end)
            lower += letter;
        if (end == i) {
            result += text[i++];
            continue;
        }
        const Word* name = lower.size() >= kShortestName ? nameFor(lower) : nullptr;
        result += name ? textOf(*name) : std::u16string_view(text).substr(i, end - i);
        changed = changed || name;
        i = end;
    }
    if (!changed) return std::nullopt;
    return platform::utf8FromUtf16(result);
}
