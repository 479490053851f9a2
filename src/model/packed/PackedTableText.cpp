/*
 * Turns a tab-separated text table into a packed table image, and writes such an image to a file
 * either as is or as the one member of a zip archive. The parser takes "#fields" and "#keys"
 * directives before any row and fixes the field map when the first row appears. It then converts
 * each field by its declared kind, adds the row to a QVMutablePackedArray, and finally asks for a
 * sorted or hashed image. The first bad line stops parsing, with its number in the error. The
 * writer goes through an atomic file writer and commits only after the archive is closed and the
 * temporary file is confirmed to be the one written.
 */
#include "model/packed/PackedTableText.h"

#include "model/packed/QVPackedArray.h"
#include "platform/Files.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

// Keeps empty parts: "a\t\tb" gives three parts with an empty middle one, and an empty line gives
// one empty part.
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(separator, start);
        parts.push_back(
            line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Splits on runs of spaces and tabs and drops empty words, so "#keys  2" gives "#keys" and "2".
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) result.push_back(text.substr(start, i - start));
    }
    return result;
}

std::optional<uint32_t> kindNamed(std::string_view name) {
    if (name == "string") return PACKED_FIELD_STRING;
    if (name == "uint32") return PACKED_FIELD_UINT32;
    if (name == "uint16") return PACKED_FIELD_UINT16;
    if (name == "uint8") return PACKED_FIELD_UINT8;
    return std::nullopt;
}

// Accepts only unsigned decimal digits filling the whole text, with no sign or spaces. A value
// above max, or one overflowing uint64_t, gives none: "300" with max 255 gives none.
std::optional<uint32_t> decimal(std::string_view text, uint64_t max) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string lineError(size_t line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

}  // namespace

std::optional<std::vector<uint8_t>> packedTableImageFromText(std::string_view text, bool sorted,
                                                             std::string& error) {
    std::vector<uint32_t> kinds;
    // Without a #keys directive only the first field is the key.
    uint32_t keyCount = 1;
    bool rowsStarted = false;
    QVMutablePackedArray table;
    size_t lineNumber = 0;
    for (std::string_view line : split(text, '\n')) {
        ++lineNumber;
        // Drops a trailing CR so that CRLF text parses like LF text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.front() == '#') {
            // A line starting with '#' always yields at least one word, so parts[0] exists. A word
            // such as "#fieldsX" is treated as a comment.
            auto parts = words(line);
            bool isFields = parts[0] == "#fields", isKeys = parts[0] == "#keys";
            if (!isFields && !isKeys) continue;  // a comment
            if (rowsStarted) {
                error = lineError(lineNumber, "directive after the first row");
                return std::nullopt;
            }
            // A repeated #fields replaces the earlier list. #keys may come before or after it,
            // since the two are checked against each other only at the first row.
            if (isFields) {
                kinds.clear();
                for (size_t i = 1; i < parts.size(); ++i) {
                    auto kind = kindNamed(parts[i]);
                    if (!kind) {
                        error = lineError(lineNumber, "unknown field kind \"" + std::string(parts[i]) + "\"");
                        return std::nullopt;
                    }
                    kinds.push_back(*kind);
                }
            } else {
                auto count = parts.size() == 2 ? decimal(parts[1], UINT32_MAX) : std::nullopt;
                if (!count || *count == 0) {
                    error = lineError(lineNumber, "#keys needs a positive count");
                    return std::nullopt;
                }
                keyCount = *count;
            }
            continue;
        }
        // The field map is set once, at the first row, because setFieldMap leaves a table that
        // already has rows unchanged.
        if (!rowsStarted) {
            if (kinds.empty() || keyCount > kinds.size()) {
                error = lineError(lineNumber, kinds.empty() ? "row before a #fields directive"
                                                            : "#keys exceeds the number of fields");
                return std::nullopt;
            }
            table.setFieldMap(kinds.data(), keyCount, static_cast<uint32_t>(kinds.size()));
            rowsStarted = true;
        }
        // Fields are split on tabs only, so a string field may hold spaces. A trailing tab adds an
        // empty field and trips the count check.
        auto fields = split(line, '\t');
        if (fields.size() != kinds.size()) {
            error = lineError(lineNumber, "expected " + std::to_string(kinds.size()) + " fields, found " +
                                              std::to_string(fields.size()));
            return std::nullopt;
        }
        // These buffers are sized once and never resized, so the pointers into them stay valid
        // through the addItem call below.
        std::vector<std::string> strings(fields.size());
        std::vector<uint32_t> numbers(fields.size());
        std::vector<uint16_t> shorts(fields.size());
        std::vector<uint8_t> bytes(fields.size());
        std::vector<const void*> pointers(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            if (kinds[i] == PACKED_FIELD_STRING) {
                // A NUL would end the string early in the NUL-terminated form passed to the table.
                if (fields[i].find('\0') != std::string_view::npos) {
                    error = lineError(lineNumber, "NUL byte in field " + std::to_string(i + 1));
                    return std::nullopt;
                }
                strings[i] = std::string(fields[i]);
                pointers[i] = strings[i].c_str();
                continue;
            }
            uint64_t max = kinds[i] == PACKED_FIELD_UINT32   ? UINT32_MAX
                           : kinds[i] == PACKED_FIELD_UINT16 ? UINT16_MAX
                                                             : UINT8_MAX;
            auto value = decimal(fields[i], max);
            if (!value) {
                error =
                    lineError(lineNumber, "field " + std::to_string(i + 1) + " is not a number from 0 to " +
                                              std::to_string(max) + ": \"" + std::string(fields[i]) + "\"");
                return std::nullopt;
            }
            // Each value is stored in every width and already lies within its kind's range, so the
            // casts lose nothing. The pointer then picks the width: for uint16, "65535" is
            // accepted and "65536" was rejected above.
            numbers[i] = *value;
            shorts[i] = static_cast<uint16_t>(*value);
            bytes[i] = static_cast<uint8_t>(*value);
            pointers[i] = kinds[i] == PACKED_FIELD_UINT32   ? static_cast<const void*>(&numbers[i])
                          : kinds[i] == PACKED_FIELD_UINT16 ? static_cast<const void*>(&shorts[i])
                                                            : static_cast<const void*>(&bytes[i]);
        }
        if (!table.addItem(pointers.data())) {
            error = lineError(lineNumber, "out of memory");
            return std::nullopt;
        }
    }
    if (kinds.empty()) {
        error = "no #fields directive";
        return std::nullopt;
    }
    // Text with #fields but no rows still gets its field map, so an empty sorted image can be
    // written; a hashed image of it fails, as the message below says.
    if (!rowsStarted) table.setFieldMap(kinds.data(), keyCount, static_cast<uint32_t>(kinds.size()));
    auto image = sorted ? table.sortedData() : table.data();
    if (!image) error = sorted ? "the table could not be written" : "a hashed table needs at least one row";
    return image;
}

