// The web view on three small pages made here (one with links and lists, one with a picture, one
// malformed), rendered to PNG and compared with goldens (QV_UPDATE_GOLDENS=1 writes them again); a
// link tap through the delegate; the title; http requests through the loader hook with their method,
// headers and body; "file:" pages outside the allowed folders refused; stopping a load; URLs resolved.
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/services/WebUrl.h"
#include "ui/services/WebView.h"

#include <filesystem>
#include <fstream>

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

const char* kLinkPage = R"(<!DOCTYPE html><html><head><title>Units  of
 length</title><script>document.title = "changed";</script><style>p { color: red }</style></head>
<body><h1>Length</h1>
<p>A <b>metre</b> is the <i>base unit</i> of length; see <a href="mile.html">the mile</a> and
<a href="https://example.org/foot?x=1">the foot</a>.</p>
<h2>Conversions</h2>
<ul><li>1 km = 1000 m</li><li>1 mi = <code>1609.344</code> m<ol><li>statute</li><li>nautical: 1852 m</li></ol></li></ul>
<p>Last line&nbsp;&amp; done.</p></body></html>)";

const char* kPicturePage = R"(<html><head><title>Flag</title></head><body><h3>A picture</h3>
<p>Before the picture.</p><img src="pictures/bands.png" alt="bands"><p>After it.
<img src="../../../../etc/passwd.png" alt="[outside]"></p></body></html>)";

const char* kMalformedPage = R"(<title>Broken</title><p>Unclosed <b>bold <i>and italic</b> text
<ul><li>one<li>two</ul></li></p><div><<>>&bogus; <a href=>empty link</a></table>)";

struct WebRecorder : WebViewDelegate {
    bool shouldStartLoadWithRequest(WebView&, const WebRequest& request,
                                    WebViewNavigationType type) override {
        events.push_back("should " + std::to_string(int(type)) + " " + request.url);
        return allow;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& view) override { events.push_back("finish " + view.url()); }
    void didFailLoadWithError(WebView&, const platform::Error& error) override {
        events.push_back("fail " + std::to_string(error.code()));
    }
    bool allow = true;
    std::vector<std::string> events;
};

class WebViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        view_ = WebView::create(Rect{0, 0, 320, 400});
        window_ = std::make_unique<Window>(view_);
        view_->setDelegate(&recorder_);
        pages_ = platform::Folders::applicationSupport() / "pages";
        fs::create_directories(pages_ / "pictures");
        write("links.html", kLinkPage);
        write("picture.html", kPicturePage);
        write("malformed.html", kMalformedPage);
        // Green, with a red square in its top-left corner.
        ImageContext ctx(Size{160, 80}, 1);
        ctx.setFillColor(Color::rgba(0, 0.6f, 0, 1));
        ctx.fillRect(Rect{0, 0, 160, 80});
        ctx.setFillColor(Color::rgba(1, 0, 0, 1));
        ctx.fillRect(Rect{0, 0, 40, 40});
        ctx.image()->writePNG(pages_ / "pictures" / "bands.png");
    }
    void TearDown() override {
        WebView::setLoader(nullptr);
        UiTest::TearDown();
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(pages_ / name) << text; }
    void load(const std::string& name) {
        view_->loadRequest(WebRequest{fileUrlOfPath(pages_ / name)});
        runFor(0.1);
    }
    Bitmap draw(const std::string& name) {
        Transaction::flush();
        Bitmap bitmap = render(*view_->layer(), 0, 1);
        bitmap.writePNG(uitest::outputPath("services-web-" + name + ".png"));
        return bitmap;
    }
    void expectGolden(const Bitmap& bitmap, const std::string& name) {
        const fs::path golden = testsupport::fixturesDir() / "ui" / ("web-" + name + ".png");
        uitest::expectMatchesReference(bitmap, golden);
    }

    WebRecorder recorder_;
    testsupport::TempHome home_;
    std::shared_ptr<WebView> view_;
    std::unique_ptr<Window> window_;
    fs::path pages_;
};

