// The cost of asking for a bundle picture: a repeated resourceImageNamed of a picture already loaded
// (the candidate names are tested against the resource set and the sheets, then the named-image
// cache answers: no file access; goal under 5 µs), for a plain file and for a slice of a sheet; and
// the work of the image collection at first use: reading and decoding the sheets, and cutting them
// into their strips (phone, and tablet with its five more sheets).
#include "platform/Bundle.h"
#include "toolkit/images/QVImageCollection.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"

#include <benchmark/benchmark.h>

namespace {

using platform::ui::DeviceProfile;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;

void repeatedLookup(benchmark::State& state, const char* name) {
    const QVImageLoader& loader = QVImageLoader::sharedImageLoader();
    const auto first = loader.resourceImageNamed(name, "png", true);
    if (!first) state.SkipWithError("the picture is not in the bundle");
    for (auto _ : state) benchmark::DoNotOptimize(loader.resourceImageNamed(name, "png", true));
    if (loader.resourceImageNamed(name, "png", true) != first)
        state.SkipWithError("the picture was loaded again");
    state.SetItemsProcessed(state.iterations());
}

void BM_RepeatedLookupOfAFile(benchmark::State& state) {
    repeatedLookup(state, "contact-unknown");
}
BENCHMARK(BM_RepeatedLookupOfAFile);

void BM_RepeatedLookupOfASlice(benchmark::State& state) {
    repeatedLookup(state, "icon_temperature");
}
BENCHMARK(BM_RepeatedLookupOfASlice);

// Reading and decoding the three sheets every device loads, as the first use does.
void BM_DecodeSheets(benchmark::State& state) {
    const auto root = platform::Bundle::mainBundle().bundlePath();
    for (auto _ : state) {
        for (const auto& sheet : QVImageCollection::commonSheets()) {
            if (!platform::ui::Image::fromPNGFile(root / sheet.fileName))
                state.SkipWithError("a sheet is missing");
        }
    }
}
BENCHMARK(BM_DecodeSheets)->Unit(benchmark::kMillisecond);

// Cutting the sheets into their strips (the sheets themselves are decoded once and then cached).
void BM_CutSheets(benchmark::State& state) {
    DeviceProfile device;
    device.setIdiom(state.range(0) ? Idiom::Tablet : Idiom::Phone);
    DeviceProfileScope scope(device);
    size_t pictures = 0;
    for (auto _ : state) pictures = QVImageCollection().subImageDictionary().size();
    state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_CutSheets)->Arg(0)->Arg(1)->ArgName("tablet")->Unit(benchmark::kMillisecond);

}  // namespace
