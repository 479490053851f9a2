#include "app/QVGallery.h"

#include "app/explorer/QVMinmaxPopupView.h"
#include "platform/Decimal.h"
#include "ui/DeviceProfile.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <memory>
#include <system_error>

namespace {

// The bounds pop-up over the main screen's dark background, on a scale from 0 to 100.
std::shared_ptr<platform::ui::View> minmaxPopup(const platform::ui::Size& screen) {
    auto root = platform::ui::View::create({0, 0, screen.width, screen.height});
    root->setBackgroundColor(platform::ui::Color::white(0.12f));
    auto popup = QVMinmaxPopupView::create({(screen.width - 300) / 2, 100, 300, 140});
    popup->setBackgroundColor(platform::ui::Color::rgba(0.16f, 0.22f, 0.3f, 0.95f));
    popup->setMinValue(platform::Decimal::fromString("0"));
    popup->setMaxValue(platform::Decimal::fromString("100"));
    popup->updateTextFields();
    root->addSubview(popup);
    return root;
}

}  // namespace

namespace QVGallery {

std::vector<std::filesystem::path> write(const std::filesystem::path& folder, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "cannot make " + folder.string() + ": " + code.message();
        return {};
    }
    struct Entry {
        const char* file;
        std::shared_ptr<platform::ui::View> (*make)(const platform::ui::Size&);
    };
    const Entry entries[] = {{"minmax-popup.png", minmaxPopup}};
    std::vector<std::filesystem::path> written;
    for (const Entry& entry : entries) {
        platform::ui::Window window(entry.make(platform::ui::DeviceProfile::current().screenSize()));
        platform::ui::Transaction::flush();
        const std::filesystem::path path = folder / entry.file;
        if (!window.snapshot().writePNG(path)) {
            error = "cannot write " + path.string();
            return {};
        }
        written.push_back(path);
    }
    return written;
}

}  // namespace QVGallery
