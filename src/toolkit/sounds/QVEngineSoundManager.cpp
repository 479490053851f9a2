#include "toolkit/sounds/QVEngineSoundManager.h"

#include "platform/Bundle.h"

namespace {

std::unique_ptr<QVEngineSoundManager>& sharedSlot() {
    static std::unique_ptr<QVEngineSoundManager> manager;
    return manager;
}

}  // namespace

QVEngineSoundManager::QVEngineSoundManager() = default;

SoundEngine* QVEngineSoundManager::engine() {
    if (!engineTried_) {
        engineTried_ = true;
        engine_ = SoundEngine::init();
    }
    return engine_.get();
}

QVEngineSoundManager& QVEngineSoundManager::sharedManager() {
    auto& manager = sharedSlot();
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
        std::unique_ptr<Sound> previous = std::move(player_);
        player_ = Sound::initWithFile(soundURL());
    }
    if (!player_) return;
    if (pitch > 0) player_->setPitch(pitch);
    player_->setLoop(asLoop);
    player_->play();
}

void QVEngineSoundManager::stopPlayingSound() {
    if (player_) player_->stop();
}

std::filesystem::path QVEngineSoundManager::soundURL() const {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    if (auto path = bundle.pathForResource(soundName_, "wav")) return *path;
    return bundle.bundlePath() / (soundName_ + ".wav");  // missing: loading reports it
}
