// Toolbars and navigation bars: where items go, how item changes and taps reach them, the back
// button's title and what it pops, and backgrounds by style or replaced by a subclass.
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Button.h"
#include "ui/controls/NavigationBar.h"
#include "ui/controls/Toolbar.h"

using namespace platform::ui;

namespace {

class BarsTest : public uitest::UiTest {
protected:
    // The root is pure green so that a bar drawing no background of its own shows exactly (0, 255,
    // 0, 255). The Window gives TouchSynthesizer taps a path to the bars.
    void SetUp() override {
        root_ = View::create();
        root_->setBackgroundColor(Color::rgba(0, 1, 0));
        window_ = std::make_unique<Window>(root_);
    }
    // Flushing first commits pending layer changes before the render. The scale of 2 doubles every
    // coordinate, so bitmap pixel (20, 44) is point (10, 22).
    Bitmap draw(const std::string& name) {
        Transaction::flush();
        Bitmap bitmap = render(*root_->layer(), mediaTime(), 2);
        bitmap.writePNG(uitest::outputPath("controls-" + name + ".png"));
        return bitmap;
    }

    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
};

using Item = std::shared_ptr<BarButtonItem>;

Item titled(const char* title, BarButtonItemStyle style = BarButtonItemStyle::Bordered) {
    return BarButtonItem::create(title, style);
}
Item flexible() {
    return BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace);
}
Item fixed(float width) {
    auto item = BarButtonItem::createSystem(BarButtonSystemItem::FixedSpace);
    item->setWidth(width);
    return item;
}

// A toolbar whose background is left out: only its items show.
class TransparentToolbar : public Toolbar {
protected:
    // Drawing nothing here leaves the area behind the bar showing through wherever no item is.
    void drawBackground(ImageContext&, const Rect&) override {}
};

// allowPop is the answer shouldPopItem gives the bar. popped collects each popped item's title
// followed by ";", in the order they were popped.
class Recorder : public NavigationBarDelegate {
public:
    bool shouldPopItem(NavigationBar&, NavigationItem&) override { return allowPop; }
    void didPopItem(NavigationBar&, NavigationItem& item) override { popped += item.title() + ";"; }
    bool allowPop = true;
    std::string popped;
};

}  // namespace

TEST_F(BarsTest, ToolbarPlacesItemsFromTheEdgesAndSharesTheFreeWidth) {
    auto bar = Toolbar::create({0, 0, 320, Toolbar::kHeight});
    root_->addSubview(bar);
    const Item a = titled("Cancel"), b = titled("Done", BarButtonItemStyle::Done);
    auto x = [&](const Item& item) { return bar->viewForItem(*item)->frame().minX(); };
    auto width = [&](const Item& item) { return bar->viewForItem(*item)->frame().width(); };
    auto place = [&](std::vector<Item> items) {
        bar->setItems(std::move(items));
        bar->layoutIfNeeded();
    };

    // With no spaces, items pack from the left. The first item starts 6 points in, and each next
    // item starts 8 points past the previous one's right edge.
    place({a, b});
    EXPECT_EQ(x(a), 6);
    EXPECT_EQ(x(b), 6 + width(a) + 8);
    // The flexible space takes all the free width. The trailing zero-width fixed space adds no
    // gap, so Done ends 6 points short of 320, at 314.
    place({a, flexible(), b, fixed(0)});
    EXPECT_EQ(x(b) + width(b), 320 - 6);
    // Two flexible spaces split the free width evenly, which centres Done on 160 within half a
    // point.
    place({flexible(), b, flexible()});
    EXPECT_NEAR(x(b) + width(b) / 2, 160, 0.5);
    // A fixed space replaces the 8-point gap rather than adding to it, so Done starts 6 + width(a)
    // + 20.
    place({a, fixed(20), b});
    EXPECT_EQ(x(b), 6 + width(a) + 20);

    // A custom view keeps its own 50-by-20 size; the bar only moves it, to the left margin and y
    // 12.
    auto custom = View::create({0, 0, 50, 20});
    const Item wrapped = BarButtonItem::createWithCustomView(custom);
    place({wrapped});
    EXPECT_EQ(custom->frame(), (Rect{6, 12, 50, 20}));
    // An item not placed on the bar, here a fresh flexible space, has no view.
    EXPECT_EQ(bar->viewForItem(*flexible()), nullptr);
}

