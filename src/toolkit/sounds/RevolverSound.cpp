/*
 * Loads one file into several independent sounds and hands out plays in a fixed rotation, so
 * overlapping plays each get their own source. Stop and setGain act on the same rotation state.
 */
#include "toolkit/sounds/RevolverSound.h"

std::unique_ptr<RevolverSound> RevolverSound::initWithFile(const std::filesystem::path& file, int rounds) {
    if (rounds <= 0) return nullptr;
    std::unique_ptr<RevolverSound> revolver(new RevolverSound());
    // Any failed load returns nullptr, and the partly filled revolver is freed with it, so a
    // returned revolver always holds exactly rounds sounds.
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<Sound> sound = Sound::initWithFile(file);
        if (!sound) return nullptr;
        revolver->sounds_.push_back(std::move(sound));
    }
    return revolver;
}

void RevolverSound::play() {
    sounds_[static_cast<std::size_t>(current_)]->play();
    // Wraps around the rotation; with 3 rounds, playing index 2 sets current_ back to 0.
    current_ = (current_ + 1) % static_cast<int>(sounds_.size());
}

void RevolverSound::stop() {
    sounds_[static_cast<std::size_t>(current_)]->stop();
}

void RevolverSound::setGain(float gain) {
    for (auto& sound : sounds_) sound->setGain(gain);
}
