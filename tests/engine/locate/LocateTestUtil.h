// Helpers for the Locate tests: a text cut into tokens and written as the snt files of a memory
// text, a small grammar written as .fst2 text, and a Locate run through the tool dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"

namespace locate_test {

inline std::string bytes_utf16(const std::u16string& text) {
    std::string out;
    auto put = [&](char16_t c) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    };
    put(0xFEFF);
    for (char16_t c : text) {
        if (c == u'\n') put(u'\r');
        put(c);
    }
    return out;
}

inline std::u16string widen(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            i++;
        } else if ((c & 0xE0) == 0xC0) {
            out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            i += 2;
        } else {
            out.push_back(
                static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)));
            i += 3;
        }
    }
    return out;
}

inline std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

inline void put_mem(const std::string& name, const std::string& bytes) {
    engine::initialize_engine();  // the memory-file space, also for a test run on its own
    ASSERT_TRUE(engine::create_mem_file_from_buffer(name.c_str(), bytes.data(), bytes.size(), false));
}

// The text of a UTF-16 memory file without its byte-order mark, "\r\n" folded to "\n".
inline std::u16string read_mem_u16(const std::string& name) {
    const void* buffer = nullptr;
    size_t size = 0;
    if (!engine::get_mem_file_buffer(name.c_str(), &buffer, &size)) return u"<missing>";
    const auto* b = static_cast<const unsigned char*>(buffer);
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    std::u16string folded;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        folded.push_back(text[i]);
    }
    return folded;
}

// The same, with every character beyond ASCII as "?".
inline std::string read_mem_text(const std::string& name) {
    return narrow(read_mem_u16(name));
}

// Cuts a text into tokens the way the tokenizer does in word mode: letter runs, "{...}" tags, a run of
// blanks as one space token, and every other character alone.
inline void tokenize(const std::u16string& text, std::vector<std::u16string>& tokens,
                     std::vector<int>& coded) {
    std::unordered_map<std::u16string, int> numbers;
    for (size_t i = 0; i < tokens.size(); i++) numbers[tokens[i]] = static_cast<int>(i);
    auto is_letter = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0; };
    size_t i = 0;
    while (i < text.size()) {
        std::u16string t;
        if (text[i] == '{') {
            size_t j = text.find('}', i);
            t = text.substr(i, j - i + 1);
            i = j + 1;
        } else if (is_letter(text[i])) {
            size_t j = i;
            while (j < text.size() && is_letter(text[j])) j++;
            t = text.substr(i, j - i);
            i = j;
        } else if (text[i] == ' ' || text[i] == '\n') {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) i++;
            t = u" ";
        } else {
            t = text.substr(i, 1);
            i++;
        }
        auto it = numbers.find(t);
        if (it == numbers.end()) {
            it = numbers.emplace(t, static_cast<int>(tokens.size())).first;
            tokens.push_back(t);
        }
        coded.push_back(it->second);
    }
}

// A grammar written in the .fst2 text form. Targets are relative to their graph; a negative tag -n
// calls graph n.
struct GraphSpec {
    std::string name;
    struct State {
        bool final;
        std::vector<std::pair<int, int>> transitions;  // (tag, target)
    };
    std::vector<State> states;
};

// One tag after another from state 0 to a final state.
inline std::vector<GraphSpec> chain(size_t n) {
    GraphSpec g{"main", {}};
    for (size_t i = 0; i < n; i++) {
        g.states.push_back(GraphSpec::State{false, {{static_cast<int>(i), static_cast<int>(i) + 1}}});
    }
    g.states.push_back(GraphSpec::State{true, {}});
    return {g};
}

inline std::string fst2_text(const std::vector<GraphSpec>& graphs, const std::vector<std::string>& tags) {
    char count[16];
    std::snprintf(count, sizeof count, "%010d", static_cast<int>(graphs.size()));
    std::string s = std::string(count) + "\n";
    for (size_t g = 0; g < graphs.size(); g++) {
        s += "-" + std::to_string(g + 1) + " " + graphs[g].name + "\n";
        for (const auto& st : graphs[g].states) {
            s += st.final ? "t" : ":";
            for (auto [tag, target] : st.transitions)
                s += " " + std::to_string(tag) + " " + std::to_string(target);
            s += " \n";
        }
        s += "f \n";
    }
    for (const auto& t : tags) s += (t.rfind("@", 0) == 0 ? t : "%" + t) + "\n";
    s += "f\n";
    return s;
}

// A text with its snt files in memory, under a prefix unique to the test.
class MemCorpus {
public:
    MemCorpus(const std::string& prefix, const std::string& text, const std::string& dlf = "",
              const std::string& dlc = "")
        : prefix_("*" + prefix) {
        engine::initialize_engine();
        tokenize(widen(text), tokens_, coded_);
        std::string tok;
        char count[16];
        std::snprintf(count, sizeof count, "%010d", static_cast<int>(tokens_.size()));
        std::u16string listing = widen(count) + u"\n";
        for (const auto& t : tokens_) listing += t + u"\n";
        put_mem(dir() + "tokens.txt", bytes_utf16(listing));
        std::string cod(reinterpret_cast<const char*>(coded_.data()), coded_.size() * 4);
        put_mem(dir() + "text.cod", cod);
        put_mem(dir() + "dlf", bytes_utf16(widen(dlf)));
        put_mem(dir() + "dlc", bytes_utf16(widen(dlc)));
        put_mem(prefix_ + "text.snt", bytes_utf16(widen(text)));
    }
    ~MemCorpus() {
        for (const char* n : {"tokens.txt", "text.cod", "dlf", "dlc", "concord.ind", "concord.n"}) {
            engine::delete_mem_file((dir() + n).c_str());
        }
        engine::delete_mem_file((prefix_ + "text.snt").c_str());
        engine::delete_mem_file((prefix_ + "g.fst2").c_str());
    }
    std::string dir() const { return prefix_ + "text_snt/"; }
    std::string text_path() const { return prefix_ + "text.snt"; }
    std::string grammar_path() const { return prefix_ + "g.fst2"; }
    const std::vector<int>& coded() const { return coded_; }

    void set_grammar(const std::vector<GraphSpec>& graphs, const std::vector<std::string>& tags) {
        put_mem(grammar_path(), bytes_utf16(widen(fst2_text(graphs, tags))));
    }

    // Runs Locate with the options between the text and the grammar; returns the tool's status.
    int locate(std::vector<std::string> options) { return locate(std::move(options), grammar_path()); }
    // The same with another grammar (a registered one's name, say).
    int locate(std::vector<std::string> options, const std::string& grammar) {
        std::vector<std::string> words = {"RavodoVuve", "Locate", "-t", text_path()};
        for (auto& o : options) words.push_back(o);
        words.push_back(grammar);
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return engine::run_engine_tool(static_cast<int>(words.size()), argv.data());
    }
    std::string concord_ind() const { return read_mem_text(dir() + "concord.ind"); }
    std::u16string concord_ind_u16() const { return read_mem_u16(dir() + "concord.ind"); }
    std::string concord_n() const { return read_mem_text(dir() + "concord.n"); }

private:
    std::string prefix_;
    std::vector<std::u16string> tokens_;
    std::vector<int> coded_;
};

}  // namespace locate_test
