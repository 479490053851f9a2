#include "ui/present/Scenario.h"

#include "platform/Alert.h"
#include "platform/Clock.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "ui/Accelerometer.h"
#include "ui/AnimationClock.h"
#include "ui/DeviceProfile.h"
#include "ui/DumpFormat.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/ScrollView.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Switch.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextInput.h"
#include "ui/present/Application.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace platform::ui {
namespace {

constexpr double kSettleVirtualLimit = 30;
constexpr auto kSettleRealLimit = std::chrono::seconds(10);

std::map<int, std::function<bool()>>& backgroundWork() {
    static std::map<int, std::function<bool()>> work;
    return work;
}

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Splits a line into words; a quoted word keeps its spaces. False on an unclosed quote.
bool splitWords(const std::string& line, std::vector<std::string>& words) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                } else {
                    word += c;
                }
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::optional<double> number(const std::string& word) {
    double value = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct Verb {
    const char* name;
    size_t minArgs, maxArgs;
};

constexpr Verb kVerbs[] = {
    {"device", 1, 1}, {"orientation", 1, 1}, {"language", 1, 1},   {"tap", 1, 1},        {"longpress", 1, 2},
    {"swipe", 2, 2},  {"pan", 2, 3},         {"pinch", 3, 3},      {"type", 1, 1},       {"key", 1, 1},
    {"tilt", 3, 3},   {"rotate", 0, 0},      {"background", 0, 0}, {"foreground", 0, 0}, {"advance", 1, 1},
    {"settle", 0, 0}, {"snapshot", 1, 1},    {"dump", 1, 1},       {"expect", 2, 2},     {"alert", 1, 1},
};

const Verb* findVerb(const std::string& name) {
    for (const Verb& verb : kVerbs) {
        if (name == verb.name) return &verb;
    }
    return nullptr;
}

bool isStageVerb(const std::string& verb) {
    return verb == "device" || verb == "orientation" || verb == "language";
}

// A file name of the output folder: letters, digits, "-", "_" and ".", not starting with ".".
bool isPlainName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

// What "on" may name: a kind of device, or a language code of two or three lower-case letters.
bool isCondition(const std::string& word) {
    if (word == "phone" || word == "tablet") return true;
    if (word.size() < 2 || word.size() > 3) return false;
    for (char c : word) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Whether the device or the preferred language is the one a condition names.
bool holds(const std::string& condition) {
    if (condition == "phone" || condition == "tablet")
        return (condition == "tablet") == DeviceProfile::current().isTablet();
    const auto languages = preferredLanguages();
    return !languages.empty() && languages.front() == condition;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What "expect" reads of a view.
std::optional<std::string> viewValue(View& view, const std::string& key) {
    if (key == "text") {
        if (auto* label = dynamic_cast<Label*>(&view)) return label->text();
        if (auto* field = dynamic_cast<TextField*>(&view)) return field->text();
    } else if (key == "title") {
        if (auto* button = dynamic_cast<Button*>(&view)) return button->currentTitle();
    } else if (key == "on") {
        if (auto* toggle = dynamic_cast<Switch*>(&view)) return toggle->isOn() ? "1" : "0";
    } else if (key == "value") {
        if (auto* slider = dynamic_cast<Slider*>(&view)) return detail::formatNumber(slider->value());
        return view.accessibilityValue();
    } else if (key == "label") {
        return view.accessibilityLabel();
    } else if (key == "hidden") {
        return view.isHidden() ? "1" : "0";
    } else if (key == "alpha") {
        return detail::formatNumber(view.alpha());
    } else if (key == "frame") {
        return detail::formatRect(view.frame());
    }
    return std::nullopt;
}

bool visibleInTree(const View& view) {
    for (const View* v = &view; v != nullptr; v = v->superview()) {
        if (v->isHidden() || !(v->alpha() > 0)) return false;
    }
    return true;
}

View* findIn(View& view, const std::string& identifier) {
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (View* found = findIn(**it, identifier)) return found;
    }
    return view.identifier() == identifier && visibleInTree(view) ? &view : nullptr;
}

}  // namespace

std::optional<Scenario> Scenario::parse(const std::string& text, const std::string& fileName, Error* error) {
    Scenario scenario;
    scenario.fileName_ = fileName;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& message) {
        if (error) *error = Error("Scenario", 1, fileName + ":" + std::to_string(number) + ": " + message);
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        if (!splitWords(line, words)) return fail("unclosed quote");
        if (words.empty() || words[0][0] == '#') continue;
        std::string onlyOn;
        if (words[0] == "on") {
            if (words.size() < 3 || !isCondition(words[1]))
                return fail("on takes phone, tablet or a language code, and a command");
            onlyOn = words[1];
            words.erase(words.begin(), words.begin() + 2);
        }
        const Verb* verb = findVerb(words[0]);
        if (verb == nullptr) return fail("unknown command \"" + words[0] + "\"");
        const size_t count = words.size() - 1;
        if (count < verb->minArgs || count > verb->maxArgs) {
            return fail(words[0] + " takes " + std::to_string(verb->minArgs) +
                        (verb->maxArgs != verb->minArgs ? " to " + std::to_string(verb->maxArgs) : "") +
                        " argument(s), not " + std::to_string(count));
        }
        ScenarioCommand command;
        command.line = number;
        command.verb = words[0];
        command.args.assign(words.begin() + 1, words.end());
        command.onlyOn = std::move(onlyOn);
        scenario.commands_.push_back(std::move(command));
    }
    return scenario;
}

