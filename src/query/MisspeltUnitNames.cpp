/*
 * Rewrites the letter runs of a query into unit names when they look like misspellings of one. It
 * works straight from a little-endian binary image that the constructor checks and cuts into
 * letter runs, three record sections (prefixes, bases, words), unit sets with their members, and a
 * pool of UTF-16 text. Each record section is sorted by length and then by text, so find and
 * rangeOf can binary-search it and read only the records a search passes. corrected lowers each
 * letter run and asks nameFor. nameFor gathers the names and words one letter from the run,
 * intersects their unit sets with those of nearby bases and prefixed bases (unitsNear), and picks
 * a name that names exactly that set. Each record, set and text range is checked against the
 * section bounds when read, and one that fails is skipped.
 */
#include "query/MisspeltUnitNames.h"

#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// Header bytes: the magic, the version, then seven 32-bit counts (runs, prefixes, bases, words,
// sets, members, text units).
constexpr std::size_t kHeaderSize = 36;
// A letter run: first, last, the lower case of first, and a zero pad, 16 bits each.
constexpr std::size_t kRunSize = 8;
// A record: text start in units (32 bits), length (16), kind (8), a zero pad byte, and a 32-bit
// number (a unit set for words and bases, the prefix's number for prefixes).
constexpr std::size_t kRecordSize = 12;
// A unit set: index of its first member and member count, 32 bits each; each member takes 4 bytes.
constexpr std::size_t kSetSize = 8;
using spelling::kAbbreviation, spelling::kElided, spelling::kLoose, spelling::kLooseElided;

// Whether a text of `length` units, unit(i) each, and `b` differ by exactly one dropped, added or changed
// letter.
template <class Unit>
bool oneLetterApartAt(std::size_t length, Unit unit, std::u16string_view b) {
    // Texts whose lengths differ by more than one are never one edit apart; the test is written as
    // sums so no size_t subtraction wraps.
    if (length + 1 < b.size() || b.size() + 1 < length) return false;
    std::size_t at = 0;
    // `at` stops at the first difference within the shorter length.
    const std::size_t shorter = std::min(length, b.size());
    while (at < shorter && unit(at) == b[at]) ++at;
    if (length == b.size()) {
        // Identical texts are not one letter apart.
        if (at == length) return false;
        // Same length: one changed letter at `at`, and every later letter equal.
        for (std::size_t i = at + 1; i < length; ++i)
            if (unit(i) != b[i]) return false;
        return true;
    }
    // One of the two has a letter more at `at`.
    const std::size_t skipInText = length > b.size() ? 1 : 0, skipInB = 1 - skipInText;
    // Example: "kilo" against "kilio" gives at = 3 and skipInB = 1, and 'o' matches b[4], so the
    // result is true.
    for (std::size_t i = at; i < shorter; ++i)
        if (unit(i + skipInText) != b[i + skipInB]) return false;
    return true;
}

// A lower-case letter without its accent (Latin-1's letters; others as they are).
char16_t withoutAccent(char16_t c) {
    // Indexed by c - 0xE0 for U+00E0 to U+00FF: 32 letters plus the terminating null, as the
    // static_assert checks; é (U+00E9) reads index 9, 'e'.
    static constexpr char16_t kLatin1[] = u"aaaaaa\u00E6ceeeeiiii\u00F0nooooo\u00F7\u00F8uuuuy\u00FEy";
    static_assert(sizeof kLatin1 / sizeof kLatin1[0] == 0x20 + 1);
    return c >= 0xE0 && c <= 0xFF ? kLatin1[c - 0xE0] : c;
}

bool beginsWithElidedVowel(std::u16string_view text) {
    // The vowels that a prefix's last letter may lose before a base beginning with one of them.
    return !text.empty() && (text[0] == u'a' || text[0] == u'o');
}

// Letters in common at the ends of the two.
std::size_t commonEnd(std::u16string_view a, std::u16string_view b) {
    // Example: "gramms" and "grams" share "ms", so the result is 2.
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

}  // namespace

