/*
 * Builds and splits 8-bit paths into caller buffers and assembles the record of a text's analysis
 * files. Each writer checks the whole result, terminator included, against the capacity before
 * writing and dies when it does not fit. Extensions are found by scanning back from the end and
 * stopping at a separator, so a dot in a folder name never counts. The analysis record is one
 * malloc block holding the pointers and then the names. Each thread keeps the last freed record
 * for reuse.
 */
#include "engine/base/FileNames.h"

#include "engine/core/Error.h"
#include "engine/core/ThreadObjects.h"
#include "engine/files/AbstractFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Dies unless the text and its terminator fit; even an empty text writes the 0, so capacity must
// be at least 1.
void copy_out(std::string_view text, char* out, size_t capacity, const char* function_name) {
    if (out == nullptr || text.size() >= capacity) die_with_message("Path too long in %s\n", function_name);
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
}

// Position of the '.' that starts the extension, or npos.
size_t extension_start(std::string_view path) {
    // Example: "dir.d/file" meets '/' before any '.', so it has no extension; "a.b.txt" yields the
    // last dot, at index 3.
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '.') return i - 1;
        if (is_separator(c)) return std::string_view::npos;
    }
    return std::string_view::npos;
}

std::string_view without_extension(std::string_view path) {
    size_t dot = extension_start(path);
    return dot == std::string_view::npos ? path : path.substr(0, dot);
}

size_t last_separator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (is_separator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

}  // namespace

// Example: "doc.txt" or "doc" with ".snt" both give "doc.snt"; the caller supplies the dot.
std::string with_extension(std::string_view path, const char* extension) {
    return std::string(without_extension(path)) + extension;
}

void file_extension_of(const char* path, char* extension, size_t capacity) {
    std::string_view p(path);
    size_t dot = extension_start(p);
    // A leading dot (".profile") gives an empty extension; otherwise the dot is kept, so "a.txt"
    // gives ".txt".
    copy_out(dot == std::string_view::npos || dot == 0 ? std::string_view() : p.substr(dot), extension,
             capacity, "file_extension_of");
}

void remove_extension_in_place(char* path) {
    size_t dot = extension_start(path);
    if (dot != std::string_view::npos) path[dot] = 0;
}

void copy_without_extension(const char* path, char* out, size_t capacity) {
    copy_out(without_extension(path), out, capacity, "copy_without_extension");
}

void directory_of_path(const char* path, char* out, size_t capacity) {
    std::string_view p(path);
    size_t sep = last_separator(p);
    // The separator is kept: "a/b.txt" gives "a/", and a bare name gives "".
    copy_out(sep == std::string_view::npos ? std::string_view() : p.substr(0, sep + 1), out, capacity,
             "directory_of_path");
}

void file_name_of_path(const char* path, char* out, size_t capacity) {
    std::string_view p(path);
    size_t sep = last_separator(p);
    copy_out(sep == std::string_view::npos ? p : p.substr(sep + 1), out, capacity, "file_name_of_path");
}

void snt_directory_of(const char* text_path, char* out, size_t capacity) {
    // Written in place: every tool of a query names its text's folder.
    const std::string_view folder = without_extension(text_path);
    // Example: "corpus/t.snt" becomes "corpus/t_snt/"; the >= test keeps one byte for the
    // terminator.
    constexpr std::string_view kSuffix = "_snt/";
    if (out == nullptr || folder.size() + kSuffix.size() >= capacity)
        die_with_message("Path too long in %s\n", "snt_directory_of");
    if (!folder.empty()) std::memcpy(out, folder.data(), folder.size());
    std::memcpy(out + folder.size(), kSuffix.data(), kSuffix.size());
    out[folder.size() + kSuffix.size()] = 0;
}

void new_file(const char* directory, const char* name, char* out, size_t capacity) {
    if (directory == nullptr || name == nullptr) die_with_message("NULL error in new_file\n");
    if (directory[0] == 0) die_with_message("Empty path in new_file\n");
    if (name[0] == 0) die_with_message("Empty file name in new_file\n");
    // Written in place: a query's tools name two dozen files each run.
    std::string_view folder(directory);
    // folder is not empty here, so back() is valid; a directory of "/" shrinks to "" and the
    // result is "/name".
    if (is_separator(folder.back())) folder.remove_suffix(1);
    const std::string_view file(name);
    if (out == nullptr || folder.size() + 1 + file.size() >= capacity)
        die_with_message("Path too long in %s\n", "new_file");
    if (!folder.empty()) std::memcpy(out, folder.data(), folder.size());
    out[folder.size()] = '/';
    std::memcpy(out + folder.size() + 1, file.data(), file.size());
    out[folder.size() + 1 + file.size()] = 0;
}

int file_exists(const char* name) {
    // Exists means the file opens for reading through the observed file layer; it is closed at
    // once.
    AbstractFile* file = af_fopen_observed(name, "rb");
    if (file == nullptr) return 0;
    af_fclose_observed(file);
    return 1;
}

