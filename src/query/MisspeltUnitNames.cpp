#include "query/MisspeltUnitNames.h"

#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kRunSize = 8;
constexpr std::size_t kRecordSize = 12;
constexpr std::uint32_t kVersion = 2;
// The kinds a record of each section may have: a word's Kind, a base's 0, a prefix's spelling 0 (as
// written) or these bits.
constexpr std::uint8_t kLastWordKind = 3;
constexpr std::uint8_t kLoose = 1, kElided = 2, kLooseElided = 4;

// Whether a text of `length` units, unit(i) each, and `b` differ by exactly one dropped, added or changed
// letter.
template <class Unit>
bool oneLetterApartAt(std::size_t length, Unit unit, std::u16string_view b) {
    if (length + 1 < b.size() || b.size() + 1 < length) return false;
    std::size_t at = 0;
    const std::size_t shorter = std::min(length, b.size());
    while (at < shorter && unit(at) == b[at]) ++at;
    if (length == b.size()) {
        if (at == length) return false;
        for (std::size_t i = at + 1; i < length; ++i)
            if (unit(i) != b[i]) return false;
        return true;
    }
    // One of the two has a letter more at `at`.
    const std::size_t skipInText = length > b.size() ? 1 : 0, skipInB = 1 - skipInText;
    for (std::size_t i = at; i < shorter; ++i)
        if (unit(i + skipInText) != b[i + skipInB]) return false;
    return true;
}

// Letters in common at the ends of the two.
std::size_t commonEnd(std::u16string_view a, std::u16string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

}  // namespace

MisspeltUnitNames::MisspeltUnitNames(std::span<const std::uint8_t> image) {
    image_ = image;  // u16At and u32At read it
    const auto fail = [this] { image_ = {}; };
    if (image.size() < kHeaderSize || !std::equal(image.begin(), image.begin() + 4, "QVSP") ||
        u32At(4) != kVersion) {
        fail();
        return;
    }
    runs_ = u32At(8);
    const std::uint64_t prefixes = u32At(12), bases = u32At(16), words = u32At(20), units = u32At(24);
    const std::uint64_t records = prefixes + bases + words;
    if (kHeaderSize + std::uint64_t{runs_} * kRunSize + records * kRecordSize + units * 2 != image.size()) {
        fail();
        return;
    }
    runsAt_ = kHeaderSize;
    prefixes_ = {runsAt_ + std::size_t{runs_} * kRunSize, static_cast<std::uint32_t>(prefixes),
                 kLoose | kElided | kLooseElided};
    bases_ = {prefixes_.at + prefixes * kRecordSize, static_cast<std::uint32_t>(bases), 0};
    words_ = {bases_.at + bases * kRecordSize, static_cast<std::uint32_t>(words), kLastWordKind};
    textAt_ = words_.at + words * kRecordSize;
    units_ = static_cast<std::uint32_t>(units);
    // The letters fold every typed word: their runs are checked once, the records when read.
    char16_t before = 0;
    for (std::size_t i = 0, at = runsAt_; i < runs_; ++i, at += kRunSize) {
        const char16_t first = u16At(at), last = u16At(at + 2), lower = u16At(at + 4);
        if (first == 0 || lower == 0 || last < first || u16At(at + 6) != 0 ||
            lower + (last - first) > 0xFFFF || (i > 0 && before >= first)) {
            fail();
            return;
        }
        before = last;
    }
    if (runs_ == 0) {
        fail();
        return;
    }
    // The prefixes' spellings run from the shortest record to the longest.
    if (prefixes_.count == 0) return;
    const auto shortest = record(prefixes_, 0), longest = record(prefixes_, prefixes_.count - 1);
    if (shortest && longest) {
        prefixShortest_ = shortest->length;
        prefixLongest_ = longest->length;
    }
}

