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
#include "platform/Clock.h"
#include "platform/RunLoop.h"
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace platform::ui;
using platform::Clock;
using platform::RunLoop;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: particledemo FILE.pex OUT.png [--time T] [--seed N]\n"
                 "       particledemo FILE.pex --window [--seed N]\n");
    return 2;
}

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

std::shared_ptr<QVParticleLayer> makeParticleLayer(const std::string& file) {
    if (file.find('/') == std::string::npos) return QVParticleLayer::layerWithFileName(file);
    const auto bytes = NSDataAdditions::dataWithUncompressedContentsOfFile(file);
    if (!bytes) return nullptr;
    const auto config = TBXML::tbxmlWithXMLData(*bytes);
    std::shared_ptr<ParticleEmitter> emitter = ParticleEmitter::emitterWithConfig(*config);
    if (!emitter) return nullptr;
    return std::make_shared<QVParticleLayer>(std::make_shared<ES1Renderer>(std::move(emitter)));
}

bool makeScene(const std::string& file, Scene& scene) {
    scene.particles = makeParticleLayer(file);
    if (!scene.particles) {
        std::fprintf(stderr, "particledemo: cannot make the effect of %s\n", file.c_str());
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
    if (!picture.writePNG(out)) {
        std::fprintf(stderr, "particledemo: cannot write %s\n", out.c_str());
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

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

}  // namespace

int main(int argc, char** argv) {
    const programs::Program program("particledemo");
    std::string file, out;
    double seconds = 2;
    double seed = 1;
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--window") {
            window = true;
        } else if (argument == "--time" && i + 1 < argc) {
            if (!parseNumber(argv[++i], seconds) || seconds < 0 || seconds > 3600) return usage();
        } else if (argument == "--seed" && i + 1 < argc) {
            if (!parseNumber(argv[++i], seed) || seed < 0 || seed > 4294967295.0 ||
                seed != std::floor(seed)) {
                return usage();
            }
        } else if (argument.starts_with("--")) {
            return usage();
        } else if (file.empty()) {
            file = argument;
        } else if (out.empty()) {
            out = argument;
        } else {
            return usage();
        }
    }
    if (file.empty() || (window ? !out.empty() : out.empty())) return usage();
    srandom(static_cast<unsigned>(seed));
    return window ? showWindow(file) : renderPNG(file, out, seconds);
}
