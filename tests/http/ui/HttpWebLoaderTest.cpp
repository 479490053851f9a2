// The web view fetching a page over http from a server on 127.0.0.1 through the HTTP library's
// loader: the method, headers and body arrive as the page asked, and the page shows.
#include "http/HttpTesting.h"

#include "http/ui/HttpWebLoader.h"
#include "ui/Render.h"

namespace httptesting {
namespace {

// Records one line per load outcome, with the failure's error code, so the test can wait for the
// first outcome and compare the list.
struct Recorder : platform::ui::WebViewDelegate {
    void webViewDidFinishLoad(platform::ui::WebView&) override { events.push_back("finish"); }
    void didFailLoadWithError(platform::ui::WebView&, const platform::Error& error) override {
        events.push_back("fail " + std::to_string(error.code()));
    }
    std::vector<std::string> events;
};

// Every WebView loads through the HTTP library while the test runs. Teardown removes the loader,
// then drains the network thread so work still due there runs before the base fixture resets the
// shared state.
class HttpWebLoaderTest : public HttpRequestTest {
protected:
    HttpWebLoaderTest() { platform::ui::WebView::setLoader(makeHttpWebLoader()); }
    ~HttpWebLoaderTest() override {
        platform::ui::WebView::setLoader(nullptr);
        drainNetworkThread();
    }
};

TEST_F(HttpWebLoaderTest, PagesComeThroughTheHttpLibrary) {
    LoopbackHttpServer server;
    server.on("POST", "/connect/review", [](const RecordedRequest&) {
        return HttpResponse::text(200,
                                  "<title>Review</title><h1>Thanks</h1><a href='/connect/about'>about</a>",
                                  "text/html; charset=utf-8");
    });
    auto view = platform::ui::WebView::create(platform::ui::Rect{0, 0, 320, 200});
    Recorder recorder;
    view->setDelegate(&recorder);
    // The request is given as URL, method, headers and body; the server must receive each one
    // unchanged.
    view->loadRequest({server.url("/connect/review?app=qax"), "POST", {{"X-Review-Key", "k"}}, "stars=5"});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"finish"});
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/connect/review?app=qax");
    EXPECT_EQ(request.header("X-Review-Key"), "k");
    EXPECT_EQ(request.bodyText(), "stars=5");
    EXPECT_EQ(view->stringByEvaluatingJavaScript("document.title"), "Review");
    // The page's relative link comes back resolved to an absolute URL on the same server.
    EXPECT_EQ(view->page().links, std::vector<std::string>{server.url("/connect/about")});

    // A server that is not there fails the load.
    recorder.events.clear();
    const std::string gone = server.url("/");
    // The URL is taken before the server stops, so the load targets an address where nothing
    // listens. Only the fail prefix is checked, since the error code is not fixed by the test.
    server.stop();
    view->loadRequest({gone});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events.front().substr(0, 5), "fail ");
}

}  // namespace
}  // namespace httptesting