TEST_F(BarsTest, ToolbarItemsActWhenTappedAndFollowTheirChanges) {
    auto bar = Toolbar::create({0, 100, 320, Toolbar::kHeight});
    root_->addSubview(bar);
    int taps = 0;
    const Item send =
        BarButtonItem::create("Send", BarButtonItemStyle::Bordered, [&](BarButtonItem&) { ++taps; });
    send->setIdentifier("send");
    // Passing true animates the change, and each new item view gets a "fadeIn" animation.
    bar->setItems({send}, true);
    EXPECT_TRUE(bar->viewForItem(*send)->layer()->animationForKey("fadeIn"));
    Transaction::flush();
    // Item frames are in the bar's coordinates. The bar sits 100 points down, so the frame is
    // shifted by 100 to hit it in the window.
    const Rect frame = bar->viewForItem(*send)->frame().offsetBy(0, 100);
    TouchSynthesizer(*window_).tap(frame.center());
    EXPECT_EQ(taps, 1);

    const float before = bar->viewForItem(*send)->frame().width();
    // A longer title rebuilds or resizes the item's view at once, with no flush in between.
    send->setTitle("Send everything now");
    EXPECT_GT(bar->viewForItem(*send)->frame().width(), before);
    EXPECT_EQ(bar->viewForItem(*send)->identifier(), "send") << "the item's view, made again, keeps it";
    send->setEnabled(false);
    // The flush commits the disabled look before the tap. A tap on a disabled item must leave taps
    // at 1.
    Transaction::flush();
    TouchSynthesizer(*window_).tap(bar->viewForItem(*send)->frame().offsetBy(0, 100).center());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(BarButtonItem::createSystem(BarButtonSystemItem::Done)->title(), "Done");
}

TEST_F(BarsTest, BarBackgroundsFollowTheStyleOrASubclass) {
    auto blue = Toolbar::create({0, 0, 320, 44});
    auto black = Toolbar::create({0, 50, 320, 44});
    black->setBarStyle(BarStyle::Black);
    // The subclass is built with make_shared rather than create, so its frame is set afterwards.
    auto transparent = std::make_shared<TransparentToolbar>();
    transparent->setFrame({0, 100, 320, 44});
    transparent->setItems({flexible(), titled("Reorder"), fixed(10)});
    auto navigation = NavigationBar::create({0, 150, 320, 44});
    navigation->setBarStyle(BarStyle::Black);
    navigation->setItems({NavigationItem::create("Settings"), NavigationItem::create("Categories")});
    navigation->topItem()->setRightBarButtonItem(titled("Edit"));
    // The initializer_list of View pointers lets one loop add four differently typed bars.
    for (const std::shared_ptr<View>& bar :
         std::initializer_list<std::shared_ptr<View>>{blue, black, transparent, navigation})
        root_->addSubview(bar);
    const Bitmap bitmap = draw("bars");
    // Pixel (20, 44) is point (10, 22), mid-height in the default bar at y 0. Pixel (20, 144) is
    // point (10, 72), inside the black bar.
    const Rgba blueGrey = bitmap.pixel(20, 44);
    EXPECT_GT(blueGrey.b, blueGrey.r + 20) << uitest::show(blueGrey);
    EXPECT_LT(bitmap.pixel(20, 144).g, 80);
    // Pixel (20, 244) is point (10, 122) in the transparent bar. That point is left of its items,
    // which a leading flexible space pushes right.
    EXPECT_EQ(bitmap.pixel(20, 244), (Rgba{0, 255, 0, 255})) << "no background of its own";
    // Fitting keeps the offered width but always answers a height of 44, even when offered 0.
    EXPECT_EQ(Toolbar::create()->sizeThatFits({200, 0}), (Size{200, 44}));
}

TEST_F(BarsTest, BackButtonIsTitledAfterTheItemBelow) {
    struct Case {
        const char* belowTitle;
        const char* belowBackTitle;  // of the item below's back item; null: none
        const char* shown;
    };
    // The cases cover three sources for the title: the item below's title; its own back item's
    // title, which wins; and "Back" when the title below is empty.
    const Case cases[] = {{"Settings", nullptr, "Settings"},
                          {"Settings", "Back to settings", "Back to settings"},
                          {"", nullptr, "Back"}};
    for (const Case& c : cases) {
        auto bar = NavigationBar::create({0, 0, 320, 44});
        auto below = NavigationItem::create(c.belowTitle);
        if (c.belowBackTitle) below->setBackBarButtonItem(titled(c.belowBackTitle));
        bar->setItems({below, NavigationItem::create("Top")});
        // The title is read through Button. A failed cast ends the whole test, not only this case.
        auto* back = dynamic_cast<Button*>(bar->backButton());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->currentTitle(), c.shown);
        EXPECT_EQ(bar->titleLabel()->text(), "Top");
    }
}

