// qax: the converter's application, its main screen in a window.
//   qax [--device phone|tablet] [--orientation portrait|landscape|...] [--scale 1|2] [--lang en|fr]
//       [--headless] [--scenario FILE --out DIR [--golden DIR]] [--window] [--exit-after S]
//       [--gallery DIR]
// The device, its orientation and scale default to QV_DEVICE's (a phone in portrait at scale 1); the
// language to the environment's. Without --headless it opens the window (closing it, ctrl + q, SIGINT
// or SIGTERM end it, the state saved); headless it runs until SIGINT or SIGTERM. A scenario (see
// ui/present/Scenario.h) is played headless on the virtual clock, or in the window with --window.
// --exit-after ends it as SIGTERM does after S seconds. --gallery writes PNGs of the views no screen
// places into DIR, lists them and ends. Exit status 0; 1 when the bundle is incomplete (its manifest
// says), or the window, a gallery file or a scenario fails; 2 for a bad command line.
#include "app/AppDelegate.h"
#include "app/QVGallery.h"
#include "feedback/FC.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "ui/DeviceProfile.h"
#include "ui/present/Application.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr programs::Option kOptions[] = {
    programs::choice("device", "phone|tablet", "the device (default: QV_DEVICE's, else a phone)"),
    programs::choice("orientation", "portrait|landscape|landscape-left|landscape-right|upside-down",
                     "its orientation (a phone stays in portrait)"),
    programs::choice("scale", "1|2", "pixels a point"),
    programs::choice("lang", "en|fr", "the interface's language (default: the environment's)"),
    programs::flag("headless", "run without a window, until SIGINT or SIGTERM"),
    programs::flag("window",
                   "play the scenario in a window (without --scenario, the window "
                   "opens anyway unless --headless)"),
    programs::text("scenario", "FILE",
                   "play a scenario (ui/present/Scenario.h), headless on the virtual "
                   "clock unless --window"),
    programs::text("out", "DIR",
                   "the folder of the scenario's snapshots and dumps (needed with "
                   "--scenario)"),
    programs::text("golden", "DIR", "compare the scenario's dumps with those of DIR"),
    programs::decimal("exit-after", "SECONDS", 0, std::numeric_limits<double>::infinity(),
                      "end as SIGTERM does after that many seconds"),
    programs::text("gallery", "DIR",
                   "write PNGs of the views no screen places into DIR, list them "
                   "and end"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "qax",
    .description = R"(The converter's application, its main screen in a window. Closing the window,
ctrl + q, SIGINT or SIGTERM end it, the state saved.)",
    .options = kOptions,
    .epilogue = R"(Example:
  qax --device tablet --orientation landscape --scenario shot.scn --out out/

Exit status:
  0  ended normally
  1  the bundle is incomplete, or the window, a gallery file or a scenario
     failed
  2  usage error)",
};

struct Options {
    std::optional<std::string> device, orientation, scale, language;
};

// The device of the options over QV_DEVICE's; false when they do not name one.
bool chooseDevice(const Options& options) {
    using platform::ui::DeviceProfile;
    const DeviceProfile& current = DeviceProfile::current();
    if (!options.device && !options.orientation && !options.scale) return true;
    std::string text = options.device.value_or(current.isTablet() ? "tablet" : "phone");
    text += "@" + options.scale.value_or(std::to_string(static_cast<int>(current.screenScale()))) + "x";
    if (options.orientation) text += "," + *options.orientation;
    auto profile = DeviceProfile::parse(text);
    if (!profile) return false;
    if (!options.orientation) profile->setOrientation(current.orientation());
    DeviceProfile::current() = *profile;
    return true;
}

// A phone's main screen does not turn: a phone asked for in landscape starts in portrait, and says so.
void keepAPhoneInPortrait() {
    platform::ui::DeviceProfile& device = platform::ui::DeviceProfile::current();
    if (device.isTablet() || !device.isLandscape()) return;
    std::fprintf(stderr, "qax: a phone stays in portrait; the landscape orientation asked for is not used\n");
    device.setOrientation(platform::ui::kOrientationPortrait);
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    auto given = [&](std::string_view option) -> std::optional<std::string> {
        if (const auto value = arguments.text(option)) return std::string(*value);
        return std::nullopt;
    };
    const Options options{given("device"), given("orientation"), given("scale"), given("lang")};
    const std::optional<std::string> scenario = given("scenario");
    // Snapshots go where they are asked for, never into whatever folder qax was started in.
    if (scenario && !arguments.has("out")) return kCommandLine.usageError("--scenario needs --out DIR");
    if (!scenario && (arguments.has("out") || arguments.has("golden")))
        return kCommandLine.usageError("--out and --golden go with --scenario");
    if (!chooseDevice(options))
        return kCommandLine.usageError("no such device: " + options.device.value_or("") + " " +
                                       options.orientation.value_or(""));
    keepAPhoneInPortrait();
    if (options.language) {
        platform::setPreferredLanguages({*options.language});
        platform::Locale::setCurrentIdentifier(*options.language == "fr" ? "fr_FR" : "en_US");
    }
    // After the language: the start-up loads the unit names of the language it finds.
    // In a window it holds 15 at once (the display's connection, the store and its journals, the requests
    // of rates and feedback on their way), and more while it speaks, plays or opens links.
    const programs::Program program("qax", {.preferences = true, .mainLoop = true, .descriptors = 32});
    if (auto lacking = programs::Program::bundleLacks()) return program.fail(*lacking);

    if (const auto gallery = given("gallery")) {
        std::string error;
        const auto written = QVGallery::write(*gallery, error);
        if (written.empty()) return program.fail(error);
        for (const auto& path : written) std::printf("%s\n", path.c_str());
        return 0;
    }

    // Application::main reads [--scenario FILE --out DIR [--golden DIR]] [--window].
    std::vector<std::string> words{argv[0]};
    if (scenario) {
        words.insert(words.end(), {"--scenario", *scenario, "--out", *given("out")});
        if (const auto golden = given("golden")) words.insert(words.end(), {"--golden", *golden});
    }
    if (arguments.has("window") || (!arguments.has("headless") && !scenario)) words.emplace_back("--window");
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);

    // Ends the run the way a person's SIGTERM does, so that the state is saved on the way out.
    std::shared_ptr<platform::Timer> exitTimer;
    const auto exitAfter = arguments.decimal("exit-after");
    if (exitAfter && !scenario) {
        exitTimer = platform::Timer::create(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(*exitAfter)),
            false, [](platform::Timer&) { std::raise(SIGTERM); });
        platform::RunLoop::main().addTimer(exitTimer);
    }
    // Runs before main returns, while the network layer is still there: the feedback client's work on
    // its way is cancelled, and an upload cut short goes back to the outbox.
    struct ShutDown {
        ~ShutDown() { FC::instance().shutDown(); }
    } shutDown;
    const int status = platform::ui::Application::main(static_cast<int>(args.size()) - 1, args.data(),
                                                       [] { return std::make_unique<AppDelegate>(); });
    // What a save on the way found busy is made now; what could not be saved at all (said when it was
    // tried) ends the run with 1.
    if (platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
        status == 0 && !defaults.synchronize())
        return 1;
    return status;
}
