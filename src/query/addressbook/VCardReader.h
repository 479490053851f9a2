// Contacts as this system finds them: a folder of vCard files (".vcf", versions 2.1 to 4.0), each
// holding one or more cards. Only what the address book needs is read: the kind of record, its
// identifier, the formatted name, the structured name, nicknames, the organisation, and the picture
// the settings screen may take for the person (a PHOTO given inline in base64).
//
// Physical lines are unfolded (a line end followed by a space or tab continues the line), values are
// unescaped ("\\", "\,", "\;", "\n"), version 2.1's quoted-printable values are decoded (with their
// soft line breaks; UTF-8, or ISO-8859-1 when the line says so), and a file that is not well-formed
// vCard in UTF-8 is refused as a whole: a reader that guessed at a damaged card could put a wrong
// name in the user's queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace addressbook {

struct VCardContact {
    enum class Kind { Individual, Group, Organization };
    Kind kind = Kind::Individual;
    std::string uid;                     // "" when the card gives none
    std::string formattedName;           // FN
    std::string familyName;              // N, first component
    std::string givenName;               // N, second component
    std::vector<std::string> nicknames;  // NICKNAME, each of its comma-separated names
    std::string organization;            // ORG, first component
    // PHOTO given inline: the bytes of a PNG or JPEG file, at most kMaximumPhotoBytes; empty when the
    // card has none, refers to one elsewhere, or gives one that is not valid base64, not such a file
    // or too large (the card itself is kept).
    std::vector<std::uint8_t> photo;
};

inline constexpr std::size_t kMaximumPhotoBytes = 1024 * 1024;

// Every card of a file's text, or nullopt with the reason in *error when the text is malformed.
std::optional<std::vector<VCardContact>> parseVCards(std::string_view text, std::string* error = nullptr);

// Every card of the ".vcf" files of a folder, files in name order. A file that cannot be read or
// parsed is skipped with a warning in the log; a missing folder gives no contacts.
std::vector<VCardContact> readVCardFolder(const std::filesystem::path& folder);

}  // namespace addressbook
