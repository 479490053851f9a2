// categoryviews: the category views as the main screen shows them, through the view host.
//   categoryviews gallery OUTDIR [--device phone|tablet[@2x]] [--landscape] [--types 1,14]
//       loads each built view (or those listed) with its category's default conversion, sets the value
//       at 0, 50 and 100 % of the bounds through the conversion data manager, and writes
//       <category>-<percent>-<ms>.png as the picture stands 100 ms, 1 s and 3 s after each setting
//       (virtual time, fixed random seed: the same bytes on every run), and index.png, every view at
//       50 %. The device is held level but for the last two seconds at 50 %, when it leans to the
//       right (the fluids tilt in <category>-50-3000.png and the index). Nothing is heard: the sounds go to a
//       loopback device.
//   categoryviews show TYPE [--device ...] [--landscape]
//       shows the category's view in a window with the stored conversion: the mouse is a finger,
//       ctrl + wheel pinches, ctrl + the arrow keys tilt the device, ctrl + o turns it, "s" switches
//       the sounds on and off, ctrl + q closes. QV_DEVICE chooses the device when --device is not given.
// Exit status 0, 1 when a picture or the window cannot be made, 2 for a bad command line.
#include "audio/AudioDevice.h"
#include "model/ModelNotifications.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "ui/Accelerometer.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "views/QVCategoryViewHost.h"
#include "views/QVCategoryViews.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace platform::ui;
using platform::Clock;
using platform::Decimal;
using platform::RunLoop;

namespace {

const Color kStageColor = Color::rgba(0.11f, 0.12f, 0.14f);
// The sideways pull of the device held tilted for the half-way pictures.
constexpr double kTilt = 0.25;

constexpr programs::Option kOptions[] = {
    programs::text("device", "phone|tablet[@2x]", "the device (default: QV_DEVICE's, else a phone)"),
    programs::flag("landscape", "the device turned to landscape"),
    programs::text("types", "1,14", "only the views of these category numbers"),
};

constexpr programs::Command kCommands[] = {
    {.name = "gallery",
     .operands = "OUTDIR",
     .options = "device landscape types",
     .help = "draw each view (or those listed) at 0, 50 and 100 % of its "
             "category's default conversion, 100 ms, 1 s and 3 s after each "
             "setting, into OUTDIR/<category>-<percent>-<ms>.png, and "
             "OUTDIR/index.png with every view at 50 %"},
    {.name = "show",
     .operands = "TYPE",
     .options = "device landscape",
     .help = "show the category's view in a window with the stored conversion"},
};

constexpr programs::CommandLine kCommandLine{
    .name = "categoryviews",
    .description = "The category views as the main screen shows them, through the view host.",
    .options = kOptions,
    .commands = kCommands,
    .epilogue = R"(The gallery runs in virtual time with a fixed random seed (the same bytes on
every run); nothing is heard. In the window the mouse is a finger, ctrl + wheel
pinches, ctrl + the arrow keys tilt the device, ctrl + o turns it, "s" switches
the sounds on and off, ctrl + q closes.

Exit status:
  0  drawn (or the window closed)
  1  a picture or the window cannot be made
  2  usage error (an unknown category among them))",
};

struct Options {
    std::string device;  // empty: QV_DEVICE or the default phone
    bool landscape = false;
    std::vector<QVConversionUnitType> types;
};

std::optional<std::vector<QVConversionUnitType>> parseTypes(const std::string& text) {
    std::vector<QVConversionUnitType> types;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long type = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0') return std::nullopt;
        types.push_back(static_cast<QVConversionUnitType>(type));
    }
    return types;
}

std::optional<DeviceProfile> deviceFor(const Options& options) {
    if (options.device.empty() && !options.landscape) return DeviceProfile::current();
    std::string text = options.device.empty() ? "phone" : options.device;
    if (options.landscape) text += ",landscape";
    return DeviceProfile::parse(text);
}

float viewSide() {
    return DeviceProfile::current().isTablet() ? 512 : 256;
}

std::string categoryName(QVConversionUnitType type) {
    return QVConversionManager::sharedManager().internalNameForType(type).value_or(std::to_string(type));
}

// The source value at a share of the current bounds.
std::optional<Decimal> valueAt(int percent) {
    const QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    if (!manager.sourceMinBound() || !manager.sourceMaxBound()) return std::nullopt;
    const Decimal& min = *manager.sourceMinBound();
    const Decimal range = manager.sourceMaxBound()->subtract(min);
    return min.add(range.multiply(Decimal::fromInteger(percent)).divide(Decimal::fromInteger(100)));
}

