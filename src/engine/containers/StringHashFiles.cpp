// The string hash's text files: dumping the values, and loading key lists and key-value lists.
#include <memory>
#include <vector>

#include "engine/containers/StringHash.h"
#include "engine/core/Owned.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"

namespace engine {

void dump_values(UnicodeFile* file, const string_hash* hash) {
    if (hash == nullptr) die_with_message("NULL error in dump_values\n");
    // A capacity of -1 marks a hash that keeps no values, so there is nothing to write.
    if (hash->capacity == -1) die_with_message("No values to dump in dump_values\n");
    for (int i = 0; i < hash->size; i++) u_fprintf(file, "%S\n", hash->value[i]);
}

string_hash* load_key_list_file(const char* path, int accepted_encodings) {
    UFilePtr file(u_fopen_default(accepted_encodings, path, U_READ));
    // An unopenable file answers null rather than an empty hash.
    if (!file) return nullptr;
    // The hash is keys-only (capacity -1), and a repeated line keeps its first number.
    StringHashPtr hash(new_string_hash(-1, 0));
    UstringPtr line(new_Ustring_empty());
    while (u_fgets_nolimit(line.get(), file.get()) != -1) {
        if (line->len == 0) {
            print_error("Empty line in %s\n", path);
            continue;
        }
        get_value_index_of(line->str, hash.get());
    }
    // Ownership passes to the caller only here. If a fatal error is thrown earlier, the owners
    // free the hash, the line and the file.
    return hash.release();
}

string_hash* load_key_value_list_file(const char* path, int accepted_encodings, unichar separator) {
    UFilePtr file(u_fopen_default(accepted_encodings, path, U_READ));
    if (!file) return nullptr;
    // Such files hold a few lines: the values' table starts small and doubles as the lines come.
    StringHashPtr hash(new_string_hash_sized(64));
    UstringPtr line(new_Ustring_empty());
    // The key stops at the separator. The value has no stop characters and runs to the end of the
    // line, so further separators stay in it.
    const unichar stop[] = {separator, 0};
    const unichar none[] = {0};
    std::vector<unichar> key, value;  // kept from line to line
    while (u_fgets_nolimit(line.get(), file.get()) != -1) {
        if (line->len == 0) {
            print_error("Empty line\n");
            continue;
        }
        // Both buffers grow to the line length plus a terminator and never shrink.
        if (key.size() < static_cast<size_t>(line->len) + 1) {
            key.resize(static_cast<size_t>(line->len) + 1);
            value.resize(static_cast<size_t>(line->len) + 1);
        }
        int pos = 0;
        // A result of 2 is the backslash-at-end case reported below. `pos` is left at the
        // character the key stopped on.
        if (parse_string_stop(line->str, &pos, key.data(), static_cast<int>(key.size()), stop, none, none) ==
            2) {
            print_error("Backslash at end of line:<%S>\n\n", line->str);
            continue;
        }
        if (key[0] == 0) {
            print_error("Line with empty key:\n<%S>\n", line->str);
            continue;
        }
        // A line without the separator takes an empty value.
        value[0] = 0;
        // The separator is skipped before the value is parsed.
        if (line->str[pos] == separator) {
            pos++;
            if (parse_string_stop(line->str, &pos, value.data(), static_cast<int>(value.size()), none, none,
                                  none) == 2) {
                print_error("Backslash at end of line:\n<%S>\n", line->str);
                continue;
            }
        }
        // A key seen again keeps its first number and its first value.
        get_value_index(key.data(), 0, hash->root, hash.get(), SH_INSERT_IF_NEEDED, value.data());
    }
    return hash.release();
}

}  // namespace engine