namespace {

// The last freed record of the thread, for its next tool: every tool of a query names the files
// again, and a block of this size costs the allocator more than the naming itself.
struct SpareSntFiles {
    snt_files* files = nullptr;
    ~SpareSntFiles() { std::free(files); }
};
SpareSntFiles& spare_snt_files() {
    return thread_object<SpareSntFiles>();
}

}  // namespace

snt_files* new_snt_files_from_path(const char* directory) {
    // The spare always leaves the slot: it is either returned here or freed below.
    auto* files = std::exchange(spare_snt_files().files, nullptr);
    // The spare names the files of the same folder already (the next tool of the same query).
    if (files != nullptr && directory != nullptr && std::strcmp(files->path, directory) == 0) return files;
    std::free(files);
    // A null directory gets an empty path here, but new_file below still receives null and dies,
    // which the catch turns into a freed block and a rethrow.
    const std::string_view folder(directory != nullptr ? directory : "");
    struct Slot {
        const char* snt_files::*field;
        std::string_view name;
    };
    static constexpr Slot kSlots[] = {{&snt_files::dlf, "dlf"},
                                      {&snt_files::dlf_n, "dlf.n"},
                                      {&snt_files::dlc, "dlc"},
                                      {&snt_files::dlc_n, "dlc.n"},
                                      {&snt_files::err, "err"},
                                      {&snt_files::err_n, "err.n"},
                                      {&snt_files::tags_err, "tags_err"},
                                      {&snt_files::tags_err_n, "tags_err.n"},
                                      {&snt_files::tags_ind, "tags.ind"},
                                      {&snt_files::stats_n, "stats.n"},
                                      {&snt_files::stat_dic_n, "stat_dic.n"},
                                      {&snt_files::text_cod, "text.cod"},
                                      {&snt_files::text_fst2, "text.fst2"},
                                      {&snt_files::tokens_txt, "tokens.txt"},
                                      {&snt_files::tok_by_alph_txt, "tok_by_alph.txt"},
                                      {&snt_files::tok_by_freq_txt, "tok_by_freq.txt"},
                                      {&snt_files::enter_pos, "enter.pos"},
                                      {&snt_files::concord_ind, "concord.ind"},
                                      {&snt_files::concord_txt, "concord.txt"},
                                      {&snt_files::concord_html, "concord.html"},
                                      {&snt_files::morpho_dic, "morpho.dic"},
                                      {&snt_files::morpho_bin, "morpho.bin"},
                                      {&snt_files::morpho_inf, "morpho.inf"}};
    // Each name's room: the folder, '/', the name and its end (one byte more than new_file writes
    // where the folder ends with a separator), never beyond SNT_PATH_SIZE, past which the naming
    // fails as before.
    const auto room = [&](std::string_view name) {
        // Example: folder "t_snt/" (6) and "dlf" (3) give 11; new_file drops the '/', then writes
        // "t_snt/dlf" and its terminator, 10 bytes.
        return std::min(SNT_PATH_SIZE, folder.size() + name.size() + 2);
    };
    // The folder copy needs its length plus the terminator, capped the same way, so an overlong
    // folder fails in copy_out.
    size_t names = std::min(SNT_PATH_SIZE, folder.size() + 1);
    for (const Slot& slot : kSlots) names += room(slot.name);
    files = static_cast<snt_files*>(std::malloc(sizeof(snt_files) + names));
    if (files == nullptr) die_out_of_memory("new_snt_files_from_path");
    // The names start right after the record, in the same block, so one free releases everything.
    char* at = reinterpret_cast<char*>(files + 1);
    try {
        copy_out(folder, at, std::min(SNT_PATH_SIZE, folder.size() + 1), "new_snt_files_from_path");
        files->path = at;
        // The uncapped step is exact, because copy_out has already died for any folder that did
        // not fit.
        at += folder.size() + 1;
        for (const Slot& slot : kSlots) {
            new_file(directory, slot.name.data(), at, room(slot.name));
            files->*slot.field = at;
            // at moves by the room reserved, not the bytes written, to match the sum above.
            at += room(slot.name);
        }
    } catch (...) {
        std::free(files);
        throw;
    }
    return files;
}

snt_files* new_snt_files_for_text(const char* text_path) {
    char folder[SNT_PATH_SIZE];
    // The buffer holds SNT_PATH_SIZE bytes, so an overlong folder dies before anything is
    // allocated.
    snt_directory_of(text_path, folder, sizeof folder);
    return new_snt_files_from_path(folder);
}

void free_snt_files(snt_files* files) {
#if defined(__SANITIZE_ADDRESS__)
    std::free(files);  // a use after free stays visible to the sanitizer
#else
    // One spare per thread: a record freed while another is waiting is released at once.
    if (SpareSntFiles& spare = spare_snt_files(); files != nullptr && spare.files == nullptr)
        spare.files = files;
    else
        std::free(files);
#endif
}

}  // namespace engine