MisspeltUnitNames::MisspeltUnitNames(std::span<const std::uint8_t> image) {
    // Set first because u16At and u32At read image_; fail empties it again, leaving no image.
    image_ = image;  // u16At and u32At read it
    const auto fail = [this] { image_ = {}; };
    // The header must fit before any count is read; the magic is compared byte for byte and the
    // version must equal spelling::kVersion.
    if (image.size() < kHeaderSize || !std::equal(image.begin(), image.begin() + 4, "QVSP") ||
        u32At(4) != spelling::kVersion) {
        fail();
        return;
    }
    runs_ = u32At(8);
    const std::uint64_t prefixes = u32At(12), bases = u32At(16), words = u32At(20);
    sets_ = u32At(24);
    members_ = u32At(28);
    // records sums the three sections; each count comes from 32 bits.
    const std::uint64_t units = u32At(32), records = prefixes + bases + words;
    // The size is summed in 64 bits, so no count can wrap it, and it must equal the image size
    // exactly, which puts every section offset below inside the image.
    if (kHeaderSize + std::uint64_t{runs_} * kRunSize + records * kRecordSize +
            std::uint64_t{sets_} * kSetSize + std::uint64_t{members_} * 4 + units * 2 !=
        image.size()) {
        fail();
        return;
    }
    // Sections follow in header order: runs, prefixes, bases, words, sets, members, text.
    runsAt_ = kHeaderSize;
    // Each section carries its highest allowed kind (prefix flags, up to kAbbreviation for bases,
    // up to kLastKind for words); record() rejects any kind above it.
    prefixes_ = {runsAt_ + std::size_t{runs_} * kRunSize, static_cast<std::uint32_t>(prefixes),
                 kLoose | kElided | kLooseElided};
    bases_ = {prefixes_.at + prefixes * kRecordSize, static_cast<std::uint32_t>(bases), kAbbreviation};
    words_ = {bases_.at + bases * kRecordSize, static_cast<std::uint32_t>(words), spelling::kLastKind};
    setsAt_ = words_.at + words * kRecordSize;
    membersAt_ = setsAt_ + std::size_t{sets_} * kSetSize;
    textAt_ = membersAt_ + std::size_t{members_} * 4;
    units_ = static_cast<std::uint32_t>(units);
    // The letters fold every typed word: their runs are checked once, the records when read.
    char16_t before = 0;
    for (std::size_t i = 0, at = runsAt_; i < runs_; ++i, at += kRunSize) {
        const char16_t first = u16At(at), last = u16At(at + 2), lower = u16At(at + 4);
        // A run needs a nonzero first and lower (lowerCase's 0 means no letter), a zero pad,
        // lower-case letters that stay within 16 bits, and a first above the previous run's last,
        // so runs ascend without overlap as lowerCase's search needs.
        if (first == 0 || lower == 0 || last < first || u16At(at + 6) != 0 ||
            lower + (last - first) > 0xFFFF || (i > 0 && before >= first)) {
            fail();
            return;
        }
        before = last;
    }
    // With no run, lowerCase finds no letter and corrected could change nothing.
    if (runs_ == 0) {
        fail();
        return;
    }
    // The prefixes' spellings run from the shortest record to the longest.
    if (prefixes_.count == 0) return;
    // Prefixes sort by length first, so the first and last records bound the prefix lengths
    // unitsNear tries; if either is unreadable the two fields keep their earlier values.
    const auto shortest = record(prefixes_, 0), longest = record(prefixes_, prefixes_.count - 1);
    if (shortest && longest) {
        prefixShortest_ = shortest->length;
        prefixLongest_ = longest->length;
    }
}

// Numbers are read with one load each: every record the search passes is read.
std::uint16_t MisspeltUnitNames::u16At(std::size_t at) const {
    // No bounds check here: callers keep `at` and the bytes after it inside image_.
    std::uint16_t value;
    // memcpy allows offsets of any alignment.
    std::memcpy(&value, image_.data() + at, sizeof value);
    // The image is little-endian; only big-endian hosts swap bytes.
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
    // Fields lie at offsets 0, 4, 6 and 8; byte 7 is the pad.
    const Record r{u32At(at), u16At(at + 4), image_[at + 6], u32At(at + 8)};
    // A zero length, text past the unit pool, a kind above the section's limit or a nonzero pad
    // makes the record unreadable; start and length are tested apart so their sum cannot overflow.
    if (r.length == 0 || r.start > units_ || r.length > units_ - r.start || r.kind > section.lastKind ||
        image_[at + 7] != 0)
        return std::nullopt;
    return r;
}