void runFor(double seconds) {
    RunLoop::main().runUntil(
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// The host on a dark stage of its own size, as the explorer shows it.
struct Stage {
    std::shared_ptr<View> root;
    std::shared_ptr<QVCategoryViewHost> host;
};

Stage makeStage(float width, float height) {
    Stage stage{View::create({0, 0, width, height}), QVCategoryViewHost::create({0, 0, width, height})};
    stage.root->setBackgroundColor(kStageColor);
    stage.root->addSubview(stage.host);
    return stage;
}

bool writePicture(const Bitmap& bitmap, const std::filesystem::path& path) {
    std::string error;
    if (bitmap.writePNG(path, &error)) return true;
    std::fprintf(stderr, "categoryviews: %s\n", error.c_str());
    return false;
}

// Every view at 50 %, five a row, named below.
bool writeIndex(const std::vector<std::pair<QVConversionUnitType, Bitmap>>& frames,
                const std::filesystem::path& path) {
    if (frames.empty()) return true;
    const float side = viewSide();
    const float label = 24;
    const int columns = std::min<int>(5, static_cast<int>(frames.size()));
    const int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
    ImageContext sheet({columns * side, rows * (side + label)}, DeviceProfile::current().screenScale());
    sheet.setFillColor(kStageColor);
    sheet.fillRect({0, 0, columns * side, rows * (side + label)});
    for (size_t i = 0; i < frames.size(); ++i) {
        const float x = static_cast<float>(i % columns) * side;
        const float y = static_cast<float>(i / columns) * (side + label);
        if (const auto& image = frames[i].second.image()) sheet.drawImage(*image, {x, y, side, side});
        sheet.drawText(QVConversionManager::sharedManager().labelForType(frames[i].first),
                       {x, y + side + 4, side, 18}, Font::boldSystemFont(13), Color::white(0.85f),
                       TextAlignment::Center);
    }
    return writePicture(Bitmap(sheet.image()), path);
}

int gallery(const std::filesystem::path& folder, const Options& options) {
    const std::vector<QVConversionUnitType> types =
        options.types.empty() ? QVCategoryViews::builtTypes() : options.types;
    for (QVConversionUnitType type : types) {
        if (!QVCategoryViews::create(type))
            return kCommandLine.usageError("category " + std::to_string(type) + " has no view");
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "categoryviews: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    // Fixed times and seeds keep every run's pictures the same.
    Clock::useVirtualTime(Clock::time_point{} + std::chrono::hours(1));
    std::srand(1);
    ::srandom(1);
    platform::audio::useLoopbackDevice(22050);
    // The values are set in the unit of the bounds and must stay in it: written out in larger units
    // ("10 days" as "1 week 3 days") the source would be counted in weeks against bounds in days, and
    // the hourglass's 100 % would show 14 %. The setting changes for this run only: nothing here saves.
    platform::UserDefaults::standardUserDefaults().setBool(false, kQVNormalizeInputKey);

    QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    const float side = viewSide();
    const float scale = DeviceProfile::current().screenScale();
    std::vector<std::pair<QVConversionUnitType, Bitmap>> halfway;
    for (QVConversionUnitType type : types) {
        const std::optional<std::string> conversion = QVAppPreferences::defaultConversionForType(type);
        if (!conversion || !manager.populateFromString(*conversion)) {
            std::fprintf(stderr, "categoryviews: category %d has no default conversion\n", type);
            return 1;
        }
        Stage stage = makeStage(side, side);
        stage.host->loadExplorerViewWithConversionDataManagerForUnitType(type, false);
        Transaction::flush();
        runFor(0.5);
        for (int percent : {0, 50, 100}) {
            if (auto value = valueAt(percent)) manager.changeSourceValue(*value, true);
            stage.host->updateExplorerViewWithConversionDataManagerWithAnimation(true);
            Transaction::flush();
            double elapsed = 0;
            for (int ms : {100, 1000, 3000}) {
                // The views that follow the device's tilt lean for the half-way frame they settle in.
                Accelerometer::shared().setCurrentAcceleration(percent == 50 && ms == 3000 ? kTilt : 0, -1,
                                                               0);
                runFor(ms / 1000.0 - elapsed);
                elapsed = ms / 1000.0;
                Transaction::flush();
                const Bitmap frame = render(*stage.root->layer(), mediaTime(), scale);
                const std::string name =
                    categoryName(type) + "-" + std::to_string(percent) + "-" + std::to_string(ms) + ".png";
                if (!writePicture(frame, folder / name)) return 1;
                if (percent == 50 && ms == 3000) halfway.emplace_back(type, frame);
            }
        }
        stage.host->stopAnimationsAndSounds();
        Accelerometer::shared().setCurrentAcceleration(0, -1, 0);
    }
    return writeIndex(halfway, folder / "index.png") ? 0 : 1;
}

// The window's root: the host in the middle and the conversion written above it.
class ShowView : public View {
public:
    explicit ShowView(QVConversionUnitType type) : View(Rect{}), type_(type) {
        setBackgroundColor(kStageColor);
        const float side = viewSide();
        host_ = QVCategoryViewHost::create({0, 0, side, side});
        addSubview(host_);
        caption_ = TextLayer::create();
        caption_->setFontSize(14);
        caption_->setAlignment(TextAlignment::Center);
        caption_->setForegroundColor(Color::white(0.9f));
        layer()->addSublayer(caption_);
        for (const char* name : {kQVDataDidChangeNotification, kQVDataSourceValueDidChangeNotification}) {
            observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification&) { describe(); }));
        }
    }
    ~ShowView() override {
        for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    }

    void load() {
        QVConversionDataManager::sharedManager().loadFromPreferencesForType(type_);
        if (!host_->categoryView()) host_->loadExplorerViewWithConversionDataManagerForUnitType(type_, false);
        describe();
    }
    QVCategoryViewHost& host() { return *host_; }

    void layoutSubviews() override {
        const Rect b = bounds();
        const float side = viewSide();
        host_->setFrame({(b.width() - side) / 2, (b.height() - side) / 2, side, side});
        // A turn lays the view out again, for the pictures of the new orientation.
        host_->setNeedsLayout();
        caption_->setFrame({0, std::max(8.0f, (b.height() - side) / 2 - 30), b.width(), 20});
    }

private:
    void describe() {
        const QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
        const QVConversionManager& units = QVConversionManager::sharedManager();
        auto text = [](const std::optional<Decimal>& value) {
            return value ? value->rounded(3, platform::RoundingMode::Plain).toString() : std::string("?");
        };
        Transaction::begin();
        Transaction::setDisableActions(true);
        caption_->setString(text(manager.sourceValue()) + " " + units.symbolFor(manager.sourceUnit()) +
                            " = " + text(manager.targetValue()) + " " +
                            units.symbolFor(manager.targetUnit()));
        Transaction::commit();
    }

    QVConversionUnitType type_;
    std::shared_ptr<QVCategoryViewHost> host_;
    std::shared_ptr<TextLayer> caption_;
    std::vector<platform::NotificationCenter::Token> observers_;
};

