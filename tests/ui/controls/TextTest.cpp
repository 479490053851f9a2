// Text services under the controls: the autofit size (against a plain step-by-step search), line
// heights and broken lines, the font names the interface asks for, the runs a drawing records for
// the tree dumps, and measurements that neither drawing nor its scale moves.
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"

#include <cmath>

using namespace platform::ui;

namespace {

class TextTest : public uitest::UiTest {};

// The reference: every 0.5 point down from the font's size until the line fits.
float searchedSize(const Font& font, const std::string& text, float width) {
    for (float size = font.size; size >= 1; size -= 0.5f) {
        if (font.withSize(size).measure(text).width <= width) return size;
    }
    return 0;
}

// A layer whose drawing is given by the test.
class Drawer : public LayerDelegate {
public:
    explicit Drawer(std::function<void(ImageContext&)> draw) : draw_(std::move(draw)) {}
    bool drawLayer(Layer&, ImageContext& ctx) override {
        draw_(ctx);
        return true;
    }

private:
    std::function<void(ImageContext&)> draw_;
};

// The first and last pixel row of each band of rows with ink, from the top.
std::vector<std::pair<int, int>> inkBands(const Image& image) {
    std::vector<std::pair<int, int>> bands;
    bool inBand = false;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.pixelWidth() && !ink; ++x) ink = image.pixel(x, y).a > 64;
        if (ink && !inBand) bands.push_back({y, y});
        if (ink) bands.back().second = y;
        inBand = ink;
    }
    return bands;
}

}  // namespace

