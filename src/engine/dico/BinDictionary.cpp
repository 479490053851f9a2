#include "engine/dico/BinDictionary.h"

#include "engine/chars/Alphabet.h"
#include "engine/chars/CharClass.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace engine {

// ---- reading -----------------------------------------------------------------------------------

namespace {

uint32_t read24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

BinImage::BinImage(const void* bytes, size_t size) : bytes_(static_cast<const uint8_t*>(bytes)), size_(size) {
    valid_ = bytes_ != nullptr && size_ >= 6;
    if (!valid_) return;
    uint32_t declared = (uint32_t{bytes_[0]} << 24) | read24(bytes_ + 1);
    // The image may sit in a larger block (a memory file's capacity); it must not claim more bytes.
    valid_ = declared >= 6 && declared <= size_;
    if (valid_) size_ = declared;
}

bool BinImage::state(uint32_t offset, BinState* out) const {
    if (!valid_ || offset < 4 || size_t{offset} + 2 > size_) return false;
    unsigned header = (unsigned{bytes_[offset]} << 8) | bytes_[offset + 1];
    out->final = header < 0x8000;
    out->transitions = static_cast<int>(header & 0x7FFF);
    size_t start = size_t{offset} + 2;
    if (out->final) {
        if (start + 3 > size_) return false;
        out->inf_line = read24(bytes_ + start);
        start += 3;
    }
    if (start + 5 * size_t(out->transitions) > size_) return false;
    out->first_transition = static_cast<uint32_t>(start);
    return true;
}

BinRootIndex::BinRootIndex(const BinImage& image, const Alphabet* alphabet) {
    first_.fill(kNone);
    valid_ = image.state(BinImage::ROOT, &root_);
    if (!valid_) return;
    if (alphabet != nullptr) {
        with_alphabet_ = true;
        listed_.assign(alphabet->listed, alphabet->listed + alphabet->listed_words);
    }
    // Each transition's (text character, transition) pairs, none twice (a list holds each form once).
    // The transitions are taken last first, and each low pair put at the head of its character's
    // chain: the chains read in letter order.
    low_.reserve(size_t(root_.transitions) * 2);
    auto add = [&](unichar c, int k) {
        if (c >= kDirect) {
            high_.emplace_back(c, k);
            return;
        }
        low_.push_back({k, first_[c]});
        first_[c] = static_cast<uint32_t>(low_.size() - 1);
    };
    for (int k = root_.transitions - 1; k >= 0; k--) {
        unichar letter;
        uint32_t destination;
        image.transition(root_, k, &letter, &destination);
        add(letter, k);
        if (alphabet == nullptr) {
            const unichar upper = u_toupper(letter);
            if (upper != letter) add(upper, k);
            continue;
        }
        const int n = alphabet->index[letter];
        if (n == 0) continue;
        for (const unichar* form = alphabet->lists[n]; form != nullptr && *form != 0; ++form)
            if (*form != letter) add(*form, k);
    }
    std::sort(high_.begin(), high_.end());
}

bool list_bin_forms(const BinImage& image, std::vector<std::pair<std::u16string, uint32_t>>* out) {
    // Walked with a stack of its own: a form as long as the image must not cost a call frame a letter.
    struct Frame {
        uint32_t offset;
        BinState state;
        int next = 0;  // the transition to follow next
    };
    std::vector<uint8_t> on_path(image.size(),
                                 0);  // states of the form being built: one reached again is a loop
    std::vector<Frame> path;
    std::u16string form;
    size_t units = 0;
    auto enter = [&](uint32_t offset) {
        Frame frame{offset, {}, 0};
        if (!image.state(offset, &frame.state) || on_path[offset]) return false;
        if (frame.state.final) {
            // A damaged image may spell more forms than memory holds (shared tails multiply them).
            units += form.size() + 1;
            if (out->size() >= kMaxListedForms || units > kMaxListedUnits) return false;
            out->emplace_back(form, frame.state.inf_line);
        }
        on_path[offset] = 1;
        path.push_back(frame);
        return true;
    };
    if (!enter(BinImage::ROOT)) return false;
    while (!path.empty()) {
        Frame& top = path.back();
        if (top.next == top.state.transitions) {
            on_path[top.offset] = 0;
            path.pop_back();
            if (!form.empty()) form.pop_back();
            continue;
        }
        unichar letter;
        uint32_t destination;
        image.transition(top.state, top.next++, &letter, &destination);
        form.push_back(letter);
        if (!enter(destination)) return false;
    }
    return true;
}

// ---- building ----------------------------------------------------------------------------------

namespace {

struct TrieEdge {
    unichar letter;
    uint32_t destination;
};

struct Node {
    std::vector<TrieEdge> transitions;  // ascending letters
    std::vector<int> codes;             // code indices of the entries ending here (empty: not final)
    int inf = 0;                        // index of the INF line text of those codes
    int64_t offset = -1;                // in the image, once laid out
};

struct SignatureHash {
    size_t operator()(const std::vector<uint32_t>& v) const {
        size_t h = v.size();
        for (uint32_t x : v) h = h * 1000003u ^ x;
        return h;
    }
};

}  // namespace

struct DictionaryBuilder::Impl {
    std::vector<Node> nodes{1};  // node 0 is the root
    // The code hash: every INF line text (single codes and joined lines) gets an index in order.
    std::vector<std::u16string> lines;
    std::unordered_map<std::u16string, int> line_index;
    std::vector<int> redirection;  // index -> written line number, -1 when not written
    std::vector<uint32_t> order;   // nodes in layout order
    uint64_t image_size = 0;