int show(QVConversionUnitType type) {
    if (!QVCategoryViews::create(type))
        return kCommandLine.usageError("category " + std::to_string(type) + " has no view");
    auto root = std::make_shared<ShowView>(type);
    Window window(root);
    Transaction::flush();
    root->load();
    std::string error;
    if (!window.openOnScreen(&error)) {
        std::fprintf(stderr, "categoryviews: no window: %s\n", error.c_str());
        return 1;
    }
    window.setKeyHandler([](int key) {
        if (key != 's') return;
        const bool on = !platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey);
        QVCategoryViewHost::setSoundsOn(on);
        std::fprintf(stderr, "categoryviews: sounds %s\n", on ? "on" : "off");
    });
    window.run();
    root->host().stopAnimationsAndSounds();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const programs::Program program("categoryviews", {.preferences = true});
    Options options;
    options.device = arguments.text("device").value_or("");
    options.landscape = arguments.has("landscape");
    if (const auto list = arguments.text("types")) {
        auto types = parseTypes(std::string(*list));
        if (!types)
            return kCommandLine.usageError("--types takes category numbers such as 1,14, not '" +
                                           std::string(*list) + "'");
        options.types = *types;
    }
    const std::optional<DeviceProfile> device = deviceFor(options);
    if (!device)
        return kCommandLine.usageError("--device takes phone or tablet, with @2x for scale 2, not '" +
                                       options.device + "'");
    DeviceProfileScope scope(*device);
    const std::string operand(arguments.operands()[0]);
    if (arguments.command() == "show") {
        auto types = parseTypes(operand);
        if (!types || types->size() != 1)
            return kCommandLine.usageError("show takes a category number, not '" + operand + "'");
        return show(types->front());
    }
    return gallery(operand, options);
}