void MisspeltUnitNames::textOf(const Record& r, std::u16string& out) const {
    // Callers reuse out across calls, so its storage is kept.
    out.resize(r.length);
    for (std::size_t i = 0; i < r.length; ++i) out[i] = unitOf(r, i);
}

int MisspeltUnitNames::compare(const std::optional<Record>& r, std::u16string_view text) const {
    // An unreadable record orders before any text, so a search steps past it.
    if (!r) return -1;
    // Length decides first, then unit by unit, as the sections are sorted: "gram" comes before
    // "litre" because 4 < 5.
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
        // Kind and number stay 0: compare reads only start and length.
        const Record probe{u32At(at), u16At(at + 4), 0, 0};
        const bool readable = probe.start <= units_ && probe.length <= units_ - probe.start;
        const int order = compare(readable ? std::optional(probe) : std::nullopt, text);
        // The match is then read whole, and record() may still reject it, giving nullopt.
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
            // An unreadable record counts as before, as in compare's order.
            const bool before = !r || r->length < length || (r->length == length && unitOf(*r, 0) < letter);
            if (before)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    // For first = 0xFFFF the upper bound reuses boundary(first) because first + 1 would wrap to 0.
    return {boundary(first),
            first == u'\xFFFF' ? boundary(first) : boundary(static_cast<char16_t>(first + 1))};
}

bool MisspeltUnitNames::mayCorrect(std::string_view query) {
    // Letters are ASCII letters or characters beyond ASCII, counted by their first byte.
    std::size_t run = 0;
    for (const char c : query) {
        const auto byte = static_cast<unsigned char>(c);
        // An ASCII letter of either case: OR-ing 0x20 lowers an upper-case one.
        if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') {
            ++run;
        } else if (byte >= 0x80) {
            if (byte >= 0xC0) ++run;
        } else {
            // Any other ASCII byte ends the run.
            run = 0;
        }
        // True as soon as one run reaches kShortestAccented; the check works on bytes alone,
        // without the image's letter runs.
        if (run >= kShortestAccented) return true;
    }
    return false;
}

bool MisspeltUnitNames::oneLetterApart(std::u16string_view a, std::u16string_view b) {
    return oneLetterApartAt(
        a.size(), [a](std::size_t i) { return a[i]; }, b);
}

bool MisspeltUnitNames::accentApart(std::u16string_view a, std::u16string_view b) {
    // Only the first differing pair is compared, after removing accents; identical texts give
    // false.
    if (a.size() != b.size()) return false;
    const auto differs = std::mismatch(a.begin(), a.end(), b.begin());
    return differs.first != a.end() && withoutAccent(*differs.first) == withoutAccent(*differs.second);
}

bool MisspeltUnitNames::slipOf(std::u16string_view name, std::u16string_view typed) {
    const std::u16string_view longer = name.size() > typed.size() ? name : typed;
    const std::u16string_view shorter = name.size() > typed.size() ? typed : name;
    std::size_t at = 0;  // where they differ
    while (at < shorter.size() && longer[at] == shorter[at]) ++at;
    // True when the letter at `at` equals a neighbour in `word`.
    const auto doubled = [](std::u16string_view word, std::size_t at) {
        return at < word.size() &&
               ((at > 0 && word[at - 1] == word[at]) || (at + 1 < word.size() && word[at + 1] == word[at]));
    };
    // Example: name "millimetre" and typed "milimetre" differ at 3, and name[2] == name[3], so it
    // is a slip.
    if (name.size() == typed.size()) return accentApart(name, typed) || doubled(typed, at);
    return doubled(longer, at);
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
    // c lies before every run, so it is not a letter.
    if (low == 0) return 0;
    const std::size_t at = runsAt_ + (low - 1) * kRunSize;
    // Past the run's last letter: not a letter.
    if (c > u16At(at + 2)) return 0;
    // Example: a run 'A' to 'Z' with lower 'a' maps 'C' to 'a' + 2, that is 'c'.
    return static_cast<char16_t>(u16At(at + 4) + (c - u16At(at)));
}

