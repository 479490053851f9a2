// qax: the converter's application, its main screen in a window.
//   qax [--device phone|tablet] [--orientation portrait|landscape|...] [--scale 1|2] [--lang en|fr]
//       [--headless] [--scenario FILE --out DIR [--golden DIR]] [--exit-after S] [--gallery DIR]
// The device, its orientation and scale default to QV_DEVICE's (a phone in portrait at scale 1); the
// language to the environment's. Without --headless it opens the window (closing it, ctrl + q, SIGINT
// or SIGTERM end it, the state saved); headless it runs until SIGINT or SIGTERM. A scenario (see
// ui/present/Scenario.h) is played headless on the virtual clock, or in the window with --window.
// --exit-after ends it as SIGTERM does after S seconds. --gallery writes PNGs of the views no screen
// places into DIR, lists them and ends. Exit status 0; 1 when the window, a gallery file or a
// scenario fails; 2 for a bad command line.
#include "app/AppDelegate.h"
#include "app/QVGallery.h"
#include "feedback/FC.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "startup/Program.h"
#include "ui/DeviceProfile.h"
#include "ui/present/Application.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

int usage(int status) {
    std::fprintf(
        status == 0 ? stdout : stderr,
        "usage: qax [--device phone|tablet] [--orientation portrait|landscape|landscape-left|"
        "landscape-right|upside-down]\n"
        "           [--scale 1|2] [--lang en|fr] [--headless] [--scenario FILE --out DIR [--golden DIR]]\n"
        "           [--exit-after SECONDS] [--gallery DIR]\n");
    return status;
}

struct Options {
    std::optional<std::string> device, orientation, scale, language;
    bool headless = false;
    std::optional<double> exitAfter;
    std::optional<std::string> gallery;
    std::vector<std::string> passed;  // for the application: the scenario and its folders, --window
    bool scenario = false;
};

// nullopt for a bad command line.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&] { return std::string(argv[++i]); };
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--device" && hasValue) {
            options.device = value();
            if (*options.device != "phone" && *options.device != "tablet") return std::nullopt;
        } else if (arg == "--orientation" && hasValue) {
            options.orientation = value();
        } else if (arg == "--scale" && hasValue) {
            options.scale = value();
            if (*options.scale != "1" && *options.scale != "2") return std::nullopt;
        } else if (arg == "--lang" && hasValue) {
            options.language = value();
            if (*options.language != "en" && *options.language != "fr") return std::nullopt;
        } else if (arg == "--exit-after" && hasValue) {
            char* end = nullptr;
            const std::string text = value();
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(seconds >= 0)) return std::nullopt;
            options.exitAfter = seconds;
        } else if ((arg == "--scenario" || arg == "--out" || arg == "--golden") && hasValue) {
            options.scenario = options.scenario || arg == "--scenario";
            options.passed.emplace_back(arg);
            options.passed.push_back(value());
        } else if (arg == "--gallery" && hasValue) {
            options.gallery = value();
        } else if (arg == "--window") {
            options.passed.emplace_back(arg);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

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
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h"))
        return usage(0);
    auto options = parse(argc, argv);
    if (!options || !chooseDevice(*options)) return usage(2);
    keepAPhoneInPortrait();
    if (options->language) {
        platform::setPreferredLanguages({*options->language});
        platform::Locale::setCurrentIdentifier(*options->language == "fr" ? "fr_FR" : "en_US");
    }
    // After the language: the start-up loads the unit names of the language it finds.
    const programs::Program program("qax", {.preferences = true, .mainLoop = true});
    if (auto lacking = programs::Program::bundleLacks()) return program.fail(*lacking);

    if (options->gallery) {
        std::string error;
        const auto written = QVGallery::write(*options->gallery, error);
        if (written.empty()) {
            std::fprintf(stderr, "qax: %s\n", error.c_str());
            return 1;
        }
        for (const auto& path : written) std::printf("%s\n", path.c_str());
        return 0;
    }

    std::vector<std::string> arguments{argv[0]};
    arguments.insert(arguments.end(), options->passed.begin(), options->passed.end());
    if (!options->headless && !options->scenario) arguments.emplace_back("--window");
    std::vector<char*> args;
    for (auto& argument : arguments) args.push_back(argument.data());
    args.push_back(nullptr);

    // Ends the run the way a person's SIGTERM does, so that the state is saved on the way out.
    std::shared_ptr<platform::Timer> exitTimer;
    if (options->exitAfter && !options->scenario) {
        exitTimer = platform::Timer::create(std::chrono::duration_cast<platform::Clock::duration>(
                                                std::chrono::duration<double>(*options->exitAfter)),
                                            false, [](platform::Timer&) { std::raise(SIGTERM); });
        platform::RunLoop::main().addTimer(exitTimer);
    }
    // Runs before main returns, while the network layer is still there: the feedback client's work on
    // its way is cancelled, and an upload cut short goes back to the outbox.
    struct ShutDown {
        ~ShutDown() { FC::instance().shutDown(); }
    } shutDown;
    return platform::ui::Application::main(static_cast<int>(args.size()) - 1, args.data(),
                                           [] { return std::make_unique<AppDelegate>(); });
}
