/*
 * Edits keep runs_ in step with text_. splitAt cuts runs at the ends of a range, so the range
 * covers whole runs. Those runs are then rewritten or removed. mergeRuns then drops empty runs and
 * joins neighbours whose attributes are equal.
 */
#include "platform/AttributedString.h"

#include "platform/Assert.h"
#include "platform/Text.h"

namespace platform {

MutableAttributedString::MutableAttributedString(std::string_view text, Attributes attributes)
    : text_(utf16FromUtf8(text)) {
    // An empty text gets no run, keeping the rule that no run is empty.
    if (!text_.empty()) runs_.push_back({text_.size(), std::move(attributes)});
}

std::string MutableAttributedString::string() const {
    return utf8FromUtf16(text_);
}

void MutableAttributedString::checkRange(std::size_t location, std::size_t length) const {
    // The length is compared with the room left after location rather than added to it, so a huge
    // length cannot wrap the sum back under the size.
    QV_ASSERT(location <= text_.size() && length <= text_.size() - location,
              "MutableAttributedString: range out of bounds");
}

const MutableAttributedString::Attributes& MutableAttributedString::attributesAtIndex(
    std::size_t index) const {
    QV_ASSERT(index < text_.size(), "MutableAttributedString: index out of bounds");
    for (const Run& run : runs_) {
        // The index is counted down through the runs; e.g. runs of 3 and 5 with index 4: 4 is not
        // below 3 and becomes 1, which is below 5, so the second run answers.
        if (index < run.length) return run.attributes;
        index -= run.length;
    }
    return runs_.back().attributes;  // not reached: the runs cover the text
}

std::size_t MutableAttributedString::splitAt(std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < runs_.size(); i++) {
        if (index == start) return i;
        // E.g. runs {3, 5} and index 5: the first run ends at 3; the second spans 3 to 8, so it
        // becomes 2 and a tail of 3 is inserted, giving {3, 2, 3} and answering 2. An index at a
        // run's start answers that run; the text's end answers runs_.size().
        if (index < start + runs_[i].length) {
            Run tail{start + runs_[i].length - index, runs_[i].attributes};
            runs_[i].length = index - start;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
        start += runs_[i].length;
    }
    return runs_.size();
}

void MutableAttributedString::mergeRuns() {
    std::vector<Run> merged;
    for (Run& run : runs_) {
        // Splits and erasures can leave empty runs; skipping them here restores the no-empty-run
        // rule.
        if (run.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

void MutableAttributedString::setAttributes(const Attributes& attributes, std::size_t location,
                                            std::size_t length) {
    checkRange(location, length);
    if (length == 0) return;
    // The second split only inserts at or after first, so first still names the range's first run.
    const std::size_t first = splitAt(location);
    const std::size_t end = splitAt(location + length);
    for (std::size_t i = first; i < end; i++) runs_[i].attributes = attributes;
    mergeRuns();
}

void MutableAttributedString::replaceCharacters(std::size_t location, std::size_t length,
                                                std::string_view text) {
    checkRange(location, length);
    const std::u16string inserted = utf16FromUtf8(text);
    Attributes attributes;
    // The attributes are read before the runs are split or erased. At the end of a non-empty text
    // they come from the last character; an empty text gives none.
    if (location < text_.size())
        attributes = attributesAtIndex(location);
    else if (location > 0)
        attributes = attributesAtIndex(location - 1);
    const std::size_t first = splitAt(location);
    const std::size_t end = splitAt(location + length);
    // With length 0, first equals end and nothing is erased, so this is a plain insertion.
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first),
                runs_.begin() + static_cast<std::ptrdiff_t>(end));
    if (!inserted.empty())
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first),
                     Run{inserted.size(), std::move(attributes)});
    // The text changes after the runs, so the index lookups above still saw the old text.
    text_.replace(location, length, inserted);
    mergeRuns();
}

}  // namespace platform
