// JPEG bombs as the photo readers meet them: a frame declaring more than the picture cap is refused from
// its header, and a progressive one within the cap whose coefficients alone would take more than the
// decoded pixels may is refused before they are made; a child whose memory may grow by 320 MB shows
// that neither asks for more.
#include "support/MemoryBudget.h"
#include "support/ui/DeclaredPictures.h"
#include "ui/services/Photos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PhotoDecoding, JpegBombsAreRefusedWithinBoundedMemory) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> jpeg;
        std::string why;
    };
    const Case cases[] = {
        {"progressive at the cap", uitest::declaredJpeg(8192, 8192, true),
         "a JPEG file that needs more memory to decode than allowed"},
        {"progressive over the cap", uitest::declaredJpeg(20000, 20000, true),
         "a picture of 20000 × 20000 pixels is larger than allowed"},
        {"baseline over the cap", uitest::declaredJpeg(30000, 8, false),
         "a picture of 30000 × 8 pixels is larger than allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.jpeg.size(), 200u);
        const auto run = testsupport::runsWithinMemory(320 << 20, [&] {
            std::string why;
            return platform::ui::decodePhoto(c.jpeg, &why) ? std::string("decoded") : why;
        });
        EXPECT_EQ(run.output, c.why);
    }
}

}  // namespace
