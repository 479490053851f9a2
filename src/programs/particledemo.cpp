// particledemo: a particle effect as the category views show it, on a dark ground.
//   particledemo FILE.pex OUT.png [--time T] [--seed N]
//       draws the effect as it stands T seconds (default 2) after it started, in virtual time, into
//       the PNG file OUT (the same bytes for the same seed)
//   particledemo FILE.pex --window [--seed N]
//       runs the effect live in a window; ctrl + q closes it
// FILE.pex is a description of the bundle ("snow.pex") or a path to one ("./my.pex"). The bundle's
// descriptions are drawn at their views' sizes and clear colours; others at 256 x 256 points. The
// random sequence starts from N (default 1). QV_DEVICE chooses the device (for example "phone@2x").
// Exit status 0, 1 when the effect, the PNG or the window cannot be made, 2 for a bad command line.
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "toolkit/particles/NSDataAdditions.h"
#include "toolkit/particles/QVParticleLayer.h"
#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/Layer.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace platform::ui;
using platform::Clock;
using platform::RunLoop;

namespace {

constexpr programs::Option kOptions[] = {
    programs::decimal("time", "T", 0, 3600,
                      "draw the effect as it stands T seconds after it started (default 2)"),
    programs::whole("seed", "N", 0, 4294967295.0, "the random sequence starts from N (default 1)"),
    programs::flag("window", "run the effect live in a window (ctrl + q closes it)"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "particledemo",
    .description = R"(A particle effect as the category views show it, on a dark ground, drawn in
virtual time into the PNG file OUT.png (the same bytes for the same seed), or
run live in a window. FILE.pex is a description of the bundle ("snow.pex") or a
path to one ("./my.pex"). The bundle's descriptions are drawn at their views'
sizes and clear colours; others at 256 x 256 points. QV_DEVICE chooses the
device (for example "phone@2x").)",
    .options = kOptions,
    .operands = "FILE.pex [OUT.png]",
    .usage = "FILE.pex OUT.png [--time T] [--seed N]\nFILE.pex --window [--seed N]",
    .epilogue = R"(Exit status:
  0  drawn (or the window closed)
  1  the effect, the PNG or the window cannot be made
  2  usage error)",
};

// The bundle's descriptions, their textures inlined, are tens of kilobytes.
constexpr std::size_t kLargestDescription = 16u * 1024 * 1024;

// How a category view shows each description of the bundle: the layer's size and clear alpha.
struct Stage {
    Size size{256, 256};
    float clearAlpha = 0;
};

Stage stageFor(const std::string& name) {
    if (name == "radioactivity.pex") return {{256, 256}, 0.5f};
    if (name == "radioactivity_ipad.pex") return {{512, 512}, 0.5f};
    if (name == "density.pex") return {{152, 203}, 0};
    if (name == "volumetric.pex") return {{256, 480}, 0};
    return {};
}

struct Scene {
    std::shared_ptr<Layer> root;
    std::shared_ptr<QVParticleLayer> particles;
};

// The description's bytes: the bundle's file of that name, or the file at that path.
std::optional<std::vector<std::uint8_t>> descriptionBytes(const std::string& file, std::string* error) {
    std::filesystem::path path = file;
    if (file.find('/') == std::string::npos) {
        const auto dot = file.rfind('.');
        const auto found = platform::Bundle::mainBundle().pathForResource(
            file.substr(0, dot), dot == std::string::npos ? "" : file.substr(dot + 1));
        if (!found) {
            *error = "the bundle has no " + file + " (a description by path: ./" + file + ")";
            return std::nullopt;
        }
        path = *found;
    }
    const auto bytes = platform::readRegularFile(path, kLargestDescription, error);
    if (!bytes) return std::nullopt;
    std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
    if (path.extension() != ".gz") return data;
    auto inflated = NSDataAdditions::gzipInflate(data);
    if (!inflated) *error = file + ": not a gzip file";
    return inflated;
}

// The effect of the description, or nullptr with *error: a description that is not one draws nothing.
std::shared_ptr<QVParticleLayer> makeParticleLayer(const std::string& file, std::string* error) {
    const auto bytes = descriptionBytes(file, error);
    if (!bytes) return nullptr;
    const auto config = TBXML::tbxmlWithXMLData(*bytes);
    std::shared_ptr<ParticleEmitter> emitter =
        config->rootXMLElement() ? ParticleEmitter::emitterWithConfig(*config) : nullptr;
    if (!emitter) {
        *error = file + ": not a particle description";
        return nullptr;
    }
    return std::make_shared<QVParticleLayer>(std::make_shared<ES1Renderer>(std::move(emitter)));
}

bool makeScene(const std::string& file, Scene& scene) {
    std::string error;
    scene.particles = makeParticleLayer(file, &error);
    if (!scene.particles) {
        std::fprintf(stderr, "particledemo: %s\n", error.c_str());
        return false;
    }
    const Stage stage = stageFor(std::filesystem::path(file).filename().string());
    scene.root = Layer::create();
    scene.root->setFrame({0, 0, stage.size.width, stage.size.height});
    scene.root->setBackgroundColor(Color::rgba(0.16f, 0.2f, 0.27f, 1));
    scene.particles->renderer()->setAlphaClearColor(stage.clearAlpha);
    scene.particles->setFrame({0, 0, stage.size.width, stage.size.height});
    scene.root->addSublayer(scene.particles);
    return true;
}

int renderPNG(const std::string& file, const std::string& out, double seconds) {
    // A fixed virtual start keeps every run's frames, and so its bytes, the same.
    Clock::useVirtualTime(Clock::time_point{} + std::chrono::hours(1));
    Scene scene;
    if (!makeScene(file, scene)) return 1;
    Transaction::flush();
    // The effect starts now rather than catching up from the start of the clock.
    QVParticleLayer::frameClock() = {mediaTime(), 0};
    scene.particles->startAnimation();
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    RunLoop::main().runUntil(end);
    scene.particles->stopAnimation();
    Transaction::flush();
    const Bitmap picture = render(*scene.root, mediaTime(), DeviceProfile::current().screenScale());
    if (std::string error; !picture.writePNG(out, &error)) {
        std::fprintf(stderr, "particledemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int showWindow(const std::string& file) {
    Scene scene;
    if (!makeScene(file, scene)) return 1;
    auto rootView = View::create();
    rootView->setBackgroundColor(Color::rgba(0.1f, 0.12f, 0.16f, 1));
    rootView->layer()->addSublayer(scene.root);
    Window window(rootView);
    std::string error;
    if (!window.openOnScreen(&error)) {
        std::fprintf(stderr, "particledemo: no window: %s\n", error.c_str());
        return 1;
    }
    QVParticleLayer::frameClock() = {mediaTime(), 0};
    scene.particles->startAnimation();
    window.run();
    scene.particles->stopAnimation();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const bool window = arguments.has("window");
    const std::string file(arguments.operands()[0]);
    const std::string out(arguments.operands().size() > 1 ? arguments.operands()[1] : "");
    if (window && !out.empty()) return kCommandLine.usageError("--window draws no OUT.png");
    if (!window && out.empty()) return kCommandLine.usageError("missing OUT.png (or --window)");
    const programs::Program program("particledemo");
    srandom(static_cast<unsigned>(arguments.whole("seed").value_or(1)));
    return window ? showWindow(file) : renderPNG(file, out, arguments.decimal("time").value_or(2));
}