    int index_of(const std::u16string& text) {
        auto [it, inserted] = line_index.emplace(text, static_cast<int>(lines.size()));
        if (inserted) lines.push_back(text);
        return it->second;
    }

    uint32_t child(uint32_t node, unichar letter) {
        auto& t = nodes[node].transitions;
        auto it = std::lower_bound(t.begin(), t.end(), letter,
                                   [](const TrieEdge& a, unichar l) { return a.letter < l; });
        if (it != t.end() && it->letter == letter) return it->destination;
        uint32_t created = static_cast<uint32_t>(nodes.size());
        nodes[node].transitions.insert(it, TrieEdge{letter, created});  // before push_back: no dangling ref
        nodes.emplace_back();
        return created;
    }
};

DictionaryBuilder::DictionaryBuilder() : impl_(std::make_unique<Impl>()) {}
DictionaryBuilder::~DictionaryBuilder() = default;

bool DictionaryBuilder::add_entry(const unichar* form, const unichar* code) {
    Impl& d = *impl_;
    std::u16string code_text(code);
    uint32_t node = 0;
    // Check the joined line before touching the trie, so a refused entry changes nothing.
    {
        uint32_t probe = 0;
        bool exists = true;
        for (const unichar* p = form; *p != 0 && exists; p++) {
            auto& t = d.nodes[probe].transitions;
            auto it = std::find_if(t.begin(), t.end(), [&](const TrieEdge& x) { return x.letter == *p; });
            if (it == t.end())
                exists = false;
            else
                probe = it->destination;
        }
        if (code_text.size() > INF_MAX_LINE) return false;
        if (exists && !d.nodes[probe].codes.empty()) {
            auto found = d.line_index.find(code_text);
            bool duplicate = found != d.line_index.end() &&
                             std::find(d.nodes[probe].codes.begin(), d.nodes[probe].codes.end(),
                                       found->second) != d.nodes[probe].codes.end();
            if (!duplicate && d.lines[d.nodes[probe].inf].size() + 1 + code_text.size() > INF_MAX_LINE)
                return false;
        }
    }
    for (const unichar* p = form; *p != 0; p++) node = d.child(node, *p);
    int i = d.index_of(code_text);
    Node& end = d.nodes[node];
    if (end.codes.empty()) {
        end.codes.push_back(i);
        end.inf = i;
        return true;
    }
    if (std::find(end.codes.begin(), end.codes.end(), i) != end.codes.end()) return true;
    end.codes.push_back(i);
    std::u16string joined = d.lines[end.inf] + u',' + code_text;
    int joined_index = d.index_of(joined);
    d.nodes[node].inf = joined_index;
    return true;
}

// Bottom-up: a state's signature (finality, INF line, letters and canonical destinations) names
// its class once its destinations are canonical, which a post-order walk guarantees.
int DictionaryBuilder::minimize() {
    Impl& d = *impl_;
    std::unordered_map<std::vector<uint32_t>, uint32_t, SignatureHash> classes;
    std::vector<uint32_t> canonical(d.nodes.size(), UINT32_MAX);
    std::vector<int> height(d.nodes.size(), 0);
    std::vector<std::pair<uint32_t, size_t>> stack{{0, 0}};
    std::vector<uint32_t> signature;
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        Node& n = d.nodes[node];
        if (next < n.transitions.size()) {
            uint32_t destination = n.transitions[next++].destination;
            if (canonical[destination] == UINT32_MAX) stack.emplace_back(destination, 0);
            continue;
        }
        signature.clear();
        signature.push_back(n.codes.empty() ? 0u : 1u + static_cast<uint32_t>(n.inf));
        for (TrieEdge& t : n.transitions) {
            t.destination = canonical[t.destination];
            height[node] = std::max(height[node], height[t.destination] + 1);
            signature.push_back(t.letter);
            signature.push_back(t.destination);
        }
        auto [it, inserted] = classes.emplace(signature, node);
        canonical[node] = it->second;
        if (!inserted) {
            // A duplicate state: nothing will reach it any more.
            std::vector<TrieEdge>().swap(n.transitions);
            std::vector<int>().swap(n.codes);
        }
        stack.pop_back();
    }
    return height[0];
}