bool MisspeltUnitNames::oneLetterFrom(const Record& r, std::u16string_view typed) const {
    // Reads the record's text where it lies: every word a search passes is read.
    const std::uint8_t* text = image_.data() + textAt_ + 2 * std::size_t{r.start};
    // Both callers have already checked r's start and length against the unit pool, so the reads
    // stay inside the image.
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

template <class Visit>
bool MisspeltUnitNames::visitWordsOneLetterFrom(std::u16string_view typed, Visit visit) const {
    // A word a letter shorter is the typed word with one letter but the first dropped: looked up.
    std::u16string shorter;
    for (std::size_t i = 1; i < typed.size(); ++i) {
        // Dropping either letter of a doubled pair gives the same word: for "kiloo", index 4 is
        // skipped because dropping index 3 gave "kilo"; at i = 1 the first letter is never
        // dropped, so nothing is skipped.
        if (typed[i] == typed[i - 1] && i > 1) continue;  // the same word as dropping the letter before
        shorter.assign(typed.substr(0, i)).append(typed.substr(i + 1));
        // When visit returns false the walk stops and the function returns false.
        if (const auto r = find(words_, shorter); r && !visit(*r)) return false;
    }
    // As long or a letter longer, beginning alike: the words sorted by length then text lie in two runs.
    for (std::size_t length = typed.size(); length <= typed.size() + 1; ++length) {
        const auto [from, to] = rangeOf(words_, length, typed[0]);
        for (std::size_t i = from; i < to; ++i) {
            // The text is checked first, the record's other fields only for the few words that pass.
            const std::size_t at = words_.at + i * kRecordSize;
            const Record text{u32At(at), u16At(at + 4), 0, 0};
            // Start and length are checked here before the text is read in place.
            if (text.start > units_ || text.length > units_ - text.start || !oneLetterFrom(text, typed))
                continue;
            const auto r = record(words_, i);
            if (r && !visit(*r)) return false;
        }
    }
    return true;
}

template <class Visit>
void MisspeltUnitNames::visitBasesNear(std::u16string_view text, Visit visit) const {
    // With letter 0, rangeOf's first bound is the first base at least `length` long.
    const auto from = [&](std::size_t length) { return rangeOf(bases_, length, 0).first; };
    // Covers the bases of lengths text.size() - 1 to text.size() + 1.
    for (std::size_t i = from(text.empty() ? 0 : text.size() - 1), end = from(text.size() + 2); i < end;
         ++i) {
        const auto r = record(bases_, i);
        // Abbreviations match only exactly; other bases also match one letter off.
        if (r && (compare(r, text) == 0 || (r->kind != kAbbreviation && oneLetterFrom(*r, text)))) visit(*r);
    }
}

std::optional<MisspeltUnitNames::Units> MisspeltUnitNames::unitsOf(std::uint32_t set) const {
    // A set index past the sets gives nullopt.
    if (set >= sets_) return std::nullopt;
    const std::size_t at = setsAt_ + std::size_t{set} * kSetSize;
    const std::uint32_t first = u32At(at), count = u32At(at + 4);
    // An empty set, or members past the pool, makes the set unreadable.
    if (count == 0 || first > members_ || count > members_ - first) return std::nullopt;
    Units units(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        units[i] = u32At(membersAt_ + 4 * (std::size_t{first} + i));
        // Members must strictly ascend, as set_intersection in Common::keep needs.
        if (i > 0 && units[i] <= units[i - 1]) return std::nullopt;
    }
    return units;
}

void MisspeltUnitNames::Common::keep(const std::optional<Units>& reading) {
    // An unreadable reading makes the result unknown and leaves units unchanged.
    if (!reading) {
        readable = false;
        return;
    }
    // The first reading is taken whole and each later one intersects: {1, 3, 5} then {3, 5, 9}
    // keeps {3, 5}.
    if (!units) {
        units = reading;
        return;
    }
    Units both;
    std::set_intersection(units->begin(), units->end(), reading->begin(), reading->end(),
                          std::back_inserter(both));
    units = std::move(both);
}

std::optional<MisspeltUnitNames::Units> MisspeltUnitNames::prefixedUnits(std::uint32_t prefix,
                                                                         const Record& base) const {
    // The base's set with each member tagged by prefix + 1 in the high 32 bits: prefix 3 on unit 7
    // gives (4 << 32) | 7, and prefix 0 still differs from the base alone.
    auto units = unitsOf(base.number);
    // The base's units are below 32 bits: with the prefix above they stay ascending.
    if (units)
        for (auto& unit : *units) unit |= (std::uint64_t{prefix} + 1) << 32;
    return units;
}

std::optional<MisspeltUnitNames::Units> MisspeltUnitNames::unitsOfPrefixed(std::uint32_t prefix,
                                                                           std::u16string_view spelling,
                                                                           const Record& base) const {
    std::u16string text(spelling), rest;
    textOf(base, rest);
    // If the prefix spelling followed by the base text is itself a base, its own set is used;
    // otherwise the base's set is tagged with the prefix.
    if (const auto spelt = find(bases_, text += rest)) return unitsOf(spelt->number);
    return prefixedUnits(prefix, base);
}

std::optional<MisspeltUnitNames::Units> MisspeltUnitNames::unitsOfMisspelt(std::uint32_t prefix,
                                                                           const Record& base) const {
    std::u16string spelling, rest;
    textOf(base, rest);
    // Searches every prefix record for a correct spelling (kind 0) with the same prefix number.
    for (std::uint32_t i = 0; i < prefixes_.count; ++i) {
        const auto r = record(prefixes_, i);
        if (!r || r->kind != 0 || r->number != prefix) continue;
        textOf(*r, spelling);
        // As written, or elided before the base's a or o.
        for (const bool elided : {false, true}) {
            // Elision applies only when the spelling's last letter and the base's first are each a
            // or o.
            if (elided &&
                !(beginsWithElidedVowel(spelling.substr(spelling.size() - 1)) && beginsWithElidedVowel(rest)))
                continue;
            // Subtracting `elided` removes one unit when eliding.
            const auto spelt = find(bases_, spelling.substr(0, spelling.size() - elided) + rest);
            if (spelt) return unitsOf(spelt->number);
        }
    }
    return prefixedUnits(prefix, base);
}

std::optional<MisspeltUnitNames::Units> MisspeltUnitNames::unitsNear(std::u16string_view typed) const {
    Common common;
    visitBasesNear(typed, [&](const Record& base) { common.keep(unitsOf(base.number)); });
    // Prefix lengths run from the shortest stored up to the typed length or the longest stored,
    // whichever is smaller.
    const std::size_t longest = std::min(typed.size(), prefixLongest_);
    for (std::size_t length = prefixShortest_; length <= longest && !common.none(); ++length) {
        const std::u16string_view spelling = typed.substr(0, length), rest = typed.substr(length);
        const auto prefix = find(prefixes_, spelling);
        if (!prefix) continue;
        const auto kind = prefix->kind;
        // A spelling shared by several prefixes makes the result unknown rather than picking one.
        const bool ambiguous = prefix->number == kAmbiguousPrefix;
        // Written right (an elided spelling only before an a or an o), followed by a base or a letter
        // from one.
        if (kind == 0 || (kind & kElided)) {
            visitBasesNear(rest, [&](const Record& base) {
                if (kind != 0 && unitOf(base, 0) != u'a' && unitOf(base, 0) != u'o') return;
                common.keep(ambiguous ? std::nullopt : unitsOfPrefixed(prefix->number, spelling, base));
            });
        }
        // Misspelt, followed by a base.
        if (kind & (kLoose | kLooseElided)) {
            const auto base = find(bases_, rest);
            // kLoose accepts any rest; kLooseElided accepts only a rest beginning with a or o.
            if (base && ((kind & kLoose) || beginsWithElidedVowel(rest)))
                common.keep(ambiguous ? std::nullopt : unitsOfMisspelt(prefix->number, *base));
        }
    }
    // One unreadable or ambiguous reading yields nullopt; with no reading at all, units has no
    // value either.
    if (!common.readable) return std::nullopt;
    return common.units;
}

std::optional<std::u16string> MisspeltUnitNames::closestName(std::u16string_view typed,
                                                             const std::vector<Record>& names,
                                                             const Units* only) const {
    // The closest first: the longest end in common, then the first in UTF-16 order.
    std::vector<std::pair<std::size_t, std::u16string>> closest;
    closest.reserve(names.size());
    std::u16string text;
    for (const Record& r : names) {
        // With `only`, a name counts only when its unit set equals that set exactly.
        if (only && unitsOf(r.number) != *only) continue;
        textOf(r, text);
        closest.emplace_back(commonEnd(text, typed), text);
    }
    const auto first = std::min_element(closest.begin(), closest.end(), [](const auto& a, const auto& b) {
        // Longer common ending first, then smaller text: "gramms" prefers "grams" (2 letters) to
        // "grammes" (1).
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // Nothing passed the filter.
    if (first == closest.end()) return std::nullopt;
    return std::move(first->second);
}

std::optional<std::u16string> MisspeltUnitNames::nameFor(std::u16string_view typed) const {
    // A unit's name or abbreviation typed right, of either language, is what it says.
    if (find(bases_, typed)) return std::nullopt;
    std::vector<Record> names;
    // A word of the table typed right is no misspelling; a word inflecting a name is read as the name.
    if (const auto same = find(words_, typed)) {
        // Any other kind of word typed right is left as it is.
        if (same->kind != static_cast<std::uint8_t>(Kind::Inflection)) return std::nullopt;
        // An inflection is replaced by the name with the same number one letter from it that
        // shares the longest ending.
        visitWordsOneLetterFrom(typed, [&](const Record& r) {
            if (r.kind == static_cast<std::uint8_t>(Kind::Name) && r.number == same->number)
                names.push_back(r);
            return true;
        });
        return closestName(typed, names, nullptr);
    }
    // Shorter texts are never corrected.
    if (typed.size() < kShortestAccented) return std::nullopt;
    // One letter from names and from no word a query may hold for something else; a rare word is only
    // typed right, a common one stands in the way of all but a slip. What it is read as, every name and
    // form near it may name.
    Common common;
    bool nearCommonWord = false;
    // `alone` is false when a word of kind Other lies one letter away, or when the intersection of
    // unit sets became empty; both leave the text as typed.
    const bool alone = visitWordsOneLetterFrom(typed, [&](const Record& r) {
        switch (static_cast<Kind>(r.kind)) {
            case Kind::Other:
                return false;
            case Kind::Rare:
                return true;
            case Kind::Common:
                // A common word nearby limits the names to slips, as the filter below does.
                nearCommonWord = true;
                return true;
            case Kind::Name:
            case Kind::Inflection:
            case Kind::Form:
                break;
        }
        common.keep(unitsOf(r.number));
        // Only names become candidates; inflections and forms only narrow the set.
        if (r.kind == static_cast<std::uint8_t>(Kind::Name)) names.push_back(r);
        return !common.none();
    });
    if (!alone) return std::nullopt;
    std::u16string text;
    std::erase_if(names, [&](const Record& r) {
        textOf(r, text);
        // When the typed text or the name is shorter than kShortestName, only an accent difference
        // is accepted.
        if (typed.size() < kShortestName || text.size() < kShortestName) return !accentApart(text, typed);
        // Next to a common word, only a doubled or undoubled letter or an accent is accepted.
        return nearCommonWord && !slipOf(text, typed);
    });
    if (names.empty()) return std::nullopt;
    // The readings through bases and prefixes must agree as well.
    common.keep(unitsNear(typed));
    // An empty intersection, or one that never got a value, gives no answer.
    if (common.none() || !common.units) return std::nullopt;
    // Only names whose own set equals the whole intersection are offered.
    return closestName(typed, names, &*common.units);
}

std::optional<std::string> MisspeltUnitNames::corrected(std::string_view query) const {
    // An image that failed its checks corrects nothing.
    if (!valid()) return std::nullopt;
    const std::u16string text = platform::utf16FromUtf8(query);
    std::u16string result;
    bool changed = false;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        std::u16string lower;
        // A letter run ends at the first unit for which lowerCase gives 0; lower collects its
        // lower-case form.
        for (char16_t letter = 0; end < text.size() && (letter = lowerCase(text[end])) != 0; ++end)
            lower += letter;
        // A unit that is not a letter is copied as it is.
        if (end == i) {
            result += text[i++];
            continue;
        }
        // Runs shorter than kShortestAccented are kept as typed.
        const auto name = lower.size() >= kShortestAccented ? nameFor(lower) : std::nullopt;
        // A corrected run is replaced whole by the name's text, so the typed case is not kept; an
        // uncorrected run keeps its original units.
        result += name ? std::u16string_view(*name) : std::u16string_view(text).substr(i, end - i);
        changed = changed || name;
        i = end;
    }
    // nullopt tells the caller that nothing changed.
    if (!changed) return std::nullopt;
    return platform::utf8FromUtf16(result);
}