std::optional<Scenario> Scenario::load(const std::filesystem::path& path, Error* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = Error("Scenario", 2, path.string() + ": cannot be read");
        return std::nullopt;
    }
    return parse(readFile(path), path.string(), error);
}

int Scenario::registerBackgroundWork(std::function<bool()> busy) {
    static int next = 0;
    backgroundWork()[++next] = std::move(busy);
    return next;
}

void Scenario::unregisterBackgroundWork(int token) {
    backgroundWork().erase(token);
}

ScenarioRunner::ScenarioRunner(Application& app, Options options) : app_(app), options_(std::move(options)) {
    // Scenarios are deterministic: the application runs on the virtual clock.
    if (!Clock::isVirtual()) {
        // A fixed start keeps every run's times, and so its dumps, the same.
        Clock::useVirtualTime(Clock::time_point{} + std::chrono::hours(1));
        virtualTimeOwned_ = true;
    }
}

ScenarioRunner::~ScenarioRunner() {
    if (virtualTimeOwned_) Clock::useRealTime();
}

std::optional<Error> ScenarioRunner::run(const Scenario& scenario) {
    fileName_ = scenario.fileName();
    if (options_.onScreen) {
        std::string error;
        if (!app_.keyWindow().openOnScreen(&error)) return Error("Scenario", 3, "no window: " + error);
    }
    for (const ScenarioCommand& command : scenario.commands()) {
        if (auto error = step(command)) return error;
    }
    if (app_.state() == Application::State::NotRunning && !app_.launch()) {
        return Error("Scenario", 1, fileName_ + ": the application did not launch");
    }
    return std::nullopt;
}

std::optional<Error> ScenarioRunner::step(const ScenarioCommand& command) {
    if (!command.onlyOn.empty() && !holds(command.onlyOn)) return std::nullopt;
    if (!isStageVerb(command.verb) && app_.state() == Application::State::NotRunning) {
        if (!app_.launch()) return Error("Scenario", 1, fileName_ + ": the application did not launch");
        Transaction::flush();
    }
    std::optional<std::string> failure = perform(command);
    Transaction::flush();
    if (options_.onScreen) showFrame();
    if (!failure) return std::nullopt;
    return Error("Scenario", 1, fileName_ + ":" + std::to_string(command.line) + ": " + *failure);
}

void ScenarioRunner::showFrame() {
    app_.keyWindow().presentFrame();
}

std::optional<std::string> ScenarioRunner::place(const std::string& word, Point& at) const {
    if (word.starts_with("#")) {
        View* view = findView(word.substr(1));
        if (view == nullptr) return "no visible view " + word;
        const Rect b = view->bounds();
        at = view->convertPointTo({b.midX(), b.midY()}, nullptr);
        return std::nullopt;
    }
    const size_t comma = word.find(',');
    if (comma != std::string::npos) {
        auto x = number(word.substr(0, comma)), y = number(word.substr(comma + 1));
        if (x && y) {
            at = {static_cast<float>(*x), static_cast<float>(*y)};
            return std::nullopt;
        }
    }
    return "\"" + word + "\" is neither X,Y nor #id";
}

View* ScenarioRunner::findView(const std::string& identifier) const {
    return findIn(app_.keyWindow().rootView(), identifier);
}

