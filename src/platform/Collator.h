// Comparison of texts as a reader of a language orders them, answered by ICU's collation. Made once
// for a sort, it compares many pairs; Locale.h answers the other conventions of a language.
#pragma once

#include <memory>
#include <string_view>

struct UCollator;

namespace platform {

class Collator {
public:
    // Case is ignored (secondary strength): "metre" and "Metre" are equal, accents still count. A
    // language ICU does not know gets the root order.
    static Collator caseInsensitive(std::string_view language);

    Collator(Collator&&) noexcept;
    Collator& operator=(Collator&&) noexcept;
    ~Collator();

    // Negative, zero or positive as a sorts before, with or after b (UTF-8 texts).
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    explicit Collator(UCollator* collator);

    UCollator* collator_;  // owned; null when ICU could open none (texts then compare by bytes)
};

}  // namespace platform
