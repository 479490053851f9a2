/*
 * Shows a page in the view. A load goes through begin, which numbers it and runs its work later on
 * the main loop; loadFile, loadHttp or an HTML string produce a WebPage, and finishWith or
 * failWith end the load only when its number is still load_. ensureLayout sets blocks with Pango
 * lazily, only as far down as drawing, hit testing or scrolling asks, and keeps them in laid_
 * until the width or the page changes. Taps become links through linkAtPoint, and drags move
 * offset_.
 */
#include "ui/services/WebView.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/GestureRecognizer.h"
#include "ui/PangoSupport.h"
#include "ui/services/Photos.h"
#include "ui/services/WebUrl.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

constexpr float kMargin = 8, kParagraphGap = 10, kHeadingGap = 14, kListIndent = 24;
// 16 << 20 is 16,777,216 bytes; larger files and pictures are refused.
constexpr uintmax_t kMaximumFileSize = 16u << 20;
const Color kLinkColor = Color::rgba(0.0f, 0.33f, 0.8f);

// One loader in a function-local static, shared by every WebView; setLoader replaces it for all of
// them.
WebLoader& installedLoader() {
    static WebLoader loader;
    return loader;
}

Font fontOf(const WebBlock& block) {
    static constexpr float kHeadingSizes[] = {28, 23, 20, 18, 17, 16};
    // The heading level is clamped to 1..6, so a level 9 uses the last size, 16; level 0 or below
    // uses the body font.
    if (block.heading > 0) return Font::boldSystemFont(kHeadingSizes[std::clamp(block.heading, 1, 6) - 1]);
    return Font::systemFont(16);
}

Error webError(long code, std::string description) {
    return Error(kWebURLErrorDomain, code, std::move(description));
}

bool isPlainText(std::string_view contentType) {
    // Only the part before any ';' is compared, so "text/plain; charset=utf-8" matches; with no
    // ';' the whole text is compared, and the comparison is case-sensitive.
    return contentType.substr(0, contentType.find(';')) == "text/plain";
}

// A URL as the log shows it: without a user and password it may carry, or its query and fragment.
std::string loggableUrl(std::string_view url) {
    std::string text(url.substr(0, url.find_first_of("?#")));
    const size_t authority = text.find("//");
    const size_t at = authority == std::string::npos ? std::string::npos : text.find('@', authority);
    if (at != std::string::npos && at < text.find('/', authority + 2))
        text.erase(authority + 2, at - authority - 1);
    return text;
}

// Pictures of a page come only from files the view may read.
std::shared_ptr<Image> pageImage(const std::string& url) {
    // Any URL that is not "file:" gives no picture, so pictures of pages loaded over http(s) show
    // only when they resolve to local files.
    auto path = filePathOfUrl(url);
    if (!path) return nullptr;
    auto real = confinedPath(*path, readableWebRoots());
    std::error_code ec;
    // On error file_size sets ec and returns the largest uintmax_t, which is above the limit, so
    // an unreadable size refuses the picture too.
    if (!real || std::filesystem::file_size(*real, ec) > kMaximumFileSize) return nullptr;
    auto bytes = readWholeFile(*real);
    if (!bytes) return nullptr;
    std::string why;
    auto image = decodePhoto(std::vector<uint8_t>(bytes->begin(), bytes->end()), &why);
    if (!image)
        log(LogLevel::Warning, "web view: picture " + real->filename().string() + " not shown: " + why);
    return image;
}

}  // namespace

// The page laid out at one width: each block's frame in page points, and its Pango layout.
struct WebView::Laid {
    struct Block {
        const WebBlock* block = nullptr;
        PangoLayout* layout = nullptr;  // text blocks
        Rect frame;
        Font font;
    };
    // -1 matches no real width, so a fresh Laid is always laid out anew.
    float width = -1;
    float bottom = kMargin;     // below the blocks laid out so far, with the gap after the last
    std::vector<Block> blocks;  // the first blocks of the page, as far as they were needed

    // Each text block owns one Pango layout reference; image blocks have none.
    ~Laid() {
        for (auto& b : blocks)
            if (b.layout) g_object_unref(b.layout);
    }
};

WebView::WebView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::white(1));
    setClipsToBounds(true);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget([this](GestureRecognizer& g) {
        if (g.state() == GestureState::Ended) tapped(g.locationInView(this));
    });
    addGestureRecognizer(tap);
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->addTarget([this](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        // The offset at the start of the drag is kept so each update sets it from that start;
        // dragging up (negative y) scrolls further down the page.
        if (g.state() == GestureState::Began) panStart_ = offset_;
        setContentOffset(panStart_ - p.translationInView(this).y);
    });
    addGestureRecognizer(pan);
}

WebView::~WebView() = default;

void WebView::setLoader(WebLoader loader) {
    installedLoader() = std::move(loader);
}

