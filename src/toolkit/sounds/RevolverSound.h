// Several copies of one sound played in turn, so that a quickly repeated sound overlaps itself
// instead of cutting its previous play short.
#pragma once

#include "toolkit/sounds/Sound.h"

#include <filesystem>
#include <memory>
#include <vector>

class RevolverSound {
public:
    // The file loaded `rounds` times; nullptr when rounds is 0 or below or a load fails (logged).
    static std::unique_ptr<RevolverSound> initWithFile(const std::filesystem::path& file, int rounds);

    // Plays the current round and moves on to the next.
    void play();
    // Stops the current round (the one the next play uses).
    void stop();
    void setGain(float gain);
    // The gain of the last round.
    float gain() const { return sounds_.back()->gain(); }

    const std::vector<std::unique_ptr<Sound>>& sounds() const { return sounds_; }
    int current() const { return current_; }

private:
    RevolverSound() = default;

    std::vector<std::unique_ptr<Sound>> sounds_;  // never empty
    int current_ = 0;                             // index of the next round
};
