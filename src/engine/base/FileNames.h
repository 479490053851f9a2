// File-name operations of the engine's tools (8-bit paths; '/' and '\' both separate folders) and
// the analysis folder of a text: N.snt keeps its analysis files in N_snt/ beside it. Outputs go to
// caller buffers with their capacity; a result that does not fit is a fatal error.
#pragma once

#include "engine/core/Owned.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// From the end, the search stops at the first '.', '/' or '\'; an extension is kept only when it
// stopped on a '.' that is not the path's first character.
void file_extension_of(const char* path, char* extension, size_t capacity);
void remove_extension_in_place(char* path);
// The path with its extension replaced by `extension` (added when it has none).
std::string with_extension(std::string_view path, const char* extension);
void copy_without_extension(const char* path, char* out, size_t capacity);
void directory_of_path(const char* path, char* out, size_t capacity);
void file_name_of_path(const char* path, char* out, size_t capacity);
void snt_directory_of(const char* text_path, char* out, size_t capacity);
// directory (one trailing separator dropped) + "/" + name.
void new_file(const char* directory, const char* name, char* out, size_t capacity);
int file_exists(const char* name);

constexpr size_t SNT_PATH_SIZE = 1024;

// The analysis files of a text, each a path of at most SNT_PATH_SIZE - 1 bytes. The names lie in the
// record's own block, just after it, each as long as it is: room for the longest path in each spread
// two dozen short names over six pages.
struct snt_files {
    const char* path;  // the analysis folder, as given
    const char* dlf;
    const char* dlf_n;
    const char* dlc;
    const char* dlc_n;
    const char* err;
    const char* err_n;
    const char* tags_err;
    const char* tags_err_n;
    const char* tags_ind;
    const char* stats_n;
    const char* stat_dic_n;
    const char* text_cod;
    const char* text_fst2;
    const char* tokens_txt;
    const char* tok_by_alph_txt;
    const char* tok_by_freq_txt;
    const char* enter_pos;
    const char* concord_ind;
    const char* concord_txt;
    const char* concord_html;
    const char* morpho_dic;
    const char* morpho_bin;
    const char* morpho_inf;
};

snt_files* new_snt_files_from_path(const char* directory);
snt_files* new_snt_files_for_text(const char* text_path);
void free_snt_files(snt_files* files);
using SntFilesPtr = Owned<snt_files, free_snt_files>;

}  // namespace engine
