#include "engine/dico/VirtualDictionary.h"
#include "engine/core/Error.h"
#include "engine/core/ThreadObjects.h"

#include "engine/core/LittleEndian.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/Registries.h"
#include "engine/memfiles/MemFile.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

// The first NUL unit of text[from, units), or units when there is none. Code tables hold hundreds of
// thousands of units, so the scan looks at eight at a time where the processor can.
size_t find_nul_unit(const unichar* text, size_t from, size_t units) {
    size_t i = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= units; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)));
        if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask)) / 2;
    }
#endif
    while (i < units && text[i] != 0) i++;
    return i;
}

// A table of `lines` empty lists.
InfCodesPtr new_codes(size_t lines) {
    auto* codes = static_cast<inf_codes*>(std::calloc(1, sizeof(inf_codes)));
    if (codes == nullptr) return nullptr;
    codes->codes = static_cast<list_ustring**>(std::calloc(lines + 1, sizeof(list_ustring*)));
    if (codes->codes == nullptr) {
        std::free(codes);
        return nullptr;
    }
    codes->N = static_cast<int>(lines);
    return InfCodesPtr(codes);
}

struct DictionaryRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<VirtualDictionary>, std::less<>> entries;
    // Changed (with the mutex held) by every registration and unloading.
    std::atomic<uint64_t> generation{0};
};

// The entries a thread found lately, while no entry has been registered or unloaded since: a query's
// tools ask for the same few dictionaries by name again and again. Not owned: an entry lives as long
// as the registry or a tool keeps it.
struct FoundEntries {
    uint64_t generation = 0;
    std::vector<std::pair<std::string, std::weak_ptr<VirtualDictionary>>> entries;
};
constexpr size_t kFoundEntries = 8;

FoundEntries& found_entries() {
    return thread_object<FoundEntries>();
}

DictionaryRegistry& dictionaries() {
    static DictionaryRegistry instance;
    return instance;
}

bool has_suffix(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string with_extension(const std::string& name, const char* extension) {
    size_t separator = name.find_last_of("/\\");
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        return name.substr(0, dot) + extension;
    return name + extension;
}

// ---- the loader space ------------------------------------------------------------------------

// Each load hands out a share of the entry; the release drops it.
void release_share(void*, LoadRelease* release, void*) {
    delete static_cast<std::shared_ptr<VirtualDictionary>*>(release->private_word);
    release->private_word = nullptr;
}

void hand_out(const std::shared_ptr<VirtualDictionary>& entry, LoadRelease* release) {
    if (release == nullptr) return;  // nobody will release it: the registry keeps ownership alone
    release->free_callback = release_share;
    release->private_word = new std::shared_ptr<VirtualDictionary>(entry);
    release->must_free = 1;
}

// Only registered names are claimed, so other spaces (and plain files) still serve the rest.
int space_is_mine(const char* name, void*) {
    return is_virtual_dictionary_name(name) && find_virtual_dictionary(name) != nullptr ? 1 : 0;
}

inf_codes* space_load_inf(const char* name, LoadRelease* release, void*) {
    auto entry = find_virtual_dictionary(name);
    if (entry == nullptr || entry->codes == nullptr) return nullptr;
    hand_out(entry, release);
    return entry->codes;
}

const void* space_load_bin(const char* name, LoadRelease* release, void*) {
    auto entry = find_virtual_dictionary(name);
    if (entry == nullptr) return nullptr;
    hand_out(entry, release);
    return entry->image;
}

void space_release(void* object, LoadRelease* release, void* user) {
    release_share(object, release, user);
}

const DictionaryLoaderSpace dictionary_space = {space_is_mine, nullptr,        nullptr,      space_load_inf,
                                                space_release, space_load_bin, space_release};

}  // namespace

VirtualDictionary::~VirtualDictionary() {
    free_inf_codes(codes);
    std::free(owned_image);
}

std::shared_ptr<const BinRootIndex> VirtualDictionary::root_index(
    const std::shared_ptr<const Alphabet>& alphabet) {
    std::lock_guard<std::mutex> lock(root_mutex_);
    const bool same = alphabet == nullptr ? root_without_alphabet_
                                          : !root_without_alphabet_ && root_alphabet_.lock() == alphabet;
    if (root_index_ == nullptr || !same) {
        root_index_ = std::make_shared<const BinRootIndex>(BinImage(image, size), alphabet.get());
        root_alphabet_ = alphabet;
        root_without_alphabet_ = alphabet == nullptr;
    }
    return root_index_;
}

