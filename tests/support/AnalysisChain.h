// The analysis chain of the engine's tools that a query's text goes through before the grammars, as the
// tool dispatcher takes it (engine/tools/ToolDispatcher.h), and the argv a main-like entry point takes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// "{ Normalize … } { Tokenize … } { Dico … }" over folder/q.txt in UTF-8: the alphabet (none when empty)
// goes to Tokenize and to Dico, and dico (options, then dictionaries) after Dico's own arguments.
inline std::vector<std::string> analysisChain(const std::string& folder, const std::string& alphabet,
                                              const std::vector<std::string>& dico) {
    const std::string text = folder + "/q.txt", snt = folder + "/q.snt";
    std::vector<std::string> alphabetOption;
    if (!alphabet.empty()) alphabetOption = {"-a", alphabet};
    std::vector<std::string> words;
    const auto add = [&words](const std::vector<std::string>& more) {
        words.insert(words.end(), more.begin(), more.end());
    };
    add({"{", "Normalize", "-k", "utf8", "-q", "utf8", text, "}"});
    add({"{", "Tokenize", "-k", "utf8", "-q", "utf8"});
    add(alphabetOption);
    add({snt, "}"});
    add({"{", "Dico", "-k", "utf8", "-q", "utf8", "-t", snt});
    add(alphabetOption);
    add(dico);
    add({"}"});
    return words;
}

// The argv of words, pointing into them (they outlive it), ended by a null entry.
class Argv {
public:
    explicit Argv(std::vector<std::string>& words) {
        for (std::string& word : words) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }

private:
    std::vector<char*> pointers_;
};

}  // namespace testsupport