TEST_F(WebViewTest, PagesRenderAsAFlowOfBlocks) {
    load("links.html");
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("document.title"), "Units of length");
    const std::string dump = dumpTree(*view_->layer(), 0);
    for (const char* line :
         {"h1 \"Length\"", "A metre is the base unit of length; see the mile and the foot.",
          "h2 \"Conversions\"", "• \"1 km = 1000 m\"", "1. \"statute\"", "2. \"nautical: 1852 m\"",
          "\"Last line\u00a0& done.\""})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    EXPECT_EQ(dump.find("changed"), std::string::npos) << "no script runs";
    EXPECT_EQ(dump.find("color"), std::string::npos) << "styles are not text";
    expectGolden(draw("links"), "links");

    load("picture.html");
    EXPECT_EQ(view_->page().blocks.size(), 4u) << dumpTree(*view_->layer(), 0);
    EXPECT_NE(dumpTree(*view_->layer(), 0).find("[outside]"), std::string::npos)
        << "a picture outside is its alt";
    Bitmap picture = draw("picture");
    expectGolden(picture, "picture");
    // The picture's red corner is where the flow put it: below the heading and the first paragraph.
    int redTop = -1;
    for (int y = 0; y < picture.height() && redTop < 0; ++y)
        if (picture.pixel(20, y) == (Rgba{255, 0, 0, 255})) redTop = y;
    EXPECT_GT(redTop, 40);
    EXPECT_LT(redTop, 120);

    // Malformed markup shows what the parser recovers, and the load succeeds.
    recorder_.events.clear();
    load("malformed.html");
    EXPECT_EQ(recorder_.events.back(), "finish " + fileUrlOfPath(pages_ / "malformed.html"));
    EXPECT_EQ(view_->stringByEvaluatingJavaScript(" document.title; "), "Broken");
    const std::string recovered = dumpTree(*view_->layer(), 0);
    for (const char* line :
         {"\"Unclosed bold and italic text\"", "• \"one\"", "• \"two\"", "<<>>&bogus; empty link"})
        EXPECT_NE(recovered.find(line), std::string::npos) << line << "\n" << recovered;
    expectGolden(draw("malformed"), "malformed");
}

TEST_F(WebViewTest, ALinkTapAsksTheDelegateThenLoads) {
    write("mile.html", "<title>Mile</title><p>1609.344 m</p>");
    load("links.html");
    const std::string links = fileUrlOfPath(pages_ / "links.html");
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"should 5 " + links, "start", "finish " + links}));
    EXPECT_EQ(view_->page().links, (std::vector<std::string>{fileUrlOfPath(pages_ / "mile.html"),
                                                             "https://example.org/foot?x=1"}));

    // Find the words "the mile" on screen through the layout, then tap there.
    Point mile{-1, -1};
    for (float y = 0; y < 200 && mile.x < 0; y += 2)
        for (float x = 0; x < 320 && mile.x < 0; x += 2)
            if (view_->linkAtPoint({x, y}) == view_->page().links[0]) mile = {x + 4, y + 4};
    ASSERT_GE(mile.x, 0);
    EXPECT_EQ(view_->linkAtPoint({2, 2}), std::nullopt);

    TouchSynthesizer touch(*window_);
    recorder_.events.clear();
    recorder_.allow = false;
    touch.tap(mile);
    runFor(0.5);
    const std::string mileUrl = fileUrlOfPath(pages_ / "mile.html");
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"should 0 " + mileUrl}));
    EXPECT_EQ(view_->url(), links);

    recorder_.allow = true;
    recorder_.events.clear();
    touch.tap(mile);
    runFor(0.5);
    EXPECT_EQ(recorder_.events,
              (std::vector<std::string>{"should 0 " + mileUrl, "start", "finish " + mileUrl}));
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("document.title"), "Mile");
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("reviewHelper.postreview();"), "");
    EXPECT_EQ(view_->evaluatedScripts().size(), 2u);
}

