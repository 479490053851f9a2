// A file that a tool rewrites (its text, sorted or normalized in place) is written whole under a name of
// its own beside it, which then takes the file's place in one rename: until then the file is as it was,
// whether the run fails, is stopped or dies midway. SortTxt, Fst2Txt and Normalize write over their text
// this way.
#pragma once

#include <string>

namespace engine {

class Replacement {
public:
    // `kind` ends the temporary name ("NAME.<process>-<thread>.<kind>.new"), which no other run
    // writing beside NAME uses at the same time.
    Replacement(std::string name, const char* kind);
    // Removes the temporary file unless it was put in place.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    const std::string& temporary() const { return temporary_; }
    // Puts the written temporary file in the place of NAME. False, said in one line, when it could not
    // (the temporary file is then kept, for it may be all that is left of the text).
    bool put_in_place();

private:
    std::string name_;
    std::string temporary_;
    bool placed_ = false;
};

}  // namespace engine
