/*
 * Compiles the morphological filters of a grammar's tags into TRE wide-character regexes, one per
 * distinct filter text, and records which tokens each filter matches. new_FilterSet numbers each
 * tag's filter through a string hash, then splits, rewrites and compiles every distinct text.
 * new_FilterMatchIndex tests each token against each filter once and stores the hits in bit
 * arrays, which token_match_filter later reads. filter_matches_text tests any text directly.
 */
#include "engine/morpho/MorphoFilters.h"

#include <tre/tre.h>

#include "engine/chars/Alphabet.h"
#include "engine/containers/BitArray.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/formats/Fst2.h"
#include "engine/text/Ustring.h"

namespace engine {

struct CompiledFilter {
    regex_t regex;
};

// TRE's compiled data is released first, then the wrapper is deleted.
void CompiledFilterFree::operator()(CompiledFilter* filter) const {
    tre_regfree(&filter->regex);
    delete filter;
}

namespace {

// Each UTF-16 unit becomes one wchar_t with no surrogate pairing, so a character outside the BMP
// reaches TRE as two units.
std::wstring to_wide(const unichar* s) {
    std::wstring w;
    for (; *s != 0; s++) w.push_back(static_cast<wchar_t>(*s));
    return w;
}

// TRE's answer for one text: REG_OK, REG_NOMATCH, or an error (out of memory while matching).
int filter_status(const FilterSet* filters, const unichar* text, int filter) {
    const std::wstring wide = to_wide(text);
    return tre_regwexec(&filters->filters[static_cast<size_t>(filter)].regex->regex, wide.c_str(), 0, nullptr,
                        0);
}

// "{" alone, "{S}" and "{STOP}" are tested as they stand; any other token opening with a brace is
// tested by its inflected form.
bool is_filter_token(const std::u16string& token) {
    return token.size() > 1 && token[0] == u'{' && token != u"{S}" && token != u"{STOP}";
}

}  // namespace

// Example: "<<ab>>_f_" gives content "ab" and options "f". Without "<<" the content starts at 0,
// and without ">>" it runs to the end, leaving no options. Empty content is refused.
void split_filter(const unichar* filter, std::u16string* content, std::string* options) {
    const std::u16string text(reinterpret_cast<const char16_t*>(filter));
    content->clear();
    options->clear();
    size_t start = text.compare(0, 2, u"<<") == 0 ? 2 : 0;
    size_t end = text.find(u">>", start);
    if (end == std::u16string::npos) end = text.size();
    *content = text.substr(start, end - start);
    if (content->empty()) die_with_message("Empty filter in split_filter\n");
    // This can pass the end of the text; the bound check below covers that case.
    size_t i = end + 2;
    if (i < text.size() && text[i] == u'_') {
        for (i++; i < text.size() && text[i] != u'_'; i++) {
            // Option letters are ASCII; anything else is kept as an impossible letter so that it is refused.
            options->push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
        }
    }
}

std::unique_ptr<FilterSet> new_FilterSet(Fst2* grammar, const Alphabet* alphabet) {
    StringHashPtr hash(new_string_hash_sized(1024));
    for (int i = 0; i < grammar->number_of_tags; i++) {
        Fst2Tag* tag = grammar->tags[i];
        if (tag->morphological_filter == nullptr || tag->morphological_filter[0] == 0) {
            tag->filter_number = -1;
            continue;
        }
        // Equal filter texts get the same number, so tags that share a filter share one compiled
        // regex.
        tag->filter_number =
            get_value_index_insert(tag->morphological_filter, hash.get(), SH_INSERT_IF_NEEDED);
    }
    auto set = std::make_unique<FilterSet>();
    // Entry f is built from hash value f, so a tag's filter_number indexes this vector directly.
    set->filters.resize(static_cast<size_t>(hash->size));
    for (int f = 0; f < hash->size; f++) {
        const unichar* text = hash->value[f];
        MorphoFilter& filter = set->filters[static_cast<size_t>(f)];
        split_filter(text, &filter.content, &filter.options);
        // Any letter besides f and b, including the '?' kept for non-ASCII, rejects the whole set.
        if (filter.options.find_first_not_of("fb") != std::string::npos) {
            print_error("Morphological filter '%S' : ", text);
            print_error("Invalid option(s) : '%s'\n", filter.options.c_str());
            return nullptr;
        }
        if (filter.options.find('f') == std::string::npos) {
            // Without 'f', letters are rewritten through the alphabet into case-insensitive
            // classes before compiling.
            UstringPtr rewritten(new_Ustring_empty());
            build_case_insensitive_class(alphabet, rewritten.get(),
                                         reinterpret_cast<const unichar*>(filter.content.c_str()));
            filter.content.assign(reinterpret_cast<const char16_t*>(rewritten->str), rewritten->len);
        }
        const std::wstring wide = to_wide(reinterpret_cast<const unichar*>(filter.content.c_str()));
        // REG_NOSUB is used because only match or no match is needed. 'b' keeps basic syntax;
        // otherwise extended syntax is used.
        int flags = REG_NOSUB;
        if (filter.options.find('b') == std::string::npos) flags |= REG_EXTENDED;
        auto compiled = std::make_unique<CompiledFilter>();
        const int status = tre_regwcomp(&compiled->regex, wide.c_str(), flags);
        if (status != REG_OK) {
            char message[512];
            tre_regerror(status, &compiled->regex, message, sizeof message);
            print_error("Morphological filter '%S' : ", text);
            print_error("Syntax error : %s\n", message);
            return nullptr;
        }
        // Ownership moves to the filter, whose deleter frees TRE's data.
        filter.regex.reset(compiled.release());
    }
    return set;
}

// From "{form,lemma.codes}" this returns the form up to the first unescaped comma. A backslash
// takes the next character literally, so "{a\,b,c.N}" gives "a,b". It dies on a closing brace or
// end before the comma, or on a trailing backslash.
std::u16string w_extract_inflected(const unichar* tag_token) {
    std::u16string form;
    if (tag_token == nullptr || tag_token[0] != '{')
        die_with_message("Invalid tag token in w_extract_inflected\n");
    for (int i = 1;; i++) {
        const unichar c = tag_token[i];
        if (c == 0 || c == '}') die_with_message("Invalid tag token in w_extract_inflected\n");
        if (c == ',') return form;
        if (c == '\\') {
            if (tag_token[i + 1] == 0) die_with_message("Invalid tag token in w_extract_inflected\n");
            form.push_back(tag_token[++i]);
            continue;
        }
        form.push_back(c);
    }
}

int filter_matches_text(const FilterSet* filters, const unichar* text, int filter) {
    // A missing set or an out-of-range filter gives 0, and a matching error also counts as no
    // match.
    if (filters == nullptr || filter < 0 || filter >= filters->size()) return 0;
    return filter_status(filters, text, filter) == REG_OK;
}

std::unique_ptr<FilterMatchIndex> new_FilterMatchIndex(const FilterSet* filters,
                                                       const std::vector<std::u16string>& tokens) {
    auto index = std::make_unique<FilterMatchIndex>();
    // A missing set gives an empty index, so every query on it answers 0.
    if (filters == nullptr) return index;
    index->matches.resize(static_cast<size_t>(filters->size()));
    const int n = static_cast<int>(tokens.size());
    for (int t = 0; t < n; t++) {
        const std::u16string& token = tokens[static_cast<size_t>(t)];
        // A tag token is tested by its inflected form, like "{cats,cat.N}" by "cats".
        const std::u16string tested =
            is_filter_token(token) ? w_extract_inflected(reinterpret_cast<const unichar*>(token.c_str()))
                                   : token;
        for (int f = 0; f < filters->size(); f++) {
            const int status = filter_status(filters, reinterpret_cast<const unichar*>(tested.c_str()), f);
            if (status == REG_NOMATCH) continue;
            if (status != REG_OK) return nullptr;  // a token left untested would make the index lie
            auto& bits = index->matches[static_cast<size_t>(f)];
            // A bit array is made only for a filter that some token matches; a filter that none
            // matches keeps a null array and answers 0.
            if (!bits) bits.reset(new_bit_array(n, 1));
            set_value(bits.get(), t, 1);
        }
    }
    return index;
}

int token_match_filter(const FilterMatchIndex* index, int token, int filter) {
    if (index == nullptr) die_with_message("NULL filter match index in token_match_filter\n");
    // An out-of-range filter or token answers 0 instead of failing.
    if (filter < 0 || filter >= static_cast<int>(index->matches.size())) return 0;
    const bit_array* bits = index->matches[static_cast<size_t>(filter)].get();
    if (bits == nullptr || token < 0 || token >= bits->size_in_elements) return 0;
    return get_bit_value(bits, token);
}

}  // namespace engine