bool writePackedTableFile(const std::string& path, std::span<const uint8_t> bytes, bool zipped,
                          const std::string& memberName, std::string& error) {
    // Bundle files, read by whoever runs the programs.
    const auto out = platform::AtomicFileWriter::create(path, &error, 0644);
    if (!out) return false;
    if (!zipped)
        return out->write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                          &error) &&
               out->commit(&error);
    // The archive library writes through the descriptor of the temporary file made, never by its name:
    // whoever can write the folder could have put another file there (a FIFO would hold the writer).
    zlib_filefunc_def functions{};
    // Only the open function is replaced, so the default stdio write, seek and close work on the
    // stream it returns.
    fill_fopen_filefunc(&functions);
    int made = out->descriptor();
    functions.opaque = &made;
    functions.zopen_file = [](voidpf opaque, const char*, int) -> voidpf {
        // Duplicating lets zipClose close only the duplicate, leaving `made` open for the fstat
        // check and the commit.
        const int fd = dup(*static_cast<const int*>(opaque));
        FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
        // When fdopen fails, the duplicate is closed here since no stream will own it.
        if (stream == nullptr && fd >= 0) close(fd);
        return stream;
    };
    // The name is handed to the open function, which ignores it and uses the descriptor.
    zipFile zip = zipOpen2(out->temporaryPath().c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    bool ok = zip != nullptr;
    if (ok) {
        zip_fileinfo info{};
        ok = zipOpenNewFileInZip(zip, memberName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_BEST_COMPRESSION) == ZIP_OK &&
             zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        // zipClose runs even after a failed member step so the handle is released. ok stays false
        // if any step failed.
        ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    }
    if (!ok) {
        error = "cannot write " + path;
        return false;
    }
    // What is put in place is the file written: not whatever another put at its name meanwhile.
    struct stat written {
    }, named{};
    // lstat does not follow links, so a link or any other file put at the temporary name shows a
    // different device or inode from the descriptor written.
    if (fstat(made, &written) != 0 || lstat(out->temporaryPath().c_str(), &named) != 0 ||
        written.st_dev != named.st_dev || written.st_ino != named.st_ino) {
        error = "cannot write " + path + ": its temporary file was replaced";
        return false;
    }
    return out->commit(&error);
}