// Numbers are read with one load each: every record the search passes is read.
std::uint16_t MisspeltUnitNames::u16At(std::size_t at) const {
    std::uint16_t value;
    std::memcpy(&value, image_.data() + at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = static_cast<std::uint16_t>(value >> 8 | value << 8);
    return value;
}

std::uint32_t MisspeltUnitNames::u32At(std::size_t at) const {
    std::uint32_t value;
    std::memcpy(&value, image_.data() + at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = (value >> 24) | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | (value << 24);
    return value;
}

std::optional<MisspeltUnitNames::Record> MisspeltUnitNames::record(const Section& section,
                                                                   std::size_t i) const {
    const std::size_t at = section.at + i * kRecordSize;
    const Record r{u32At(at), u16At(at + 4), image_[at + 6], u32At(at + 8)};
    if (r.length == 0 || r.start > units_ || r.length > units_ - r.start || r.kind > section.lastKind ||
        image_[at + 7] != 0)
        return std::nullopt;
    return r;
}

void MisspeltUnitNames::textOf(const Record& r, std::u16string& out) const {
    out.resize(r.length);
    for (std::size_t i = 0; i < r.length; ++i) out[i] = unitOf(r, i);
}

int MisspeltUnitNames::compare(const std::optional<Record>& r, std::u16string_view text) const {
    if (!r) return -1;
    if (r->length != text.size()) return r->length < text.size() ? -1 : 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = unitOf(*r, i);
        if (unit != text[i]) return unit < text[i] ? -1 : 1;
    }
    return 0;
}

std::optional<MisspeltUnitNames::Record> MisspeltUnitNames::find(const Section& section,
                                                                 std::u16string_view text) const {
    std::size_t low = 0, high = section.count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        // Only the text is read on the way; the record whose text it is is read whole.
        const std::size_t at = section.at + middle * kRecordSize;
        const Record probe{u32At(at), u16At(at + 4), 0, 0};
        const bool readable = probe.start <= units_ && probe.length <= units_ - probe.start;
        const int order = compare(readable ? std::optional(probe) : std::nullopt, text);
        if (order == 0) return record(section, middle);
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}

std::pair<std::size_t, std::size_t> MisspeltUnitNames::rangeOf(const Section& section, std::size_t length,
                                                               char16_t first) const {
    // Before (length, first) and before (length, first + 1), as the records are ordered.
    const auto boundary = [&](char16_t letter) {
        std::size_t low = 0, high = section.count;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            const auto r = record(section, middle);
            const bool before = !r || r->length < length || (r->length == length && unitOf(*r, 0) < letter);
            if (before)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    return {boundary(first),
            first == u'\xFFFF' ? boundary(first) : boundary(static_cast<char16_t>(first + 1))};
}

bool MisspeltUnitNames::mayCorrect(std::string_view query) {
    // Letters are ASCII letters or characters beyond ASCII, counted by their first byte.
    std::size_t run = 0;
    for (const char c : query) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') {
            ++run;
        } else if (byte >= 0x80) {
            if (byte >= 0xC0) ++run;
        } else {
            run = 0;
        }
        if (run >= kShortestName) return true;
    }
    return false;
}

bool MisspeltUnitNames::oneLetterApart(std::u16string_view a, std::u16string_view b) {
    return oneLetterApartAt(
        a.size(), [a](std::size_t i) { return a[i]; }, b);
}

char16_t MisspeltUnitNames::lowerCase(char16_t c) const {
    std::size_t low = 0, high = runs_;  // the runs starting at or before c
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (u16At(runsAt_ + middle * kRunSize) <= c)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return 0;
    const std::size_t at = runsAt_ + (low - 1) * kRunSize;
    if (c > u16At(at + 2)) return 0;
    return static_cast<char16_t>(u16At(at + 4) + (c - u16At(at)));
}

bool MisspeltUnitNames::oneLetterFrom(const Record& r, std::u16string_view typed) const {
    // Reads the record's text where it lies: every word a search passes is read.
    const std::uint8_t* text = image_.data() + textAt_ + 2 * std::size_t{r.start};
    return oneLetterApartAt(
        r.length,
        [text](std::size_t i) {
            std::uint16_t value;
            std::memcpy(&value, text + 2 * i, sizeof value);
            if constexpr (std::endian::native == std::endian::big)
                value = static_cast<std::uint16_t>(value >> 8 | value << 8);
            return static_cast<char16_t>(value);
        },
        typed);
}

MisspeltUnitNames::Reading MisspeltUnitNames::readingOf(std::u16string_view word) const {
    // The spellings at the word's start, in three tiers: as written or elided, followed by a base ("kilo" +
    // "meters", "hect" + "ares"); as written or elided, followed by anything else ("kilo" + "metes");
    // misspelt, followed by a base ("killo" + "meters"). The first tier holding one wins, with its longest
    // spelling; one holding spellings of two prefixes reads as neither.
    Reading tiers[3];
    const std::size_t longest = std::min(word.size(), prefixLongest_);
    for (std::size_t length = prefixShortest_; length <= longest; ++length) {
        const auto spelling = find(prefixes_, word.substr(0, length));
        if (!spelling) continue;
        const std::u16string_view rest = word.substr(length);
        // A prefix's last a or o is dropped before an a or an o ("hectare", "décare", "megohm").
        const bool beforeVowel = !rest.empty() && (rest[0] == u'a' || rest[0] == u'o');
        const bool written = spelling->kind == 0 || ((spelling->kind & kElided) && beforeVowel);
        const bool misspelt = (spelling->kind & kLoose) || ((spelling->kind & kLooseElided) && beforeVowel);
        if (!written && !misspelt) continue;
        const bool based = find(bases_, rest).has_value();
        if (!written && !based) continue;
        Reading& reading = tiers[written ? (based ? 0 : 1) : 2];
        if (spelling->number == kAmbiguousPrefix || (reading.prefix && *reading.prefix != spelling->number))
            reading.ambiguous = true;
        reading.prefix = spelling->number;
        reading.length = length;
    }
    for (const Reading& reading : tiers)
        if (reading.prefix) return reading;
    return {};
}