namespace {

// The store's key: the INF line's two halves then the spelling, built in the thread's own room.
const std::u16string& expanded_lines_key(uint32_t inf_line, std::u16string_view spelling) {
    struct Key {
        std::u16string text;
    };
    std::u16string& key = thread_object<Key>().text;
    key.assign({static_cast<char16_t>(inf_line >> 16), static_cast<char16_t>(inf_line & 0xFFFF)});
    key.append(spelling);
    return key;
}

}  // namespace

std::shared_ptr<const ExpandedLines> VirtualDictionary::expanded_lines(uint32_t inf_line,
                                                                       std::u16string_view spelling) {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    auto it = lines_.find(LinesKey{inf_line, spelling});
    return it == lines_.end() ? nullptr : it->second;
}

void VirtualDictionary::remember_expanded_lines(uint32_t inf_line, std::u16string_view spelling,
                                                std::shared_ptr<const ExpandedLines> lines) {
    const std::u16string& key = expanded_lines_key(inf_line, spelling);
    std::lock_guard<std::mutex> lock(lines_mutex_);
    const size_t entries = lines->entries.size();
    if (entries > kMaxRememberedEntries) return;  // lent to the run that made them, not kept
    if (lines_.size() >= kMaxExpandedLines || remembered_entries_ + entries > kMaxRememberedEntries)
        forget_expanded_lines();
    remembered_entries_ += entries;
    lines_.insert_or_assign(key, std::move(lines));
}

void VirtualDictionary::forget_expanded_lines() {
    lines_.clear();
    remembered_entries_ = 0;
}

namespace {

// The optional index of an ".inp" image (after its bitmap, 4-aligned): "INPX", the number of strings,
// then where each string begins, in units from the start of the string data. With it the strings are
// not scanned for their ends; none (null) when absent or not of the image.
const uint8_t* inp_string_index(const uint8_t* p, size_t size, uint32_t bitmap, uint32_t strings) {
    const uint64_t at = (uint64_t{bitmap} + (uint64_t{strings} + 7) / 8 + 3) / 4 * 4;
    if (at + 8 + 4 * uint64_t{strings} > size || std::memcmp(p + at, "INPX", 4) != 0 ||
        read_le32(p + at + 4) != strings)
        return nullptr;
    return p + at + 8;
}

// The optional line index that follows the string index: "INPL", the number of lines, then the first
// string of each line and the number of strings (32-bit little-endian numbers). With both indexes a
// table that stays where it is is read line by line when asked; none (null) when absent or not of the
// image.
const uint8_t* inp_line_index(const uint8_t* p, size_t size, const uint8_t* string_index, uint32_t lines,
                              uint32_t strings) {
    if (string_index == nullptr) return nullptr;
    const uint64_t at = static_cast<uint64_t>(string_index - p) + 4 * uint64_t{strings};
    if (at + 8 + 4 * (uint64_t{lines} + 1) > size || std::memcmp(p + at, "INPL", 4) != 0 ||
        read_le32(p + at + 4) != lines || read_le32(p + at + 8 + 4 * uint64_t{lines}) != strings)
        return nullptr;
    return p + at + 8;
}

}  // namespace