TEST_F(BarsTest, NavigationBarPushesAndPopsItsItems) {
    auto bar = NavigationBar::create({0, 0, 320, 44});
    root_->addSubview(bar);
    Recorder recorder;
    bar->setDelegate(&recorder);
    auto settings = NavigationItem::create("Settings");
    auto list = NavigationItem::create("Categories");
    EXPECT_TRUE(bar->pushNavigationItem(settings));
    // A single item has nothing to go back to, so there is no back button, and popping it is
    // refused with null.
    EXPECT_EQ(bar->backButton(), nullptr);
    EXPECT_EQ(bar->popNavigationItem(), nullptr) << "the last item stays";
    bar->pushNavigationItem(list, true);
    EXPECT_EQ(bar->backItem(), settings);
    // The flush lets the animated push finish its layout before the title's centre is measured.
    Transaction::flush();
    EXPECT_NEAR(bar->titleLabel()->frame().midX(), 160, 1) << "centred on the bar";

    // The top item's changes show at once; a left item takes the back button's place.
    list->setTitle("All categories");
    EXPECT_EQ(bar->titleLabel()->text(), "All categories");
    list->setLeftBarButtonItem(titled("Close"));
    EXPECT_EQ(bar->backButton(), nullptr);
    EXPECT_NE(bar->leftView(), nullptr);
    // Clearing the left item brings the back button back for the taps below.
    list->setLeftBarButtonItem(nullptr);

    // The back button pops, unless the delegate refuses.
    recorder.allowPop = false;
    // The bar sits at the root's origin, so the back button's frame needs no offset to be tapped.
    Transaction::flush();
    TouchSynthesizer(*window_).tap(bar->backButton()->frame().center());
    EXPECT_EQ(bar->topItem(), list);
    recorder.allowPop = true;
    TouchSynthesizer(*window_).tap(bar->backButton()->frame().center());
    EXPECT_EQ(bar->topItem(), settings);
    // Only the allowed pop reaches didPopItem, and it reports the item's renamed title.
    EXPECT_EQ(recorder.popped, "All categories;");
    list->setTitle("Not shown");  // no longer on the bar: nothing follows it
    EXPECT_EQ(bar->titleLabel()->text(), "Settings");
    // root_ keeps the bar alive after this body returns, longer than the local recorder, so the
    // bar must stop pointing at it here.
    bar->setDelegate(nullptr);
}

// A disabled bar button fades into its bar, as a disabled rounded button fades into what lies behind
// it: its shape, not only its title, on blue and black bars, bordered and Done. Measured on the strip
// left of its title, against the bar beside it. The picture is test-output/ui/controls-bars-disabled.png.
TEST_F(BarsTest, ADisabledBarButtonFadesIntoItsBar) {
    const struct {
        BarStyle bar;
        BarButtonItemStyle item;
    } cases[] = {
        {BarStyle::Default, BarButtonItemStyle::Bordered},
        {BarStyle::Default, BarButtonItemStyle::Done},
        {BarStyle::Black, BarButtonItemStyle::Bordered},
        {BarStyle::Black, BarButtonItemStyle::Done},
    };
    struct Row {
        std::shared_ptr<Toolbar> bar;
        Item on, off;
    };
    std::vector<Row> rows;
    // Bars are stacked kHeight + 6 points apart so each case gets its own band of the picture.
    float y = 0;
    for (const auto& c : cases) {
        auto bar = Toolbar::create({0, y, 320, Toolbar::kHeight});
        bar->setBarStyle(c.bar);
        // Both items are alike except that the second is disabled. The fixed 40-point space keeps
        // them apart.
        Row row{bar, titled("Send", c.item), titled("Send", c.item)};
        row.off->setEnabled(false);
        bar->setItems({row.on, fixed(40), row.off});
        root_->addSubview(bar);
        rows.push_back(row);
        y += Toolbar::kHeight + 6;
    }
    const Bitmap bitmap = draw("bars-disabled");
    // kScale must match the scale draw renders at.
    constexpr int kScale = 2;
    // How far the pixels of the strip left of the item's title lie from the bar's own, summed.
    auto standsOut = [&](const Row& row, const Item& item) {
        // The item's frame is moved into root coordinates by adding the bar's y.
        const Rect frame = row.bar->viewForItem(*item)->frame().offsetBy(0, row.bar->frame().minY());
        const int barX = 300 * kScale;  // right of every item
        long sum = 0;
        // Each row of pixels is compared with the bar's own pixel in the same row. This lets a
        // vertical gradient in the bar cancel out.
        for (int py = int(frame.minY()) * kScale; py < int(frame.maxY()) * kScale; ++py) {
            const Rgba bar = bitmap.pixel(barX, py);
            // The strip is the item's first 6 points, 12 pixels, which lies on the button's shape
            // rather than its title.
            for (int px = int(frame.minX()) * kScale; px < int(frame.minX() + 6) * kScale; ++px) {
                const Rgba p = bitmap.pixel(px, py);
                sum += std::abs(p.r - bar.r) + std::abs(p.g - bar.g) + std::abs(p.b - bar.b);
            }
        }
        return double(sum);
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const double on = standsOut(rows[i], rows[i].on), off = standsOut(rows[i], rows[i].off);
        EXPECT_GT(on, 0);
        // The disabled item must differ from the bar by less than 70% as much as the enabled one
        // does.
        EXPECT_LT(off, 0.7 * on) << "on " << on << ", off " << off;
    }
}