void WebView::loadRequest(WebRequest request) {
    // A refused request ends here without any did-fail callback.
    if (delegate_ && !delegate_->shouldStartLoadWithRequest(*this, request, WebViewNavigationType::Other))
        return;
    // The scheme is taken before request is moved into begin; urlScheme lowercases it, so "HTTP:"
    // also goes to loadHttp.
    const std::string scheme = urlScheme(request.url);
    begin(std::move(request), [this, scheme](uint64_t load) {
        if (scheme == "file") return loadFile(load);
        if (scheme == "http" || scheme == "https") return loadHttp(load);
        if (request_.url == "about:blank") return finishWith(load, WebPage{}, request_.url);
        failWith(load, webError(kWebErrorUnsupportedURL, "unsupported URL"));
    });
}

void WebView::loadHTMLString(std::string html, std::string baseURL) {
    // An empty base URL becomes "about:blank", which is then both the request's URL and the page's
    // URL.
    WebRequest request{baseURL.empty() ? "about:blank" : std::move(baseURL)};
    if (delegate_ && !delegate_->shouldStartLoadWithRequest(*this, request, WebViewNavigationType::Other))
        return;
    begin(std::move(request), [this, html = std::move(html)](uint64_t load) {
        finishWith(load, WebPage::parse(html, request_.url, pageImage), request_.url);
    });
}

void WebView::stopLoading() {
    if (!loading_) return;
    // Raising load_ makes every pending answer for the old number stale, so it is dropped in
    // begin's task, loadHttp's completion or finishWith/failWith.
    ++load_;
    loading_ = false;
    if (delegate_) delegate_->didFailLoadWithError(*this, webError(kWebErrorCancelled, "cancelled"));
}

void WebView::begin(WebRequest request, std::function<void(uint64_t)> work) {
    // A load still in progress is ended first, so its delegate hears a -999 failure before
    // anything of the new load.
    stopLoading();
    const uint64_t load = ++load_;
    request_ = std::move(request);
    loading_ = true;
    // Every answer comes later on the main loop, as a network load would, and only to a view that
    // still exists and has not started another load since.
    std::weak_ptr<View> self = weak_from_this();
    RunLoop::main().perform([self, load, work = std::move(work)] {
        auto view = std::static_pointer_cast<WebView>(self.lock());
        if (!view || view->load_ != load) return;
        if (view->delegate_) view->delegate_->webViewDidStartLoad(*view);
        // load_ is checked again because the delegate's did-start callback may have stopped this
        // load or started another.
        if (view->load_ == load) work(load);
    });
}

void WebView::finishWith(uint64_t load, WebPage page, std::string url) {
    if (load != load_) return;
    loading_ = false;
    page_ = std::move(page);
    url_ = std::move(url);
    // The old layout belongs to the old page's blocks, so it is dropped and the new page starts at
    // the top.
    laid_.reset();
    offset_ = 0;
    setNeedsDisplay();
    if (delegate_) delegate_->webViewDidFinishLoad(*this);
}

void WebView::failWith(uint64_t load, const Error& error) {
    // On failure the page and URL shown so far stay as they were.
    if (load != load_) return;
    loading_ = false;
    log(LogLevel::Info,
        "web view: " + loggableUrl(request_.url) + " not loaded: " + error.debugDescription());
    if (delegate_) delegate_->didFailLoadWithError(*this, error);
}

void WebView::loadFile(uint64_t load) {
    auto path = filePathOfUrl(request_.url);
    if (!path) return failWith(load, webError(kWebErrorUnsupportedURL, "unsupported file URL"));
    std::error_code ec;
    auto real = confinedPath(*path, readableWebRoots());
    if (!real) {
        // A path outside the readable roots reports -1102 when something is there and -1100
        // otherwise; an error from exists counts as not existing.
        const bool exists = std::filesystem::exists(*path, ec);
        return failWith(load, exists ? webError(kWebErrorNoPermissionsToReadFile, "the file may not be read")
                                     : webError(kWebErrorFileDoesNotExist, "the file does not exist"));
    }
    // A directory, a size over 16 MiB, or a size that cannot be read (which yields the largest
    // value) is refused with -1102.
    if (!std::filesystem::is_regular_file(*real, ec) ||
        std::filesystem::file_size(*real, ec) > kMaximumFileSize)
        return failWith(load, webError(kWebErrorNoPermissionsToReadFile, "not a file that can be shown"));
    std::string why;
    auto text = readWholeFile(*real, &why);
    if (!text) return failWith(load, webError(kWebErrorNoPermissionsToReadFile, why));
    const std::string url(withoutFragment(request_.url));
    // Only the exact extension ".txt" is shown as plain text; everything else is parsed as HTML
    // with pictures resolved against the URL without its fragment.
    if (real->extension() == ".txt") return finishWith(load, WebPage::plainText(*text), request_.url);
    finishWith(load, WebPage::parse(*text, url, pageImage), request_.url);
}

