// Everything the speech client shows, for a program with a window to install at launch:
//
//     speechui::SpeechScreens speechScreens(application);
//     speechScreens.install();
//
// the pop-ups (SPPopupScreen.h), and the banners, web pages and SMS composer of the service's replies
// (SpeechActionScreens.h). Without it the speech client runs headless, as `speak` does.
#pragma once

#include "speech/ui/SPPopupScreen.h"
#include "speech/ui/SpeechActionScreens.h"

namespace speechui {

struct SpeechScreens {
    explicit SpeechScreens(platform::ui::Application& application)
        : popups(application), actions(application) {}
    void install() {
        popups.install();
        actions.install();
    }

    SPPopupScreen popups;
    SpeechActionScreens actions;
};

}  // namespace speechui