TEST_F(WebViewTest, HttpGoesThroughTheLoaderHook) {
    WebRequest seen;
    std::function<void(std::variant<WebResponse, platform::Error>)> answer;
    WebView::setLoader([&](const WebRequest& request, auto completion) {
        seen = request;
        answer = completion;
    });
    WebRequest request{"https://reviews.example/connect/review?hash=ab",
                       "POST",
                       {{"X-Api", "k1"}, {"Content-Type", "text/plain"}},
                       "a=1"};
    view_->loadRequest(request);
    runFor(0.1);
    EXPECT_EQ(seen.url, request.url);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.headers, request.headers);
    EXPECT_EQ(seen.body, "a=1");
    EXPECT_TRUE(view_->isLoading());
    answer(WebResponse{200, "https://reviews.example/connect/about", "text/html",
                       "<title>About</title><a href='/x'>x</a>"});
    EXPECT_EQ(view_->url(), "https://reviews.example/connect/about");
    EXPECT_EQ(view_->page().links, std::vector<std::string>{"https://reviews.example/x"});
    EXPECT_EQ(view_->request().method, "POST");

    // A load stopped, or replaced by another, fails with -999 and its late answer is dropped.
    recorder_.events.clear();
    view_->loadRequest(WebRequest{"http://a.example/"});
    runFor(0.1);
    auto late = answer;
    view_->stopLoading();
    late(WebResponse{200, "", "text/html", "<title>late</title>"});
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("document.title"), "About");
    view_->loadRequest(WebRequest{"http://b.example/"});
    runFor(0.1);
    answer(platform::Error("NetStreamErrorDomain", 3, "refused"));
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"should 5 http://a.example/", "start", "fail -999",
                                                          "should 5 http://b.example/", "start", "fail 3"}));

    // Without a hook, http is not supported; the failure's log line keeps no password of the URL.
    WebView::setLoader(nullptr);
    recorder_.events.clear();
    std::string logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged += line; });
    view_->loadRequest(WebRequest{"http://ann:s3cret@c.example/page?key=k1"});
    runFor(0.1);
    platform::setLogSink(nullptr);
    EXPECT_EQ(recorder_.events.back(), "fail -1002");
    EXPECT_NE(logged.find("http://c.example/page"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("s3cret"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("k1"), std::string::npos) << logged;
}

TEST_F(WebViewTest, FilesOutsideTheAllowedFoldersAreRefused) {
    fs::create_directories(home_.path() / "private");
    std::ofstream(home_.path() / "private" / "secret.html") << "<p>secret</p>";
    fs::create_symlink(home_.path() / "private", pages_ / "escape");
    struct Case {
        std::string url;
        long code;
    };
    const std::vector<Case> cases = {
        {fileUrlOfPath(home_.path() / "private" / "secret.html"), kWebErrorNoPermissionsToReadFile},
        {fileUrlOfPath(pages_) + "/../../../../private/secret.html", kWebErrorNoPermissionsToReadFile},
        {fileUrlOfPath(pages_) + "/escape/secret.html", kWebErrorNoPermissionsToReadFile},
        {fileUrlOfPath(pages_) + "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/private/secret.html",
         kWebErrorNoPermissionsToReadFile},
        {fileUrlOfPath(pages_) + "/none.html", kWebErrorFileDoesNotExist},
        {"file://elsewhere.example/etc/hostname", kWebErrorUnsupportedURL},
        {"file:///etc/hostname", kWebErrorNoPermissionsToReadFile},
        {"ftp://example.org/", kWebErrorUnsupportedURL},
    };
    for (const Case& c : cases) {
        recorder_.events.clear();
        view_->loadRequest(WebRequest{c.url});
        runFor(0.1);
        EXPECT_EQ(recorder_.events.back(), "fail " + std::to_string(c.code)) << c.url;
        EXPECT_EQ(dumpTree(*view_->layer(), 0).find("secret"), std::string::npos);
    }
    load("links.html");
    EXPECT_EQ(recorder_.events.back(), "finish " + fileUrlOfPath(pages_ / "links.html"));
}

TEST_F(WebViewTest, LongPagesScroll) {
    std::string html = "<title>Long</title>";
    for (int i = 1; i <= 60; ++i) html += "<p>Paragraph " + std::to_string(i) + "</p>";
    view_->loadHTMLString(html, fileUrlOfPath(pages_) + "/");
    runFor(0.1);
    EXPECT_GT(view_->contentHeight(), 1500);
    TouchSynthesizer touch(*window_);
    touch.pan({160, 350}, {160, 50}, 0.3);
    runFor(0.5);
    EXPECT_NEAR(view_->contentOffset(), 300, 12);
    view_->setContentOffset(1e9);
    EXPECT_FLOAT_EQ(view_->contentOffset(), view_->contentHeight() - view_->bounds().size.height);
    draw("scrolled");
}

TEST(WebUrl, ReferencesResolveAgainstTheirBase) {
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    };
    const Case cases[] = {
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "..", "http://a/b/"},
        {"file:///x/y/page.html", "img/p.png", "file:///x/y/img/p.png"},
        {"about:blank", "HTTPS://Example.org/a/../b", "https://Example.org/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveUrl(c.base, c.reference), c.resolved) << c.reference;
    EXPECT_EQ(urlScheme("HTTPS://x"), "https");
    EXPECT_EQ(urlScheme("no scheme here"), "");
    EXPECT_EQ(filePathOfUrl("file:///a%20b/c"), fs::path("/a b/c"));
    EXPECT_EQ(filePathOfUrl("file:///a%2fb"), std::nullopt);
    EXPECT_EQ(filePathOfUrl("file:///a%00b"), std::nullopt);
    EXPECT_EQ(fileUrlOfPath("/a b/ü"), "file:///a%20b/%C3%BC");
}

}  // namespace
