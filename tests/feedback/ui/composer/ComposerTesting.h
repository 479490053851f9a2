// The fixture of the composer's tests: the facade configured against a loopback server (the tracker
// stand-in where a test installs it), the screens' factory installed, an application whose root
// screen presents the composer, alerts recorded instead of drawn, pictures in the photo folder and
// voice notes recorded from the capture fixtures, all on virtual time.
#pragma once

#include "audio/AudioDevice.h"
#include "audio/AudioInputQueue.h"
#include "audio/AudioSession.h"
#include "feedback/FCRecorder.h"
#include "feedback/FeedbackNetTesting.h"
#include "feedback/ui/FCScreenFactory.h"
#include "feedback/ui/FCViewController.h"
#include "platform/Alert.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/services/Photos.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace composertest {

namespace fs = std::filesystem;
using namespace platform::ui;

inline std::string capture(const char* name) {
    return (fs::path(QV_CAPTURE_DIR) / (std::string("capture_") + name + ".wav")).string();
}

// A picture of one colour, w × h pixels (clear for a transparent one).
inline std::shared_ptr<Image> plain(int w, int h, const Color& color) {
    ImageContext ctx({static_cast<float>(w), static_cast<float>(h)}, 1);
    ctx.setFillColor(color);
    ctx.fillRect({0, 0, static_cast<float>(w), static_cast<float>(h)});
    return ctx.image();
}

class ComposerTest : public fctesting::FeedbackNetTest {
protected:
    explicit ComposerTest(DeviceProfile device = uitest::phone()) : device_(std::move(device)) {
        setenv(platform::audio::kAudioInputWavSetting, capture("speech").c_str(), 1);
        FCRecorder::resetForTesting();
        previous_ = platform::Alert::setPresenter(
            [this](const std::shared_ptr<platform::Alert>& alert) { alerts_.push_back(alert); });
        FCScreenFactory::install();
        app_.setRootViewController(main_);
    }
    ~ComposerTest() override {
        for (const auto& alert : alerts_) alert->setDelegate(nullptr);
        FC::resetForTesting();  // the composer goes before the recorder it listens to
        settle();
        FCRecorder::resetForTesting();
        platform::Alert::setPresenter(previous_);
        unsetenv(platform::audio::kAudioInputWavSetting);
        platform::audio::setDeviceOpeningFailsForTesting(false);
        platform::audio::AudioSession::shared().resetForTesting();
        Transaction::flush();
    }

    // Runs the main loop for seconds of virtual time: screens slide in and out meanwhile.
    static void settle(double seconds = 1) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }

    // The facade's composer, presented over the root screen.
    FCViewController& open() {
        navigation_ =
            std::dynamic_pointer_cast<NavigationController>(FC::instance().feedbackViewController());
        EXPECT_TRUE(navigation_);
        main_->presentModalViewController(navigation_, false);
        settle();
        return static_cast<FCViewController&>(*navigation_->viewControllers().front());
    }
    bool composerShown() const { return main_->modalViewController() != nullptr; }

    // A picture file in the photo folder, which the picker lists by name.
    static void addPhoto(const std::string& name, const Image& image) {
        fs::create_directories(photosFolder());
        image.writePNG(photosFolder() / name);
    }

    // The picture of an attachment, decoded.
    static std::shared_ptr<Image> pictureOf(const FCAttachmentItem& item) {
        return Image::fromPNGData(std::vector<uint8_t>(item.data().begin(), item.data().end()));
    }

    Bitmap snapshot(const std::string& name, float scale = 1) {
        Transaction::flush();
        Bitmap picture = render(*app_.keyWindow().layer(), mediaTime(), scale);
        picture.writePNG(uitest::outputPath(name));
        return picture;
    }

    // Compares with the stored reference of the same name (QV_UPDATE_GOLDENS=1 writes it again).
    static void expectMatchesReference(const Bitmap& bitmap, const std::string& name) {
        uitest::expectMatchesReference(bitmap,
                                       testsupport::fixturesDir() / "ui" / "feedback" / (name + ".png"));
    }

    DeviceProfileScope device_;
    Application app_{nullptr};
    std::shared_ptr<ViewController> main_ = std::make_shared<ViewController>();
    std::shared_ptr<NavigationController> navigation_;
    std::vector<std::shared_ptr<platform::Alert>> alerts_;
    platform::Alert::Presenter previous_;
};

}  // namespace composertest
