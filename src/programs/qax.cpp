// qax: the converter's application, its main screen in a window.
//   qax [--headless]
// Without --headless it opens the window; headless it runs until SIGINT or SIGTERM.
#include "app/AppDelegate.h"
#include "programs/support/Program.h"
#include "ui/present/Application.h"

#include <memory>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    const programs::Program program("qax", {.preferences = true, .mainLoop = true});
    static char windowFlag[] = "--window";
    std::vector<char*> args{argv[0]};
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--headless") {
            headless = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (!headless) args.push_back(windowFlag);
    args.push_back(nullptr);
    return platform::ui::Application::main(static_cast<int>(args.size()) - 1, args.data(),
                                           [] { return std::make_unique<AppDelegate>(); });
}
