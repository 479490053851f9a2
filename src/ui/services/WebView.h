// A web view for the pages the application shows: HTML strings with a base URL, "file:" pages below
// the bundle and the application's folders, and http(s) pages fetched through the WebLoader hook the
// program installs (the UI layer has no network code). Pages are parsed into a flow (WebPage.h) and
// drawn with Pango at the view's width; a drag scrolls, a tap on a link asks the delegate and loads it.
// Nothing in a page runs: stringByEvaluatingJavaScript records the script and answers only
// "document.title". Loads are asynchronous on the main loop; the delegate hears should-start,
// did-start, then did-finish or did-fail (a load stopped or replaced fails with -999).
#pragma once

#include "platform/Error.h"
#include "ui/View.h"
#include "ui/services/WebPage.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::ui {

inline constexpr const char* kWebURLErrorDomain = "NSURLErrorDomain";
inline constexpr long kWebErrorCancelled = -999;
inline constexpr long kWebErrorUnsupportedURL = -1002;
inline constexpr long kWebErrorFileDoesNotExist = -1100;
inline constexpr long kWebErrorNoPermissionsToReadFile = -1102;
inline constexpr long kWebErrorBadServerResponse = -1011;

struct WebRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers{};  // in order
    std::string body{};
};

struct WebResponse {
    int statusCode = 200;
    std::string url;          // where the page came from after redirects (empty: the request's)
    std::string contentType;  // "text/html; charset=utf-8"
    std::string body;
};

// Fetches an http(s) request and calls completion once, on the main loop, with the response or the
// error. The program installs one made with its HTTP library (with that library's certificate checks).
using WebLoader = std::function<void(const WebRequest& request,
                                     std::function<void(std::variant<WebResponse, Error>)> completion)>;

enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView&, const WebRequest&, WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const Error&) {}
};

class WebView : public View {
public:
    static std::shared_ptr<WebView> create(const Rect& frame = {}) {
        return std::make_shared<WebView>(frame);
    }
    explicit WebView(const Rect& frame = {});
    ~WebView() override;

    // The hook http(s) requests go through; without one they fail as unsupported.
    static void setLoader(WebLoader loader);

    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    void loadRequest(WebRequest request);
    // baseURL resolves the page's links and pictures ("about:blank" when empty).
    void loadHTMLString(std::string html, std::string baseURL);
    void stopLoading();
    bool isLoading() const { return loading_; }
    // The request of the current (or last) load, and the URL of the page shown.
    const WebRequest& request() const { return request_; }
    const std::string& url() const { return url_; }

    std::string stringByEvaluatingJavaScript(const std::string& script);
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

    const WebPage& page() const { return page_; }
    // Scrolling: the top of the page shown, from 0 to contentHeight() - the view's height.
    float contentHeight();
    float contentOffset() const { return offset_; }
    void setContentOffset(float offset);
    // The link at a point of the view (after scrolling), or nullopt.
    std::optional<std::string> linkAtPoint(Point point);

protected:
    bool drawLayer(Layer& layer, ImageContext& ctx) override;
    void layoutSubviews() override;
    void describeLayer(const Layer& layer, std::vector<std::string>& lines) const override;

private:
    struct Laid;
    void begin(WebRequest request, std::function<void(uint64_t)> work);
    void finishWith(uint64_t load, WebPage page, std::string url);
    void failWith(uint64_t load, const Error& error);
    void loadFile(uint64_t load);
    void loadHttp(uint64_t load);
    // Lays out the page's blocks at the view's width down to page point untilY at least.
    void ensureLayout(float untilY);
    void tapped(Point point);

    WebViewDelegate* delegate_ = nullptr;
    WebRequest request_;
    std::string url_;
    bool loading_ = false;
    uint64_t load_ = 0;  // the number of the load in progress; answers for other numbers are stale
    WebPage page_;
    std::vector<std::string> scripts_;
    std::unique_ptr<Laid> laid_;  // the page laid out at a width
    float offset_ = 0;
    float panStart_ = 0;
};

}  // namespace platform::ui
