// In-memory dictionaries: compressed dictionaries (.bin image and code table) registered under a
// name that begins with "**" or "#", so that every tool given that name as a dictionary file gets
// the registered one through the dictionary loader space. The query subsystem loads them from memory
// files (memfiles/MemFile.h) once per language.
//
// Entries are shared: a tool that loaded a dictionary keeps it (image and codes) until it releases
// it, so unloading or replacing an entry while a tool uses it is safe.
//
// Code tables come from a ".inp" image ("INPF", packed UTF-16 strings) or from a text ".inf" image.
// The ".inp" header (little-endian, 32 bytes): "INPF"; a mark 0x0169 (strings little-endian) or
// 0x6901 (byte-swapped); 2 unused bytes; number of lines; number of strings; version 2; offset of
// the end-of-line bitmap (one bit per string, least significant first, set on the last string of a
// line); offset of the string data (NUL-terminated UTF-16 strings in line order); offset of its end.
// The build's images go on after the bitmap, at the next multiple of 4, with an index of the strings:
// "INPX", the number of strings (32 bits), then each string's start in units from the start of the
// string data (32 bits each); then with a line index: "INPL", the number of lines (32 bits), then each
// line's first string and last the number of strings (32 bits each). Other readers stop at the bitmap.
#pragma once

#include "engine/formats/InflectionCode.h"

#include <cstddef>
#include <cstdint>

namespace engine {

// The table, or none when the image is not such a file (or is damaged). `in_place`: the image outlives
// the table, whose strings then lie in it where its byte order allows; with a line index too the
// table is made without reading a string, each line being checked as it is read (a damaged line is
// then fatal where it is read, as an out-of-range line number is).
inf_codes* parse_inp(const void* image, size_t size, bool in_place = false);
inf_codes* parse_inf_text(const void* image, size_t size);

// The key a name is registered under: a ".bin2" name unchanged, any other with ".bin" as extension.
std::string virtual_dictionary_key(const char* name);
int is_virtual_dictionary_name(const char* name);

// From the memory file `source` (its key's .bin) and the ".inp" or ".inf" memory file beside it.
// With `permanent`, the image is the memory file's own bytes, kept alive by the entry.
bool load_virtual_dictionary(const char* source, const char* registry_name, bool permanent);
// Registers an image (copied unless permanent, in which case the caller keeps it alive) and takes
// ownership of `codes` (freed when the call fails).
bool register_virtual_dictionary(const char* registry_name, const void* image, size_t size, inf_codes* codes,
                                 bool permanent, uintptr_t user_value);
bool unload_virtual_dictionary(const char* name);

// The loader space serving registered dictionaries to the tools; engine start-up registers it, and
// the memory-file hooks that load a "#" dictionary or grammar on close and unload it on deletion.
void register_dictionary_space();
void unregister_dictionary_space();

}  // namespace engine