std::string ScenarioRunner::dumpText() const {
    Window& window = app_.keyWindow();
    window.snapshot();  // commits and lays out what is pending
    return dumpTree(*window.rootView().layer(), mediaTime());
}

void ScenarioRunner::settle() {
    const auto realStart = std::chrono::steady_clock::now();
    auto busy = [] {
        for (const auto& [token, check] : backgroundWork()) {
            if (check()) return true;
        }
        return false;
    };
    while (busy() && std::chrono::steady_clock::now() - realStart < kSettleRealLimit) {
        RunLoop::main().runOnce(RunLoop::kDefaultMode, Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto limit = Clock::now() + seconds(kSettleVirtualLimit);
    TouchSynthesizer touches(app_.keyWindow());
    while (Clock::now() < limit) {
        Transaction::flush();
        RunLoop::main().runOnce(RunLoop::kDefaultMode, Clock::now());
        const bool animating =
            detail::AnimationClock::shared().hasFiniteAnimations() || ScrollView::movingCount() > 0;
        const auto timer = RunLoop::main().nextOneShotTimerDate();
        if (!animating && !timer) break;
        touches.wait(TouchSynthesizer::kStep);
    }
}

std::optional<std::string> ScenarioRunner::perform(const ScenarioCommand& command) {
    const std::string& verb = command.verb;
    const auto& args = command.args;
    Window& window = app_.keyWindow();
    TouchSynthesizer touches(window);
    if (verb == "device") {
        auto profile = DeviceProfile::parse(args[0]);
        if (!profile) return "unknown device \"" + args[0] + "\"";
        DeviceProfile::current() = *profile;
        // The application's interface follows the new device's orientation, as after a turn.
        NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification,
                                                 &DeviceProfile::current());
        window.updateOrientation();
        app_.contentView().setFrame(window.rootView().bounds());
        app_.overlayView().setFrame(window.rootView().bounds());
        return std::nullopt;
    }
    if (verb == "orientation") {
        auto orientation = orientationNamed(args[0]);
        if (!orientation) return "unknown orientation \"" + args[0] + "\"";
        DeviceProfile::current().setOrientation(*orientation);
        return std::nullopt;
    }
    if (verb == "language") {
        // As qax's --lang: the language, and the numbers written as its readers write them.
        if (args[0] == "en" || args[0] == "fr")
            Locale::setCurrentIdentifier(args[0] == "fr" ? "fr_FR" : "en_US");
        setPreferredLanguages({args[0]});
        return std::nullopt;
    }
    if (verb == "rotate") {
        window.turn();
        return std::nullopt;
    }
    if (verb == "background") {
        app_.enterBackground();
        return std::nullopt;
    }
    if (verb == "foreground") {
        app_.enterForeground();
        return std::nullopt;
    }
    if (verb == "advance" || verb == "longpress" || verb == "pan") {
        const std::string& text = verb == "advance"                         ? args[0]
                                  : args.size() > (verb == "pan" ? 2u : 1u) ? args.back()
                                                                            : "";
        double duration = verb == "longpress" ? 1 : 0.3;
        if (!text.empty()) {
            auto value = number(text);
            if (!value || *value < 0 || *value > 3600) return "\"" + text + "\" is not a number of seconds";
            duration = *value;
        }
        if (verb == "advance") {
            touches.wait(duration);
            return std::nullopt;
        }
        Point from, to;
        if (auto bad = place(args[0], from)) return bad;
        if (verb == "longpress") {
            touches.down(1, from);
            touches.wait(duration);
            touches.up(1, from);
            return std::nullopt;
        }
        if (auto bad = place(args[1], to)) return bad;
        touches.pan(from, to, duration);
        return std::nullopt;
    }
    if (verb == "tap" || verb == "swipe") {
        Point from, to;
        if (auto bad = place(args[0], from)) return bad;
        if (verb == "tap") {
            touches.tap(from);
            return std::nullopt;
        }
        if (auto bad = place(args[1], to)) return bad;
        touches.swipe(from, to);
        return std::nullopt;
    }
    if (verb == "pinch") {
        Point center;
        if (auto bad = place(args[0], center)) return bad;
        auto from = number(args[1]), to = number(args[2]);
        if (!from || !to || *from <= 0 || *to <= 0) return "pinch distances must be positive numbers";
        touches.pinch(center, static_cast<float>(*from), static_cast<float>(*to));
        return std::nullopt;
    }
    if (verb == "tilt") {
        auto x = number(args[0]), y = number(args[1]), z = number(args[2]);
        if (!x || !y || !z) return "tilt takes three numbers";
        Accelerometer::shared().setCurrentAcceleration(*x, *y, *z);
        return std::nullopt;
    }
    if (verb == "type" || verb == "key") return typeText(verb, args[0]);
    if (verb == "settle") {
        settle();
        return std::nullopt;
    }
    if (verb == "snapshot" || verb == "dump") {
        if (!isPlainName(args[0])) return "\"" + args[0] + "\" is not a plain file name";
        std::error_code ignored;
        std::filesystem::create_directories(options_.outputDir, ignored);
        if (verb == "snapshot") {
            const auto path = options_.outputDir / (args[0] + ".png");
            if (!window.snapshot().writePNG(path)) return "cannot write " + path.string();
            return std::nullopt;
        }
        return writeDump(args[0]);
    }
    if (verb == "expect") {
        const std::string& target = args[0];
        const size_t dot = target.rfind('.');
        if (!target.starts_with("#") || dot == std::string::npos || dot < 2) return "expect takes #id.key";
        View* view = findView(target.substr(1, dot - 1));
        if (view == nullptr) return "no visible view " + target.substr(0, dot);
        auto value = viewValue(*view, target.substr(dot + 1));
        if (!value) return "a view of that kind has no key \"" + target.substr(dot + 1) + "\"";
        if (*value != args[1]) return target + " is \"" + *value + "\", not \"" + args[1] + "\"";
        return std::nullopt;
    }
    if (verb == "alert") {
        auto index = number(args[0]);
        auto alerts = Alert::visibleAlerts();
        if (alerts.empty()) return "no alert is showing";
        const auto& alert = alerts.front();
        if (!index || *index < 0 || *index >= static_cast<double>(alert->buttonTitles().size()) ||
            *index != std::floor(*index)) {
            return "the alert \"" + alert->title() + "\" has no button " + args[0];
        }
        alert->dismissWithClickedButtonIndex(static_cast<int>(*index));
        return std::nullopt;
    }
    return "unknown command \"" + verb + "\"";
}

std::optional<std::string> ScenarioRunner::writeDump(const std::string& name) {
    const std::string text = dumpText();
    const auto path = options_.outputDir / (name + ".txt");
    if (std::ofstream out(path, std::ios::binary); !(out << text)) return "cannot write " + path.string();
    if (options_.goldenDir.empty()) return std::nullopt;
    const auto golden = options_.goldenDir / (name + ".txt");
    const char* update = std::getenv("QV_UPDATE_GOLDENS");
    if (update != nullptr && std::string_view(update) == "1") {
        std::ofstream(golden, std::ios::binary) << text;
        return std::nullopt;
    }
    if (!std::filesystem::exists(golden)) return "no golden dump " + golden.string();
    const std::string expected = readFile(golden);
    if (expected == text) return std::nullopt;
    // The first line that differs says where.
    std::istringstream a(expected), b(text);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) break;
        if (la != lb || ha != hb) {
            return "dump " + name + " differs from " + golden.string() + " at line " + std::to_string(line) +
                   ": expected \"" + (ha ? la : "") + "\", got \"" + (hb ? lb : "") + "\"";
        }
    }
    return "dump " + name + " differs from " + golden.string();
}

std::optional<std::string> ScenarioRunner::typeText(const std::string& verb, const std::string& text) {
    auto* input = dynamic_cast<TextInput*>(app_.keyWindow().firstResponder());
    if (input == nullptr) return verb + ": no text input has the focus";
    TouchSynthesizer touches(app_.keyWindow());
    if (verb == "key") {
        if (text == "return") {
            input->insertText("\n");
        } else if (text == "delete") {
            input->deleteBackward();
        } else if (text.size() == 1 || (text.size() <= 4 && static_cast<unsigned char>(text[0]) >= 0xC0)) {
            input->insertText(text);
        } else {
            return "unknown key \"" + text + "\"";
        }
        touches.wait(TouchSynthesizer::kStep);
        return std::nullopt;
    }
    // Key by key: one character (UTF-8 sequence) a step.
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        input->insertText(std::string_view(text).substr(i, length));
        i += length;
        touches.wait(TouchSynthesizer::kStep);
    }
    return std::nullopt;
}

}  // namespace platform::ui