TEST_F(TextTest, AutofitSizeIsTheLargestHalfPointStepThatFits) {
    struct Case {
        Font font;
        std::string text;
        float width;
    };
    const Case cases[] = {
        {Font::systemFont(80), "12 km", 400},  // fits as it is
        {Font::systemFont(120), "1,234,567.89", 300},
        {Font::boldSystemFont(16.25f), "Subject: a long line of text", 90},  // steps from a fractional size
        {Font::named("HelveticaNeue-Bold", 20), "$ € £ ¤ µ ° ² ³", 61},
        // Too wide for 6 points: the caller with a minimum of 6 draws nothing.
        {Font::systemFont(120), "-1,234,567,890,123,456,789.123456789", 40},
        {Font::systemFont(20), std::string(60, 'W'), 10},  // fits at no size
        {Font::systemFont(17), "", 0},
        {Font::systemFont(17), "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        const float expected = c.text.empty() ? c.font.size : searchedSize(c.font, c.text, c.width);
        EXPECT_EQ(c.font.autofitSize(c.text, c.width), expected);
    }
    EXPECT_LT(Font::systemFont(120).autofitSize("-1,234,567,890,123,456,789.123456789", 40), 6);
}

TEST_F(TextTest, LinesBreakByModeWithinAWidth) {
    const Font font = Font::systemFont(17);
    const float line = font.lineHeight();
    EXPECT_NEAR(line, 17 * 1.16, 1.5);
    const std::string text = "the quick brown fox jumps over the lazy dog";
    struct Case {
        LineBreakMode mode;
        int maxLines;
        float height;  // of the constraint
        int lines;
    };
    const Case cases[] = {
        {LineBreakMode::WordWrap, 0, INFINITY, 5},       {LineBreakMode::WordWrap, 2, INFINITY, 2},
        {LineBreakMode::WordWrap, 0, 3.5f * line, 3},    // whole lines that fit
        {LineBreakMode::CharacterWrap, 0, INFINITY, 4},  // no hyphens where a word is cut
        {LineBreakMode::TailTruncation, 1, INFINITY, 1}, {LineBreakMode::MiddleTruncation, 3, INFINITY, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + ", " + std::to_string(c.maxLines) +
                     " lines");
        const Size size = font.measure(text, {100, c.height}, c.mode, c.maxLines);
        EXPECT_LE(size.width, 100);
        EXPECT_NEAR(size.height, c.lines * line, 0.5);
    }
    // Unbounded, it is one line as wide as the text.
    EXPECT_EQ(font.measure(text, {INFINITY, INFINITY}, LineBreakMode::WordWrap), font.measure(text));
}

TEST_F(TextTest, FontNamesOfTheInterfaceResolveToDejaVu) {
    const std::string sample = "Hamburgefonstiv 0123";
    struct Case {
        Font asked;
        Font drawnAs;
    };
    const Case cases[] = {
        {Font::named("HelveticaNeue", 20), Font::systemFont(20)},
        {Font::named("HelveticaNeue-Bold", 20), Font::boldSystemFont(20)},
        {Font::named("Helvetica-Bold", 11), Font::boldSystemFont(11)},
        {Font::named("No Such Font", 20), Font::systemFont(20)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.asked.measure(sample), c.drawnAs.measure(sample)) << c.asked.family;
    }
    EXPECT_NE(Font::boldSystemFont(20).measure(sample), Font::systemFont(20).measure(sample));
}

TEST_F(TextTest, DrawnRunsAreRecordedWhereTheyLandAndDumped) {
    const Font font = Font::named("HelveticaNeue-Bold", 20);
    const float width = font.measure("Hi").width;
    Drawer drawer([&](ImageContext& ctx) {
        ctx.drawText("Hi", {0, 10, 100, 30}, font, Color::black(), TextAlignment::Center,
                     LineBreakMode::Clip);
        ctx.translate(10, 5);
        ctx.drawText("there", Point{2, 3}, Font::systemFont(12), Color::black());
    });
    auto layer = Layer::create();
    layer->setFrame({0, 0, 100, 60});
    layer->setDelegate(&drawer);
    layer->setNeedsDisplay();
    Transaction::flush();

    ASSERT_EQ(layer->textRuns().size(), 2u);
    EXPECT_EQ(layer->textRuns()[0].text, "Hi");
    EXPECT_EQ(layer->textRuns()[0].font, font);
    EXPECT_NEAR(layer->textRuns()[0].origin.x, (100 - width) / 2, 0.01);
    EXPECT_EQ(layer->textRuns()[1].origin, (Point{12, 8}));
    const std::string dump = dumpTree(*layer, mediaTime());
    EXPECT_NE(dump.find("  text \"there\" font=DejaVu Sans 12.00 at (12.00, 8.00)\n"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("text \"Hi\" font=HelveticaNeue-Bold 20.00"), std::string::npos) << dump;
    layer->setDelegate(nullptr);
}

TEST_F(TextTest, CaretsStandAtTheLeadingEdgeOfEachCharacter) {
    const Font font = Font::systemFont(17);
    // Left to right: each caret is the width of the text before it.
    for (const std::string text : {"10 km in miles", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC 5"}) {
        SCOPED_TRACE(text);
        const auto offsets = font.caretOffsets(text);
        size_t place = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
            ASSERT_LT(place, offsets.size());
            EXPECT_NEAR(offsets[place++], font.measure(text.substr(0, i)).width, 0.5f) << "before byte " << i;
        }
        EXPECT_EQ(place, offsets.size());
    }
    // A right-to-left word inside: its carets run from its right edge leftwards, and the text after it
    // starts right of it.
    const auto mixed = font.caretOffsets("ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D cd");
    ASSERT_EQ(mixed.size(), 11U);
    EXPECT_EQ(mixed[0], 0);
    for (size_t i = 3; i < 6; ++i) EXPECT_GT(mixed[i], mixed[i + 1]) << i;
    EXPECT_GE(mixed[7], mixed[3]);
    EXPECT_GT(mixed[8], mixed[7]);
    EXPECT_GT(mixed[10], mixed[9]);

    // Long text costs one pass (asking for each caret alone took seconds for 10,000 characters).
    EXPECT_EQ(font.caretOffsets(std::string(10000, 'x')).size(), 10001U);
}

TEST_F(TextTest, MeasuresTheSameWhateverWasDrawnBeforeAndAtWhicheverScale) {
    const Font font = Font::systemFont(17);
    const std::string texts[] = {"", "10 km in miles", "first\n\nthird", "ends with a break\n"};
    // Everything the interface sizes text by.
    const auto measureAll = [&] {
        std::vector<float> all{font.lineHeight(), Font::boldSystemFont(8).lineHeight()};
        for (const std::string& text : texts) {
            const Size plain = font.measure(text);
            const Size wrapped = font.measure(text, {60, INFINITY}, LineBreakMode::WordWrap);
            all.insert(all.end(), {plain.width, plain.height, wrapped.width, wrapped.height});
            for (float offset : font.caretOffsets(text)) all.push_back(offset);
        }
        return all;
    };
    const std::vector<float> before = measureAll();
    for (float scale : {2.0f, 3.0f, 1.0f, 2.0f}) {
        ImageContext ctx({200, 100}, scale);
        for (const std::string& text : texts) {
            ctx.drawText(text, Rect{0, 0, 200, 100}, font, Color::black(), TextAlignment::Center);
            ctx.drawText(text, Rect{0, 0, 200, 100}, Font::boldSystemFont(8), Color::black(),
                         TextAlignment::Left, LineBreakMode::WordWrap, 0);
        }
        EXPECT_EQ(measureAll(), before) << "after drawing at scale " << scale;
    }
}

TEST_F(TextTest, DrawnLinesStandOneMeasuredLineHeightApartAtEveryScale) {
    const Font font = Font::systemFont(20);
    const std::string text = "H\nH\n\nHp";  // a blank line before the last
    const float line = font.lineHeight();
    float capHeight = 0;  // at the scale before
    for (float scale : {2.0f, 1.0f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const Size measured = font.measure(text);
        EXPECT_NEAR(measured.height, 4 * line, 0.01);
        ImageContext ctx({60, 120}, scale);
        const Size drawn = ctx.drawText(text, {0, 0, 60, 120}, font, Color::black(), TextAlignment::Left,
                                        LineBreakMode::WordWrap, 0);
        EXPECT_EQ(drawn, measured);
        const auto bands = inkBands(*ctx.image());
        ASSERT_EQ(bands.size(), 3U);
        // Capitals of the same height a line and then two lines apart, the descender below the last
        // baseline, all within the measured height.
        const auto points = [scale](int rows) { return static_cast<float>(rows) / scale; };
        EXPECT_NEAR(points(bands[1].first - bands[0].first), line, 1 / scale);
        EXPECT_NEAR(points(bands[1].second - bands[0].second), line, 1 / scale);
        EXPECT_NEAR(points(bands[2].first - bands[1].first), 2 * line, 1 / scale);
        EXPECT_GT(points(bands[2].second - bands[1].second), 2 * line + 0.1f * font.size);
        EXPECT_GE(bands[0].first, 0);
        EXPECT_LE(points(bands[2].second + 1), drawn.height);
        const float cap = points(bands[0].second - bands[0].first + 1);
        if (capHeight > 0) {
            EXPECT_NEAR(cap, capHeight, 1);
        }
        capHeight = cap;
    }
}
