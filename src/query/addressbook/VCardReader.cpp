/*
 * Turns vCard text into VCardContact values and gathers them from a folder. parseVCards checks
 * that the whole text is UTF-8 after dropping a byte-order mark, unfolds it into logical lines,
 * splits each at its first unquoted colon into head and value, decodes quoted-printable values,
 * and fills one contact between each BEGIN:VCARD and END:VCARD; any structural fault refuses the
 * whole text with a reason. readVCardFolder feeds it the folder's .vcf files in sorted order and
 * logs and skips those that fail. photoOf keeps a PHOTO only when it is inline base64 that decodes
 * to a PNG or JPEG within the size limit.
 */
#include "query/addressbook/VCardReader.h"

#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <algorithm>
#include <system_error>

namespace addressbook {

namespace {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    // Example: C3 A9 has one continuation byte and gives code 0xE9, at least 0x80, so it passes;
    // C0 80 gives code 0, below 0x80, and is refused as an overlong form.
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        int extra;
        unsigned min;
        unsigned code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs its continuation bytes inside the text: F0 with only two bytes after
        // it is refused here, before anything past the end is read.
        if (text.size() - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string upper(std::string_view text) {
    std::string out(text);
    // ASCII letters only; bytes of 0x80 and above are left alone, so UTF-8 sequences pass through
    // intact.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return out;
}

// The name and parameters of a content line: what comes before the first colon outside a quoted
// parameter value; nullopt when there is no such colon.
std::optional<std::string_view> propertyHead(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // A double quote toggles the quoted state, so in LABEL="a:b":text the head is LABEL="a:b".
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return line.substr(0, i);
    }
    return std::nullopt;
}

// The value of a parameter ("CHARSET" in "N;CHARSET=UTF-8"), upper-cased; version 2.1 also writes
// an encoding bare ("N;QUOTED-PRINTABLE"), which counts as ENCODING.
std::string parameter(std::string_view head, std::string_view name) {
    // Scanning starts at the first ';', so the property name itself never counts as a parameter.
    // Each item is upper-cased whole: for "N;charset=utf-8" asking for CHARSET gives "UTF-8". An
    // absent parameter gives an empty string.
    size_t start = head.find(';');
    while (start != std::string_view::npos) {
        const size_t end = head.find(';', start + 1);
        const std::string item = upper(
            head.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            if (name == "ENCODING" && item == "QUOTED-PRINTABLE") return item;
        } else if (std::string_view(item).substr(0, equals) == name) {
            std::string value = item.substr(equals + 1);
            // Surrounding double quotes are removed, so CHARSET="UTF-8" also gives "UTF-8".
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        start = end;
    }
    return {};
}

bool isQuotedPrintable(std::optional<std::string_view> head) {
    return head && parameter(*head, "ENCODING") == "QUOTED-PRINTABLE";
}

// "=C3=A9" becomes the bytes C3 A9; an "=" not followed by two hex digits stays as it is.
std::string decodeQuotedPrintable(std::string_view text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The "=" needs two hex digits after it inside the text; "=4" at the very end, or "=G1",
        // is copied unchanged.
        if (text[i] == '=' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // Each byte is its own code point below U+0100, so two UTF-8 bytes always suffice: E9
            // becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// Physical lines joined where a line end is followed by a space or a tab.
bool unfold(std::string_view text, std::vector<std::string>* lines, std::string* error) {
    size_t pos = 0;
    int physical = 0;
    while (pos < text.size()) {
        // CR, LF and CRLF each end a physical line; a CRLF is consumed as one line end so it does
        // not yield an extra empty line.
        size_t end = text.find_first_of("\r\n", pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        ++physical;
        if (end == std::string_view::npos) {
            pos = text.size();
        } else {
            pos = end + 1;
            if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }
        // A quoted-printable value of version 2.1 goes on where its line ends with "=".
        if (!lines->empty() && lines->back().ends_with('=') &&
            isQuotedPrintable(propertyHead(lines->back()))) {
            lines->back().pop_back();
            lines->back().append(line);
            continue;
        }
        // Folding removes exactly one space or tab: a line "  x" continues the previous one with "
        // x".
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (lines->empty()) {
                *error = "line " + std::to_string(physical) + " continues nothing";
                return false;
            }
            lines->back().append(line.substr(1));
            continue;
        }
        lines->emplace_back(line);
    }
    return true;
}

std::string unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        char next = raw[++i];
        // Only n and N have a meaning; any other escaped character stands for itself, so "\,"
        // gives "," and "\\" one backslash.
        out.push_back(next == 'n' || next == 'N' ? '\n' : next);
    }
    return out;
}

// Splits at every separator not protected by a backslash, then unescapes each part.
std::vector<std::string> splitEscaped(std::string_view raw, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The character after a backslash is skipped, so an escaped separator does not split:
    // "Doe\;Jr;John" split at ';' gives "Doe;Jr" and "John". There is always at least one part,
    // which lets callers read parts[0].
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\') {
            ++i;
        } else if (raw[i] == separator) {
            parts.push_back(unescape(raw.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(unescape(raw.substr(start)));
    return parts;
}

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool fail(std::string* error, std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
}

// Strict base64: alphabet characters (spaces and tabs between them are allowed, as folding leaves
// them), then at most two "=" that complete the last group of four.
bool isStrictBase64(std::string_view text) {
    size_t count = 0;
    size_t padding = 0;
    for (char c : text) {
        // Padding counts toward the group of four: "QQ==" is four characters with two pads and
        // passes, "QQ=" fails on its length, and "QQ=A" fails because a letter follows padding.
        if (c == ' ' || c == '\t') continue;
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (c == '=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return false;
        }
        ++count;
    }
    return count > 0 && count % 4 == 0 && padding <= 2;
}

bool isPictureFile(const std::vector<std::uint8_t>& bytes) {
    // Only the leading signature bytes are compared; the rest of the file is not checked.
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    auto startsWith = [&bytes](const auto& signature) {
        return bytes.size() >= std::size(signature) &&
               std::equal(std::begin(signature), std::end(signature), bytes.begin());
    };
    return startsWith(kPng) || startsWith(kJpeg);
}

// The picture of a PHOTO line: vCard 4 writes "PHOTO:data:image/png;base64,...", versions 2.1 and 3
// "PHOTO;ENCODING=b;TYPE=PNG:..." (or ENCODING=BASE64). Anything else (a URI to fetch, a damaged or
// oversized value) gives no picture rather than a wrong one.
std::vector<std::uint8_t> photoOf(std::string_view head, std::string_view value) {
    const std::string encoding = parameter(head, "ENCODING");
    // Without a base64 ENCODING parameter the value must be a data URI whose part before the comma
    // contains ";BASE64" in any letter case; a plain URI gives no picture.
    if (encoding != "B" && encoding != "BASE64") {
        if (upper(value.substr(0, 5)) != "DATA:") return {};
        const size_t comma = value.find(',');
        if (comma == std::string_view::npos ||
            upper(value.substr(0, comma)).find(";BASE64") == std::string::npos)
            return {};
        value.remove_prefix(comma + 1);
    }
    // Four characters give three bytes: a text much longer cannot fit under the limit (the slack is for
    // spaces), and is not decoded at all.
    constexpr size_t kMaximumText = (kMaximumPhotoBytes + 2) / 3 * 4 + 4096;
    if (value.size() > kMaximumText || !isStrictBase64(value)) return {};
    std::vector<std::uint8_t> bytes = platform::base64Decode(value);
    if (bytes.size() > kMaximumPhotoBytes || !isPictureFile(bytes)) return {};
    return bytes;
}

}  // namespace

std::optional<std::vector<VCardContact>> parseVCards(std::string_view text, std::string* error) {
    std::string ignored;
    // Reasons go into a local string when the caller passed no error pointer, so the code below
    // can always assign one.
    std::string& reason = error != nullptr ? *error : ignored;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!isValidUtf8(text)) {
        reason = "not UTF-8 text";
        return std::nullopt;
    }
    std::vector<std::string> lines;
    if (!unfold(text, &lines, &reason)) return std::nullopt;

    std::vector<VCardContact> contacts;
    std::optional<VCardContact> card;
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        // Lines of only spaces and tabs are skipped, but they still count in the logical line
        // numbers of later messages.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const std::string where = "logical line " + std::to_string(index + 1);
        const std::optional<std::string_view> found = propertyHead(line);
        if (!found) {
            fail(&reason, where + " has no value");
            return std::nullopt;
        }
        const std::string_view head = *found;
        std::string decoded;
        std::string_view value = std::string_view(line).substr(head.size() + 1);
        // The value is decoded first and the charset applied after, so =E9 under
        // CHARSET=ISO-8859-1 becomes C3 A9; under any other charset the decoded bytes must already
        // be UTF-8.
        if (isQuotedPrintable(head)) {
            decoded = decodeQuotedPrintable(value);
            const std::string charset = parameter(head, "CHARSET");
            if (charset == "ISO-8859-1" || charset == "LATIN1") decoded = latin1ToUtf8(decoded);
            if (!isValidUtf8(decoded)) {
                fail(&reason, where + ": the quoted-printable value is not UTF-8 text");
                return std::nullopt;
            }
            value = decoded;
        }
        std::string_view name = head.substr(0, head.find(';'));
        // A group prefix is dropped: "item1.EMAIL;TYPE=work" is read as EMAIL.
        if (size_t dot = name.rfind('.'); dot != std::string_view::npos)
            name.remove_prefix(dot + 1);  // group prefix
        const std::string property = upper(name);
        if (property.empty()) {
            fail(&reason, where + " has no property name");
            return std::nullopt;
        }

        if (property == "BEGIN" || property == "END") {
            const bool isCard = upper(trimmed(std::string(value))) == "VCARD";
            if (property == "BEGIN") {
                // Cards do not nest: a second BEGIN before END, or a BEGIN of anything but VCARD,
                // refuses the whole text.
                if (!isCard || card) {
                    fail(&reason, where + (card ? ": a card begins inside a card"
                                                : ": BEGIN of something else than a card"));
                    return std::nullopt;
                }
                card.emplace();
            } else {
                if (!isCard || !card) {
                    fail(&reason, where + ": END without a card");
                    return std::nullopt;
                }
                // Only a card closed by END reaches the result.
                contacts.push_back(std::move(*card));
                card.reset();
            }
            continue;
        }
        if (!card) {
            fail(&reason, where + ": property outside a card");
            return std::nullopt;
        }
        // Properties not handled below are ignored. FN, ORG, PHOTO, UID and KIND take their last
        // occurrence, while NICKNAME names accumulate across lines.
        if (property == "FN") {
            card->formattedName = trimmed(unescape(value));
        } else if (property == "N") {
            std::vector<std::string> parts = splitEscaped(value, ';');
            // Only the family and given components are kept: "Lovelace;Ada;;Lady;" gives family
            // "Lovelace" and given "Ada".
            card->familyName = trimmed(parts[0]);
            if (parts.size() > 1) card->givenName = trimmed(parts[1]);
        } else if (property == "NICKNAME") {
            for (const std::string& nickname : splitEscaped(value, ',')) {
                std::string nick = trimmed(nickname);
                if (!nick.empty()) card->nicknames.push_back(std::move(nick));
            }
        } else if (property == "ORG") {
            card->organization = trimmed(splitEscaped(value, ';')[0]);
        } else if (property == "PHOTO") {
            card->photo = photoOf(head, value);
        } else if (property == "UID") {
            card->uid = trimmed(unescape(value));
        } else if (property == "KIND") {
            const std::string kind = upper(trimmed(std::string(value)));
            // Any KIND other than GROUP or ORG, such as LOCATION, counts as an individual.
            card->kind = kind == "GROUP" ? VCardContact::Kind::Group
                         : kind == "ORG" ? VCardContact::Kind::Organization
                                         : VCardContact::Kind::Individual;
        }
    }
    if (card) {
        reason = "the last card has no END";
        return std::nullopt;
    }
    // A text with no card at all is refused too, so an empty .vcf file is logged and skipped.
    if (contacts.empty()) {
        reason = "no card";
        return std::nullopt;
    }
    return contacts;
}

std::vector<VCardContact> readVCardFolder(const std::filesystem::path& folder) {
    std::vector<VCardContact> contacts;
    std::error_code code;
    // A path that is not a directory, or cannot be checked, gives no contacts and no log line.
    if (!std::filesystem::is_directory(folder, code)) return contacts;
    std::vector<std::filesystem::path> files;
    // Listing stops at the first error; the files found before it are still read.
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        // The extension test ignores case, so "Ann.VCF" is read as well as "ann.vcf".
        std::string extension = upper(it->path().extension().string());
        if (extension == ".VCF" && it->is_regular_file(code)) files.push_back(it->path());
    }
    // Paths in one folder sort by file name, which fixes the order of the records built from them.
    std::sort(files.begin(), files.end());
    // An address book of thousands of cards with their photos stays far below this; a larger file is
    // something else, and is not read whole to find that out.
    constexpr std::size_t kLongestFile = std::size_t{64} << 20;
    for (const auto& file : files) {
        std::string reason;
        const auto bytes = platform::readRegularFile(file, kLongestFile, &reason);
        std::optional<std::vector<VCardContact>> cards;
        if (bytes) cards = parseVCards(*bytes, &reason);
        if (!cards) {
            platform::log(platform::LogLevel::Warning,
                          "Contacts: skipping " + file.filename().string() + ": " + reason);
            continue;
        }
        int index = 0;
        for (auto& card : *cards) {
            // A card without UID still needs an identifier of its own among the records.
            if (card.uid.empty()) card.uid = file.filename().string() + "#" + std::to_string(index);
            ++index;
            contacts.push_back(std::move(card));
        }
    }
    return contacts;
}

}  // namespace addressbook