inf_codes* parse_inp(const void* image, size_t size, bool in_place) {
    const auto* p = static_cast<const uint8_t*>(image);
    if (p == nullptr || size < 32 || std::memcmp(p, "INPF", 4) != 0) return nullptr;
    unsigned mark = p[4] | (p[5] << 8);
    if ((mark != 0x0169 && mark != 0x6901) || read_le32(p + 16) != 2) return nullptr;
    uint32_t lines = read_le32(p + 8);
    uint32_t strings = read_le32(p + 12);
    uint32_t bitmap = read_le32(p + 20);
    uint32_t data = read_le32(p + 24);
    uint32_t end = read_le32(p + 28);
    bool swapped = mark == 0x6901;
    // A damaged header is refused rather than read out of range.
    if (data > end || end > size || bitmap > size || (size - bitmap) * 8 < strings || (end - data) % 2 != 0 ||
        lines > strings + 1 || lines > size)
        return nullptr;
    // Every string takes at least its NUL unit: more strings than that is a damaged header.
    if (strings > (end - data) / 2) return nullptr;
    const size_t units = (end - data) / 2;
    // Strings of the machine's order in an image that stays are used where they lie.
    const bool here = in_place && !swapped && std::endian::native == std::endian::little &&
                      reinterpret_cast<uintptr_t>(p + data) % alignof(unichar) == 0;
    const uint8_t* index = inp_string_index(p, size, bitmap, strings);
    if (here) {
        // With a line index nothing is read now: each line is checked when it is read.
        if (const uint8_t* line_firsts = inp_line_index(p, size, index, lines, strings)) {
            const size_t place_at = (sizeof(inf_codes) + alignof(InfCodesInPlace) - 1) /
                                    alignof(InfCodesInPlace) * alignof(InfCodesInPlace);
            void* block = std::calloc(place_at + sizeof(InfCodesInPlace), 1);
            if (block == nullptr) return nullptr;
            auto* codes = static_cast<inf_codes*>(block);
            auto* place = reinterpret_cast<InfCodesInPlace*>(static_cast<uint8_t*>(block) + place_at);
            *place = InfCodesInPlace{reinterpret_cast<const unichar*>(p + data), units, index, strings,
                                     line_firsts};
            codes->N = static_cast<int>(lines);
            codes->block = block;
            codes->in_place = place;
            return codes;
        }
    }
    // One block: the table, then one list cell per string, then (unless in place) the strings
    // themselves, copied at once (start-up reads tens of thousands of them).
    const size_t table_at =
        (sizeof(inf_codes) + alignof(list_ustring*) - 1) / alignof(list_ustring*) * alignof(list_ustring*);
    const size_t cells_at = table_at + (size_t{lines} + 1) * sizeof(list_ustring*);
    const size_t units_at = cells_at + size_t{strings} * sizeof(list_ustring);
    void* block = std::calloc(units_at + (here ? 0 : units * sizeof(unichar)), 1);
    if (block == nullptr) return nullptr;
    auto* bytes = static_cast<uint8_t*>(block);
    InfCodesPtr codes(reinterpret_cast<inf_codes*>(bytes));
    codes->N = static_cast<int>(lines);
    codes->codes = reinterpret_cast<list_ustring**>(bytes + table_at);
    codes->block = block;
    auto* cells = reinterpret_cast<list_ustring*>(bytes + cells_at);
    unichar* text;
    if (here) {
        text = const_cast<unichar*>(reinterpret_cast<const unichar*>(p + data));
    } else {
        text = reinterpret_cast<unichar*>(bytes + units_at);
        if (!swapped && std::endian::native == std::endian::little) {
            std::memcpy(text, p + data, units * sizeof(unichar));
        } else if (swapped) {
            for (size_t k = 0; k < units; k++)
                text[k] = static_cast<unichar>((p[data + 2 * k] << 8) | p[data + 2 * k + 1]);
        } else {
            for (size_t k = 0; k < units; k++)
                text[k] = static_cast<unichar>(p[data + 2 * k] | (p[data + 2 * k + 1] << 8));
        }
    }
    // Where each string starts: from the index, each start checked to follow the previous string's
    // NUL, or found by scanning for the NULs.
    size_t position = 0;
    uint32_t line = 0;
    list_ustring* tail = nullptr;  // the last cell of the current line
    for (uint32_t s = 0; s < strings; s++) {
        const size_t start = position;
        if (index != nullptr) {
            if (read_le32(index + 4 * size_t{s}) != start) return nullptr;
            const size_t next = s + 1 < strings ? read_le32(index + 4 * size_t{s + 1}) : units;
            if (next <= start || next > units || text[next - 1] != 0) return nullptr;
            position = next;
        } else {
            position = find_nul_unit(text, position, units);
            if (position >= units) return nullptr;
            position++;
        }
        if (line >= lines) return nullptr;
        // Kept in list order, like the text reader gives a line's codes.
        list_ustring* cell = &cells[s];
        cell->string = &text[start];
        if (tail == nullptr)
            codes->codes[line] = cell;
        else
            tail->next = cell;
        tail = cell;
        if (p[bitmap + s / 8] & (1u << (s % 8))) {
            line++;
            tail = nullptr;
        }
    }
    return codes.release();
}