void WebView::loadHttp(uint64_t load) {
    const WebLoader& loader = installedLoader();
    if (!loader) return failWith(load, webError(kWebErrorUnsupportedURL, "no web access is set up"));
    std::weak_ptr<View> self = weak_from_this();
    loader(request_, [self, load](std::variant<WebResponse, Error> result) {
        auto view = std::static_pointer_cast<WebView>(self.lock());
        if (!view || view->load_ != load) return;
        if (auto* error = std::get_if<Error>(&result)) return view->failWith(load, *error);
        auto& response = std::get<WebResponse>(result);
        // The response's URL, the one after redirects, becomes the page's URL and the base for its
        // links; an empty one falls back to the request's.
        std::string url = response.url.empty() ? view->request_.url : response.url;
        if (isPlainText(response.contentType))
            return view->finishWith(load, WebPage::plainText(response.body), url);
        // Pictures of a page from the network are not fetched: only bundle pictures show.
        WebPage page = WebPage::parse(response.body, url, pageImage);
        view->finishWith(load, std::move(page), url);
    });
}

std::string WebView::stringByEvaluatingJavaScript(const std::string& script) {
    scripts_.push_back(script);
    std::string trimmed = script;
    while (!trimmed.empty() && (trimmed.back() == ';' || trimmed.back() == ' ')) trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
    return trimmed == "document.title" ? page_.title : std::string();
}

void WebView::layoutSubviews() {
    // Only a change of width throws the layout away; ensureLayout would also redo it on the next
    // use.
    if (laid_ && laid_->width != bounds().size.width) {
        laid_.reset();
        setNeedsDisplay();
    }
}

