/*
 * Maps the platform's encoding numbers to IANA names and ICU converter names through one fixed
 * table, and converts bytes between an encoding and UTF-8 with ICU. fromIANACharsetName matches a
 * name by the ICU canonical name its converter reports, so aliases and case variants reach the
 * table row. decode and encode each open a fresh pair of strict converters per call and hand them
 * to convert. convert rejects the whole input at the first sequence it cannot convert; it
 * substitutes nothing.
 */
#include "platform/StringEncoding.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

// One row of the table: the platform number, the name ianaCharsetName returns, and the name handed
// to ucnv_open.
struct KnownEncoding {
    StringEncoding encoding;
    const char* ianaName;  // as the HTTP headers write it
    const char* converterName;
};

// Row order matters to known(), which returns the first row with a given number, and to
// fromIANACharsetName, which returns the first row whose canonical converter name matches.
constexpr KnownEncoding kKnownEncodings[] = {
    {kASCIIStringEncoding, "us-ascii", "US-ASCII"},
    {kJapaneseEUCStringEncoding, "euc-jp", "EUC-JP"},
    {kUTF8StringEncoding, "utf-8", "UTF-8"},
    {kISOLatin1StringEncoding, "iso-8859-1", "ISO-8859-1"},
    {kShiftJISStringEncoding, "shift_jis", "Shift_JIS"},
    {kISOLatin2StringEncoding, "iso-8859-2", "ISO-8859-2"},
    {kUnicodeStringEncoding, "utf-16", "UTF-16"},
    {kWindowsCP1251StringEncoding, "windows-1251", "windows-1251"},
    {kWindowsCP1252StringEncoding, "windows-1252", "windows-1252"},
    {kWindowsCP1253StringEncoding, "windows-1253", "windows-1253"},
    {kWindowsCP1254StringEncoding, "windows-1254", "windows-1254"},
    {kWindowsCP1250StringEncoding, "windows-1250", "windows-1250"},
    {kISO2022JPStringEncoding, "iso-2022-jp", "ISO-2022-JP"},
    {kMacOSRomanStringEncoding, "macintosh", "macintosh"},
    {kUTF16BigEndianStringEncoding, "utf-16be", "UTF-16BE"},
    {kUTF16LittleEndianStringEncoding, "utf-16le", "UTF-16LE"},
    {kUTF32StringEncoding, "utf-32", "UTF-32"},
    {kUTF32BigEndianStringEncoding, "utf-32be", "UTF-32BE"},
    {kUTF32LittleEndianStringEncoding, "utf-32le", "UTF-32LE"},
};

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// A converter that stops at the first byte sequence or character it cannot convert.
Converter strictConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status), &ucnv_close);
    if (U_FAILURE(status)) return Converter(nullptr, &ucnv_close);
    // Both callbacks share one status, and the check below covers both; on failure the unique_ptr
    // closes the converter as the empty one is returned.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return Converter(nullptr, &ucnv_close);
    return converter;
}

// ICU's own name of the converter that a name (or alias) opens; "" when none does.
std::string canonicalName(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status), &ucnv_close);
    // An empty result is what fromIANACharsetName treats as an unknown name.
    if (U_FAILURE(status) || !converter) return {};
    const char* canonical = ucnv_getName(converter.get(), &status);
    return U_FAILURE(status) || !canonical ? std::string() : std::string(canonical);
}

const KnownEncoding* known(StringEncoding encoding) {
    // Linear scan; nullptr for a number with no row, which every public function turns into
    // nullopt.
    for (const auto& entry : kKnownEncodings)
        if (entry.encoding == encoding) return &entry;
    return nullptr;
}

// Converts every byte of input from one converter to the other; nullopt on the first failure.
std::optional<std::string> convert(UConverter* to, UConverter* from, std::span<const std::uint8_t> input) {
    // Empty input returns an empty string without touching either converter.
    if (input.empty()) return std::string();
    // Starting room is 4 output bytes per input byte plus 16, so 10 input bytes start with a
    // 56-byte buffer; an overflow doubles it below.
    std::string output(input.size() * 4 + 16, '\0');
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    const char* source = reinterpret_cast<const char*>(input.data());
    const char* sourceEnd = source + input.size();
    std::size_t written = 0;
    // Converter state is reset only on the first call, so a retry after an overflow continues the
    // same conversion instead of starting over.
    bool reset = true;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        char* target = output.data() + written;
        // Flush is always true because the whole input is given at once; source, pivotSource and
        // pivotTarget advance during the call, so the next iteration resumes where this one
        // stopped.
        ucnv_convertEx(to, from, &target, output.data() + output.size(), &source, sourceEnd, pivot,
                       &pivotSource, &pivotTarget, pivot + std::size(pivot), reset, true, &status);
        reset = false;
        // target now points past the written bytes; the count is taken as an offset because the
        // resize below can move the buffer.
        written = static_cast<std::size_t>(target - output.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.resize(output.size() * 2);
            continue;
        }
        // Any other failure, such as the stop callback meeting an invalid or unmappable sequence,
        // rejects the whole input.
        if (U_FAILURE(status)) return std::nullopt;
        break;
    }
    // Trims the unused tail of the buffer.
    output.resize(written);
    return output;
}

}  // namespace

std::optional<StringEncoding> StringEncodings::fromIANACharsetName(std::string_view name) {
    // The given name and each table name both go through ICU's canonical name, so "latin1" and
    // "ISO-8859-1" compare equal when ICU opens the same converter for both.
    std::string wanted = canonicalName(std::string(name).c_str());
    if (wanted.empty()) return std::nullopt;
    // Canonical names of the known encodings, found once.
    static const std::vector<std::string> canonical = [] {
        std::vector<std::string> names;
        for (const auto& entry : kKnownEncodings) names.push_back(canonicalName(entry.converterName));
        return names;
    }();
    for (std::size_t i = 0; i < canonical.size(); ++i)
        if (canonical[i] == wanted) return kKnownEncodings[i].encoding;
    return std::nullopt;
}

std::optional<std::string> StringEncodings::ianaCharsetName(StringEncoding encoding) {
    const KnownEncoding* entry = known(encoding);
    if (!entry) return std::nullopt;
    return std::string(entry->ianaName);
}

std::optional<std::string> StringEncodings::decode(std::span<const std::uint8_t> bytes,
                                                   StringEncoding encoding) {
    const KnownEncoding* entry = known(encoding);
    if (!entry) return std::nullopt;
    // Converters carry conversion state, so they are opened on each call rather than shared
    // between calls.
    Converter from = strictConverter(entry->converterName);
    Converter to = strictConverter("UTF-8");
    if (!from || !to) return std::nullopt;
    return convert(to.get(), from.get(), bytes);
}

std::optional<std::vector<std::uint8_t>> StringEncodings::encode(std::string_view text,
                                                                 StringEncoding encoding) {
    const KnownEncoding* entry = known(encoding);
    if (!entry) return std::nullopt;
    Converter from = strictConverter("UTF-8");
    Converter to = strictConverter(entry->converterName);
    if (!from || !to) return std::nullopt;
    auto converted = convert(to.get(), from.get(),
                             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!converted) return std::nullopt;
    // Copies the converted bytes out of the string that convert returns.
    return std::vector<std::uint8_t>(converted->begin(), converted->end());
}

}  // namespace platform