inf_codes* parse_inf_text(const void* image, size_t size) {
    const auto* p = static_cast<const uint8_t*>(image);
    if (p == nullptr || size < 2) return nullptr;
    enum { LE, BE, U8 } form;
    size_t position;
    if (p[0] == 0xFF && p[1] == 0xFE)
        form = LE, position = 2;
    else if (p[0] == 0xFE && p[1] == 0xFF)
        form = BE, position = 2;
    else if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        form = U8, position = 3;
    else
        return nullptr;
    // One UTF-16 unit, or -1 at the end of the data (or a NUL); a character past U+FFFF gives its
    // two surrogates, as the file reader does.
    int low_surrogate = -1;
    auto next = [&]() -> int {
        if (low_surrogate != -1) return std::exchange(low_surrogate, -1);
        if (form != U8) {
            if (position + 2 > size) return -1;
            int c =
                form == LE ? (p[position] | (p[position + 1] << 8)) : ((p[position] << 8) | p[position + 1]);
            position += 2;
            return c == 0 ? -1 : c;
        }
        if (position >= size) return -1;
        unsigned c = p[position++];
        int extra = c >= 0xFC ? 5 : c >= 0xF8 ? 4 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra > 0) c &= 0x3F >> extra;
        for (int k = 0; k < extra && position < size; k++) c = (c << 6) | (p[position++] & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            low_surrogate = low_surrogate_of(c);
            return high_surrogate_of(c);
        }
        return c == 0 ? -1 : static_cast<int>(c & 0xFFFF);
    };
    int c = next();
    while (c != -1 && !(c >= '0' && c <= '9')) c = next();
    uint64_t count = 0;
    for (; c >= '0' && c <= '9'; c = next()) {
        count = count * 10 + (c & 0xFF) - '0';
        if (count > size) return nullptr;  // more lines than bytes: damaged
    }
    while (c == '\r' || c == '\n') c = next();
    if (count == 0 || c == -1) return nullptr;
    InfCodesPtr codes = new_codes(count);
    if (codes == nullptr) return nullptr;
    size_t line = 0;
    std::u16string code;
    bool after_cr = false;
    for (; c != -1 && line <= count; c = next()) {
        if (c == '\n' && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        if (c == ',' || c == '\n' || c == '\r') {
            if (line < count) codes->codes[line] = new_list_ustring(code.c_str(), codes->codes[line]);
            code.clear();
            if (c != ',') line++;
            continue;
        }
        code += static_cast<char16_t>(c);
    }
    return codes.release();
}

std::string virtual_dictionary_key(const char* name) {
    std::string s = name;
    if (has_suffix(s, ".bin2")) return s;
    return with_extension(s, ".bin");
}

int is_virtual_dictionary_name(const char* name) {
    return name != nullptr && ((name[0] == '*' && name[1] == '*') || name[0] == '#') ? 1 : 0;
}

std::shared_ptr<VirtualDictionary> find_virtual_dictionary(const char* name) {
    if (name == nullptr || std::strlen(name) > 1024) return nullptr;
    // A name ending in ".bin" or ".bin2" is its own key: no key is built for it.
    const std::string_view given(name);
    const bool own_key = given.ends_with(".bin") || given.ends_with(".bin2");
    const std::string built = own_key ? std::string() : virtual_dictionary_key(name);
    const std::string_view key = own_key ? given : std::string_view(built);
    DictionaryRegistry& r = dictionaries();
    FoundEntries& recent = found_entries();
    const uint64_t generation = r.generation.load(std::memory_order_acquire);
    if (recent.generation != generation) {
        recent.entries.clear();
        recent.generation = generation;
    }
    for (const auto& [kept_key, entry] : recent.entries) {
        if (kept_key != key) continue;
        if (auto kept = entry.lock()) return kept;
        break;
    }
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = r.entries.find(key);
    if (found == r.entries.end()) return nullptr;
    if (recent.entries.size() >= kFoundEntries) recent.entries.clear();
    recent.entries.emplace_back(std::string(key), found->second);
    return found->second;
}