MisspeltUnitNames::TypedParts MisspeltUnitNames::partsOf(std::u16string_view typed) const {
    TypedParts parts;
    parts.reading = readingOf(typed);
    parts.base = typed.substr(parts.reading.length);
    if (const auto base = find(bases_, parts.base)) {
        parts.exactBase = base->number;
        return parts;
    }
    const auto from = [&](std::size_t length) { return rangeOf(bases_, length, 0).first; };
    const std::size_t shortest = parts.base.empty() ? 0 : parts.base.size() - 1;
    for (std::size_t i = from(shortest), end = from(parts.base.size() + 2); i < end; ++i) {
        const auto r = record(bases_, i);
        if (r && oneLetterFrom(*r, parts.base)) parts.nearBases.push_back(r->number);
    }
    return parts;
}

bool MisspeltUnitNames::keepsPrefixAndBase(const TypedParts& typed, std::u16string_view name) const {
    const Reading nameReading = readingOf(name);
    if (typed.reading.ambiguous || nameReading.ambiguous || typed.reading.prefix != nameReading.prefix)
        return false;
    const auto nameBaseRecord = find(bases_, name.substr(nameReading.length));
    const std::optional<std::uint32_t> nameBase =
        nameBaseRecord ? std::optional(nameBaseRecord->number) : std::nullopt;
    // A base typed right is the base meant ("milligrays" is no "milligrams"); one typed wrong is the name's
    // only when it is one letter from no other base ("grans": "grams" or "grays"), whatever its first letter.
    if (typed.exactBase) return typed.exactBase == nameBase;
    return std::all_of(typed.nearBases.begin(), typed.nearBases.end(),
                       [&](std::uint32_t base) { return base == nameBase; });
}

template <class Visit>
bool MisspeltUnitNames::visitWordsOneLetterFrom(std::u16string_view typed, Visit visit) const {
    // A word a letter shorter is the typed word with one letter but the first dropped: looked up.
    std::u16string shorter;
    for (std::size_t i = 1; i < typed.size(); ++i) {
        if (typed[i] == typed[i - 1] && i > 1) continue;  // the same word as dropping the letter before
        shorter.assign(typed.substr(0, i)).append(typed.substr(i + 1));
        if (const auto r = find(words_, shorter); r && !visit(*r)) return false;
    }
    // As long or a letter longer, beginning alike: the words sorted by length then text lie in two runs.
    for (std::size_t length = typed.size(); length <= typed.size() + 1; ++length) {
        const auto [from, to] = rangeOf(words_, length, typed[0]);
        for (std::size_t i = from; i < to; ++i) {
            // The text is checked first, the record's other fields only for the few words that pass.
            const std::size_t at = words_.at + i * kRecordSize;
            const Record text{u32At(at), u16At(at + 4), 0, 0};
            if (text.start > units_ || text.length > units_ - text.start || !oneLetterFrom(text, typed))
                continue;
            const auto r = record(words_, i);
            if (r && !visit(*r)) return false;
        }
    }
    return true;
}

std::optional<std::u16string> MisspeltUnitNames::closestName(std::u16string_view typed,
                                                             const std::vector<Record>& names,
                                                             bool kept) const {
    // The closest first: the longest end in common, then the first in UTF-16 order.
    std::vector<std::pair<std::size_t, std::u16string>> closest;
    closest.reserve(names.size());
    std::u16string text;
    for (const Record& r : names) {
        textOf(r, text);
        closest.emplace_back(commonEnd(text, typed), text);
    }
    std::sort(closest.begin(), closest.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (closest.empty() || !kept)
        return closest.empty() ? std::nullopt : std::optional(closest.front().second);
    const TypedParts parts = partsOf(typed);
    for (auto& [end, name] : closest)
        if (keepsPrefixAndBase(parts, name)) return std::move(name);
    return std::nullopt;
}

std::optional<std::u16string> MisspeltUnitNames::nameFor(std::u16string_view typed) const {
    std::vector<Record> names;
    // A word of the table typed right is no misspelling; a word inflecting a name is read as the name.
    if (const auto same = find(words_, typed)) {
        if (same->kind != static_cast<std::uint8_t>(Kind::Inflection)) return std::nullopt;
        visitWordsOneLetterFrom(typed, [&](const Record& r) {
            if (r.kind == static_cast<std::uint8_t>(Kind::Name) && r.number == same->number)
                names.push_back(r);
            return true;
        });
        return closestName(typed, names, false);
    }
    if (typed.size() < kShortestName) return std::nullopt;
    // One letter from the names of one unit, and from no other word.
    std::optional<std::uint32_t> unit;
    const bool alone = visitWordsOneLetterFrom(typed, [&](const Record& r) {
        if (r.kind == static_cast<std::uint8_t>(Kind::Other) || (unit && *unit != r.number)) return false;
        unit = r.number;
        if (r.kind == static_cast<std::uint8_t>(Kind::Name)) names.push_back(r);
        return true;
    });
    if (!alone) return std::nullopt;
    return closestName(typed, names, true);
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
        const auto name = lower.size() >= kShortestName ? nameFor(lower) : std::nullopt;
        result += name ? std::u16string_view(*name) : std::u16string_view(text).substr(i, end - i);
        changed = changed || name;
        i = end;
    }
    if (!changed) return std::nullopt;
    return platform::utf8FromUtf16(result);
}