std::vector<std::u16string> DictionaryBuilder::compact_inf_lines() {
    Impl& d = *impl_;
    int count = static_cast<int>(d.lines.size());
    std::vector<bool> used(count, false);
    // Final states still reachable after minimisation.
    std::vector<bool> seen(d.nodes.size(), false);
    std::vector<uint32_t> stack{0};
    seen[0] = true;
    while (!stack.empty()) {
        uint32_t node = stack.back();
        stack.pop_back();
        if (!d.nodes[node].codes.empty()) used[d.nodes[node].inf] = true;
        for (const TrieEdge& t : d.nodes[node].transitions) {
            if (!seen[t.destination]) {
                seen[t.destination] = true;
                stack.push_back(t.destination);
            }
        }
    }
    // Used lines keep their place; each hole is filled with the highest used line above it.
    d.redirection.assign(count, -1);
    std::vector<int> where(count);  // current position of each original line
    std::vector<int> at(count);     // original line at each position
    for (int k = 0; k < count; k++) where[k] = at[k] = k;
    int j = 0;
    int k = count - 1;
    while (true) {
        while (j < count && used[at[j]]) {
            d.redirection[at[j]] = j;
            j++;
        }
        while (k > j && !used[at[k]]) k--;
        if (j >= count || k <= j) break;
        std::swap(at[j], at[k]);
        d.redirection[at[j]] = j;
        j++;
        k--;
    }
    std::vector<std::u16string> written;
    written.reserve(j);
    for (int p = 0; p < j; p++) written.push_back(d.lines[at[p]]);
    return written;
}

bool DictionaryBuilder::layout(std::string* reason) {
    Impl& d = *impl_;
    d.order.clear();
    uint64_t size = 4;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        uint32_t node = stack.back();
        stack.pop_back();
        Node& n = d.nodes[node];
        if (n.offset != -1) continue;
        if (n.transitions.size() > BIN_MAX_TRANSITIONS) {
            *reason = "a state has more than 32767 transitions";
            return false;
        }
        if (!n.codes.empty() && d.redirection[n.inf] >= static_cast<int>(BIN_LIMIT)) {
            *reason = "the .inf file would hold 16777216 lines or more";
            return false;
        }
        n.offset = static_cast<int64_t>(size);
        d.order.push_back(node);
        size += (n.codes.empty() ? 2 : 5) + 5 * n.transitions.size();
        for (auto t = n.transitions.rbegin(); t != n.transitions.rend(); ++t) {
            if (d.nodes[t->destination].offset == -1) stack.push_back(t->destination);
        }
    }
    if (size >= BIN_LIMIT) {
        *reason = "the automaton would reach 16777216 bytes";
        return false;
    }
    d.image_size = size;
    return true;
}

std::vector<uint8_t> DictionaryBuilder::build_image(int* states, int* transitions) {
    Impl& d = *impl_;
    std::vector<uint8_t> image(d.image_size);
    uint32_t size = static_cast<uint32_t>(d.image_size);
    image[0] = static_cast<uint8_t>(size >> 24);
    image[1] = static_cast<uint8_t>(size >> 16);
    image[2] = static_cast<uint8_t>(size >> 8);
    image[3] = static_cast<uint8_t>(size);
    auto put24 = [](uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v >> 16);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v);
    };
    *states = 0;
    *transitions = 0;
    for (uint32_t node : d.order) {
        const Node& n = d.nodes[node];
        uint8_t* p = image.data() + n.offset;
        unsigned header = static_cast<unsigned>(n.transitions.size()) | (n.codes.empty() ? 0x8000u : 0u);
        p[0] = static_cast<uint8_t>(header >> 8);
        p[1] = static_cast<uint8_t>(header);
        p += 2;
        if (!n.codes.empty()) {
            put24(p, static_cast<uint32_t>(d.redirection[n.inf]));
            p += 3;
        }
        for (const TrieEdge& t : n.transitions) {
            p[0] = static_cast<uint8_t>(t.letter >> 8);
            p[1] = static_cast<uint8_t>(t.letter);
            put24(p + 2, static_cast<uint32_t>(d.nodes[t.destination].offset));
            p += 5;
            (*transitions)++;
        }
        (*states)++;
    }
    return image;
}

}  // namespace engine