namespace {

bool register_entry(const char* registry_name, const void* image, size_t size, inf_codes* codes,
                    bool permanent, uintptr_t user_value) {
    InfCodesPtr owned_codes(codes);
    if (!is_virtual_dictionary_name(registry_name) || image == nullptr) return false;
    auto entry = std::make_shared<VirtualDictionary>();
    entry->name = registry_name;
    entry->size = size;
    entry->permanent = permanent;
    entry->user_value = user_value;
    if (permanent) {
        entry->image = image;
    } else {
        entry->owned_image = std::calloc(size + 16, 1);
        if (entry->owned_image == nullptr) return false;
        std::memcpy(entry->owned_image, image, size);
        entry->image = entry->owned_image;
    }
    entry->codes = owned_codes.release();
    std::shared_ptr<VirtualDictionary> replaced;  // released after the mutex
    DictionaryRegistry& r = dictionaries();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto& slot = r.entries[virtual_dictionary_key(entry->name.c_str())];
    replaced = std::move(slot);
    slot = std::move(entry);
    r.generation.fetch_add(1, std::memory_order_release);
    return true;
}

}  // namespace

bool register_virtual_dictionary(const char* registry_name, const void* image, size_t size, inf_codes* codes,
                                 bool permanent, uintptr_t user_value) {
    return register_entry(registry_name, image, size, codes, permanent, user_value);
}

namespace {

bool load_dictionary(const char* source, const char* registry_name) {
    std::string key = virtual_dictionary_key(source);
    std::shared_ptr<MemFile> bin = get_mem_file_shared(key.c_str());
    if (bin == nullptr) return false;
    InfCodesPtr codes;
    if (!has_suffix(key, ".bin2")) {
        if (auto inp = get_mem_file_shared(with_extension(key, ".inp").c_str()))
            codes.reset(parse_inp(inp->buffer, inp->size));
        if (codes == nullptr) {
            if (auto inf = get_mem_file_shared(with_extension(key, ".inf").c_str())) {
                codes.reset(parse_inp(inf->buffer, inf->size));
                if (codes == nullptr) codes.reset(parse_inf_text(inf->buffer, inf->size));
            }
        }
        if (codes == nullptr) return false;
    }
    return register_entry(registry_name, bin->buffer, bin->size, codes.release(), false, 0);
}

}  // namespace

bool load_virtual_dictionary(const char* source, const char* registry_name, bool permanent) {
    if (source == nullptr || std::strlen(source) > 1024) return false;
    // The entry takes a copy even when asked to work in place: the memory file may still be written
    // (and its block moved) while tools use the dictionary.
    (void)permanent;
    // Damaged code tables are a failed load, never the caller's end: the reader has printed why.
    try {
        return load_dictionary(source, registry_name);
    } catch (const FatalError&) {
        return false;
    }
}

bool unload_virtual_dictionary(const char* name) {
    if (!is_virtual_dictionary_name(name) || std::strlen(name) > 1024) return false;
    std::string key = virtual_dictionary_key(name);
    std::shared_ptr<VirtualDictionary> removed;  // freed after the mutex, once no tool holds it
    DictionaryRegistry& r = dictionaries();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto found = r.entries.find(key);
    if (found == r.entries.end()) return false;
    removed = std::move(found->second);
    r.entries.erase(found);
    r.generation.fetch_add(1, std::memory_order_release);
    return true;
}

void register_dictionary_space() {
    add_inf_loader_space(&dictionary_space, nullptr);
    set_mem_file_hooks(MemFileHooks{autoload_virtual_for_mem_file, unload_virtual_for_mem_file});
}

void unregister_dictionary_space() {
    set_mem_file_hooks(MemFileHooks{});
    remove_inf_loader_space(&dictionary_space, nullptr);
}

void autoload_virtual_for_mem_file(const char* name) {
    std::string s = name;
    if (has_suffix(s, ".bin") || has_suffix(s, ".inf")) {
        std::string key = with_extension(s, ".bin");
        load_virtual_dictionary(key.c_str(), key.c_str(), true);
    } else if (has_suffix(s, ".fst2")) {
        load_virtual_fst2(name, name, 1);
    }
}

void unload_virtual_for_mem_file(const char* name) {
    std::string s = name;
    if (has_suffix(s, ".bin") || has_suffix(s, ".inf"))
        unload_virtual_dictionary(with_extension(s, ".bin").c_str());
    else if (has_suffix(s, ".fst2"))
        unload_virtual_fst2(name, 1);
}

}  // namespace engine