void WebView::ensureLayout(float untilY) {
    const float width = bounds().size.width;
    if (!laid_ || laid_->width != width) {
        laid_ = std::make_unique<Laid>();
        laid_->width = width;
    }
    // Blocks are laid out as far down as something asks: the first screen of a long page shows
    // without the rest of it being set.
    while (laid_->blocks.size() < page_.blocks.size() && laid_->bottom <= untilY) {
        const WebBlock& block = page_.blocks[laid_->blocks.size()];
        const float y = laid_->bottom;
        Laid::Block laid;
        laid.block = &block;
        const float indent = kMargin + kListIndent * float(block.listDepth);
        // Example: at width 320 with list depth 2 the indent is 8 + 48 = 56 and the available
        // width 320 - 56 - 8 = 256; it never falls below 1.
        const float available = std::max(1.0f, width - indent - kMargin);
        if (block.kind == WebBlock::Kind::Image) {
            const Size natural = block.image->size();
            // Pictures are only scaled down to fit: a 512-point-wide picture in 256 points gets
            // scale 0.5, while a 100-point one keeps its size.
            const float scale = std::min(1.0f, available / std::max(1.0f, natural.width));
            laid.frame = Rect{indent, y, natural.width * scale, natural.height * scale};
        } else {
            laid.font = fontOf(block);
            laid.layout = detail::newTextLayout(laid.font);
            pango_layout_set_text(laid.layout, block.text.data(), int(block.text.size()));
            // Pango works in its own units, PANGO_SCALE per point, for widths, sizes and
            // positions.
            pango_layout_set_width(laid.layout, int(available * PANGO_SCALE));
            pango_layout_set_wrap(laid.layout, PANGO_WRAP_WORD_CHAR);
            PangoAttrList* attrs = pango_attr_list_new();
            for (const WebSpan& span : block.spans) {
                auto add = [&](PangoAttribute* attr) {
                    // Span bounds are used as byte indices into block.text, which is what Pango's
                    // attribute indices are.
                    attr->start_index = unsigned(span.start);
                    attr->end_index = unsigned(span.end);
                    pango_attr_list_insert(attrs, attr);
                };
                if (span.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
                if (span.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
                if (span.monospace) add(pango_attr_family_new("DejaVu Sans Mono"));
                if (span.link >= 0) {
                    add(pango_attr_foreground_new(0, guint16(0.33 * 65535), guint16(0.8 * 65535)));
                    add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
                }
            }
            pango_layout_set_attributes(laid.layout, attrs);
            // The layout keeps its own reference to the list, so this one is released here.
            pango_attr_list_unref(attrs);
            int w = 0, h = 0;
            pango_layout_get_size(laid.layout, &w, &h);
            laid.frame = Rect{indent, y, available, float(h) / PANGO_SCALE};
        }
        // The gap after the block is counted into bottom, so the page's height includes the gap
        // after its last block.
        laid_->bottom = y + laid.frame.size.height + (block.heading > 0 ? kHeadingGap : kParagraphGap);
        laid_->blocks.push_back(laid);
    }
}

float WebView::contentHeight() {
    // Lays out the whole page, so asking for the height sets every block.
    ensureLayout(INFINITY);
    return laid_->bottom;
}

void WebView::setContentOffset(float offset) {
    const float maximum = std::max(0.0f, contentHeight() - bounds().size.height);
    // Example: content 1000 high in a view 600 high gives a maximum of 400, so 500 becomes 400 and
    // -20 becomes 0; NaN or infinity becomes 0.
    offset = std::isfinite(offset) ? std::clamp(offset, 0.0f, maximum) : 0.0f;
    if (offset == offset_) return;
    offset_ = offset;
    setNeedsDisplay();
}

std::optional<std::string> WebView::linkAtPoint(Point point) {
    // The view point is turned into page coordinates, and the page is laid out only as far down as
    // that point.
    const float y = point.y + offset_;
    ensureLayout(y);
    for (const auto& laid : laid_->blocks) {
        const Rect& f = laid.frame;
        if (y < f.origin.y || y >= f.origin.y + f.size.height || point.x < f.origin.x ||
            point.x >= f.origin.x + f.size.width)
            continue;
        int link = laid.block->link;
        if (laid.layout) {
            int index = 0, trailing = 0;
            // A point beside the text lines inside the frame gives no index and no link.
            if (!pango_layout_xy_to_index(laid.layout, int((point.x - f.origin.x) * PANGO_SCALE),
                                          int((y - f.origin.y) * PANGO_SCALE), &index, &trailing))
                return std::nullopt;
            // A link span covering the byte index overrides the block's own link; if spans
            // overlap, the last one wins. Image blocks use the block's link.
            for (const WebSpan& span : laid.block->spans)
                if (span.link >= 0 && size_t(index) >= span.start && size_t(index) < span.end)
                    link = span.link;
        }
        if (link < 0) return std::nullopt;
        return page_.links[size_t(link)];
    }
    return std::nullopt;
}

void WebView::tapped(Point point) {
    auto link = linkAtPoint(point);
    if (!link) return;
    WebRequest request{*link};
    if (delegate_ &&
        !delegate_->shouldStartLoadWithRequest(*this, request, WebViewNavigationType::LinkClicked))
        return;
    // Asked once: the load itself does not ask again.
    WebViewDelegate* delegate = delegate_;
    // With delegate_ null during loadRequest, a cancellation of a load still in progress is not
    // reported to the delegate either; the load's own callbacks come later on the main loop, after
    // the delegate is put back.
    delegate_ = nullptr;
    loadRequest(std::move(request));
    delegate_ = delegate;
}

bool WebView::drawLayer(Layer&, ImageContext& ctx) {
    const float top = offset_, bottom = offset_ + bounds().size.height;
    // Blocks are set only down to the bottom of what is visible; those wholly above or below it
    // are skipped.
    ensureLayout(bottom);
    cairo_t* cr = ctx.cairo();
    for (const auto& laid : laid_->blocks) {
        const Rect& f = laid.frame;
        if (f.origin.y + f.size.height < top || f.origin.y > bottom) continue;
        const float y = f.origin.y - offset_;
        if (!laid.layout) {
            ctx.drawImage(*laid.block->image, Rect{f.origin.x, y, f.size.width, f.size.height});
            continue;
        }
        // A list marker is drawn right-aligned in the indent column to the left of the text, with
        // a 4-point gap.
        if (!laid.block->marker.empty())
            ctx.drawText(laid.block->marker,
                         Rect{f.origin.x - kListIndent, y, kListIndent - 4, f.size.height}, laid.font,
                         Color::black(), TextAlignment::Right);
        // save and restore keep the near-black source colour and the current point from reaching
        // later drawing; link spans override the colour through their own attributes.
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
        cairo_move_to(cr, f.origin.x, y);
        pango_cairo_show_layout(cr, laid.layout);
        cairo_restore(cr);
    }
    return true;
}

void WebView::describeLayer(const Layer& layer, std::vector<std::string>& lines) const {
    View::describeLayer(layer, lines);
    // Page lines are added only for the view's own layer, not for its sublayers. Lines look like "
    // picture 640x480" or "  h2 \"Title\"".
    if (&layer != this->layer().get()) return;
    lines.push_back("page \"" + page_.title + "\" " + url_);
    for (const WebBlock& block : page_.blocks) {
        if (block.kind == WebBlock::Kind::Image) {
            lines.push_back("  picture " + std::to_string(block.image->pixelWidth()) + "x" +
                            std::to_string(block.image->pixelHeight()));
            continue;
        }
        std::string line = block.heading ? "  h" + std::to_string(block.heading) + " " : "  ";
        if (!block.marker.empty()) line += block.marker + " ";
        lines.push_back(line + "\"" + block.text + "\"");
    }
}

}  // namespace platform::ui
