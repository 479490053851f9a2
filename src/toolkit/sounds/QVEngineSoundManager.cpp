/*
 * Owns the engine, the current Sound and a repeating main-run-loop timer that closes both after a
 * quiet spell. engine() opens the device lazily and arms the timer. Each play or stop pushes the
 * timer's next firing back. When the timer fires with nothing playing, closeIfQuiet drops the
 * timer, the sound and then the engine, and the next play starts the cycle again.
 */
#include "toolkit/sounds/QVEngineSoundManager.h"

#include "platform/Bundle.h"
#include "platform/RunLoop.h"

#include <chrono>

namespace {

std::unique_ptr<QVEngineSoundManager>& sharedSlot() {
    static std::unique_ptr<QVEngineSoundManager> manager;
    return manager;
}

}  // namespace

QVEngineSoundManager::QVEngineSoundManager() = default;

QVEngineSoundManager::~QVEngineSoundManager() {
    // The timer's callback holds a raw this, so the timer is invalidated before the manager goes
    // away.
    if (quietTimer_) quietTimer_->invalidate();
}

SoundEngine* QVEngineSoundManager::engine() {
    if (!engine_ && !engineTried_) {
        engine_ = SoundEngine::init();
        // engineTried_ is set only on failure. After a success and a later close, engine_ is null
        // again with engineTried_ still false, so the device is reopened.
        engineTried_ = !engine_;
        if (engine_) closeWhenQuiet(0);
    }
    return engine_.get();
}

QVEngineSoundManager& QVEngineSoundManager::sharedManager() {
    auto& manager = sharedSlot();
    // Uses new rather than make_unique because the constructor is private.
    if (!manager) manager.reset(new QVEngineSoundManager());
    return *manager;
}

void QVEngineSoundManager::resetSharedManagerForTesting() {
    sharedSlot().reset();
}

void QVEngineSoundManager::playResourceSoundNamed(const std::string& name, float pitch, bool asLoop) {
    if (!engine()) return;
    if (name != soundName_ || !player_) {
        if (player_) player_->stop();
        soundName_ = name;
        // The old sound is kept in previous until the new one is made, and is destroyed at the end
        // of the block.
        std::unique_ptr<Sound> previous = std::move(player_);
        player_ = Sound::initWithFile(soundURL());
    }
    if (!player_) return;
    if (pitch > 0) player_->setPitch(pitch);
    player_->setLoop(asLoop);
    player_->play();
    // Example: a 2 s sound at pitch 2 plays for 1 s, so the close is due in 1 + kQuietSeconds = 4
    // s. A loop gets just kQuietSeconds, and the timer then keeps deferring while it plays.
    const float rate = player_->pitch() > 0 ? player_->pitch() : 1.0f;
    closeWhenQuiet(asLoop ? 0 : player_->duration() / rate);
}

void QVEngineSoundManager::stopPlayingSound() {
    if (!player_) return;
    player_->stop();
    closeWhenQuiet(0);
}

void QVEngineSoundManager::closeWhenQuiet(double seconds) {
    if (!engine_) return;
    const auto delay = std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(seconds + kQuietSeconds));
    if (!quietTimer_ || !quietTimer_->isValid()) {
        // A check that repeats while sounds play, not a one-shot timer: what waits for the
        // interface's pending timers (a scenario's settle) does not wait for the device to close.
        const auto quiet = std::chrono::duration_cast<platform::Clock::duration>(
            std::chrono::duration<double>(kQuietSeconds));
        quietTimer_ = platform::Timer::create(quiet, true, [this](platform::Timer&) { closeIfQuiet(); });
        quietTimer_->setFireDate(platform::Clock::now() + delay);
        platform::RunLoop::main().addTimer(quietTimer_, platform::RunLoop::kCommonModes);
        return;
    }
    // A live timer is only moved, so repeated plays keep a single timer.
    quietTimer_->setFireDate(platform::Clock::now() + delay);
}

void QVEngineSoundManager::closeIfQuiet() {
    // A looping sound, or one the device has not finished yet, keeps it open a while longer.
    if (player_ && player_->playing()) return closeWhenQuiet(0);
    // The timer is invalidated from inside its own callback. The sound is released before the
    // engine.
    quietTimer_->invalidate();
    quietTimer_.reset();
    player_.reset();
    engine_.reset();
}

std::filesystem::path QVEngineSoundManager::soundURL() const {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    if (auto path = bundle.pathForResource(soundName_, "wav")) return *path;
    return bundle.bundlePath() / (soundName_ + ".wav");  // missing: loading reports it
}
