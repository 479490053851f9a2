/*
 * Parses a banner header of four "|"-separated fields and downloads the image with a URL
 * connection whose delegate is the banner itself. A finished download, a failed one and a non-2xx
 * status each clear isLoading_ and call bannerImageReady when a presenter is installed.
 * displayBanner hands the banner to that single process-wide presenter, and linkToOpen releases
 * the link only for http or https URLs.
 */
#include "speech/bannerViewController.h"

#include "platform/Text.h"
#include "speech/SpeechServiceProtocol.h"
#include "speech/stringWithFormat.h"

using platform::net::URLConnection;
using platform::net::URLRequest;
using platform::net::URLResponse;

namespace {

// The size a PNG's header gives, for the log; 0 × 0 for other bytes.
std::pair<unsigned, unsigned> pngSize(const std::vector<std::uint8_t>& bytes) {
    // After the 8-byte signature come the IHDR chunk's length and type, so width and height are
    // the big-endian words at bytes 16 and 20. Fewer than 24 bytes or another signature gives 0 ×
    // 0.
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 24 || !std::equal(signature, signature + 8, bytes.begin())) return {0, 0};
    auto be32 = [&](std::size_t at) {
        return (unsigned(bytes[at]) << 24) | (unsigned(bytes[at + 1]) << 16) |
               (unsigned(bytes[at + 2]) << 8) | unsigned(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

// Not owned; null means no presenter, and every use below checks for it.
bannerPresenter* installedBannerPresenter = nullptr;

}  // namespace

void bannerPresenter::setPresenter(bannerPresenter* presenter) {
    installedBannerPresenter = presenter;
}

bannerPresenter* bannerPresenter::presenter() {
    return installedBannerPresenter;
}

// Fields past the fourth are ignored. Width and height go through speechIntValue, so "320px|50|…"
// gives 320 × 50 and a non-numeric field gives 0.
std::optional<bannerViewController::Fields> bannerViewController::fieldsOf(std::string_view header) {
    const std::vector<std::string_view> parts = platform::splitText(header, '|');
    if (parts.size() < 4) return std::nullopt;
    return Fields{static_cast<float>(speechIntValue(parts[0])), static_cast<float>(speechIntValue(parts[1])),
                  std::string(parts[2]), std::string(parts[3])};
}

// servers must not be null, since both paths log through it. The header is split again only to log
// width and height as sent.
std::shared_ptr<bannerViewController> bannerViewController::make(const std::string& header,
                                                                 serverProtocol* servers) {
    const std::optional<Fields> fields = fieldsOf(header);
    if (!fields) {
        servers->logError("incorrect banner:" + header);
        return nullptr;
    }
    const std::vector<std::string_view> parts = platform::splitText(header, '|');
    servers->logURL(stringWithFormat("bannerViewController image:%s width:%s height:%s link:%s",
                                     fields->imageURL.c_str(), std::string(parts[0]).c_str(),
                                     std::string(parts[1]).c_str(), fields->link.c_str()));
    return initWithImage(fields->imageURL, fields->width, fields->height, fields->link, servers);
}

std::shared_ptr<bannerViewController> bannerViewController::initWithImage(const std::string& imageURL, float,
                                                                          float, const std::string& link,
                                                                          serverProtocol* servers) {
    // Key keeps construction inside the class, so every banner lives in a shared_ptr, which
    // shared_from_this in displayBanner needs. The download starts before make returns.
    auto banner = std::make_shared<bannerViewController>(Key{}, servers);
    banner->webURL_ = link;
    banner->startDownload(imageURL);
    return banner;
}

bannerViewController::bannerViewController(Key, serverProtocol* servers) : servers_(servers) {}

bannerViewController::~bannerViewController() {
    dropConnection();
}

void bannerViewController::startDownload(const std::string& imageURL) {
    fileURL_ = platform::net::Url::parse(imageURL);
    isLoading_ = true;
    if (std::optional<URLRequest> request = URLRequest::requestWithURL(imageURL))
        imageConnection_ = URLConnection::connectionWithRequest(std::move(*request), this);
    // When no request or connection can be made, loading stops here and no presenter callback
    // follows.
    if (imageConnection_) return;
    isLoading_ = false;
    servers_->logError("can't connect to banner URL:" + imageURL);
}

void bannerViewController::dropConnection() {
    // The connection is cancelled before release, so it stops delivering to this object; the
    // destructor uses this.
    if (imageConnection_) imageConnection_->cancel();
    imageConnection_.reset();
}

void bannerViewController::displayBanner(bannerAppearedDelegate* notify, bool enableEvents) {
    notifyWhenAppear_ = notify;
    eventsEnabled_ = enableEvents;
    // A presenter that returns false is treated like a missing one and leads to appeared() at
    // once.
    if (installedBannerPresenter && installedBannerPresenter->presentBanner(shared_from_this())) return;
    // Nowhere to present it: the banner counts as shown, or its request would wait for ever.
    appeared();
}

void bannerViewController::appeared() {
    if (notifyWhenAppear_) notifyWhenAppear_->bannerAppeared();
}

void bannerViewController::enableEvents() {
    eventsEnabled_ = true;
    if (installedBannerPresenter) installedBannerPresenter->bannerEventsEnabled(*this);
}

std::optional<std::string> bannerViewController::linkToOpen() const {
    if (!acceptsEvents()) return std::nullopt;
    const std::optional<platform::net::Url> link = platform::net::Url::parse(webURL_);
    // An unparsable link, or one with any other scheme, is logged and refused.
    if (!link || (link->scheme() != "http" && link->scheme() != "https")) {
        servers_->logError("banner link refused:" + webURL_);
        return std::nullopt;
    }
    return webURL_;
}

void bannerViewController::connectionDidReceiveResponse(URLConnection&, const URLResponse& response) {
    const int status = response.statusCode();
    // Each 2xx response restarts the buffer. Any other status cancels the load and reports the
    // banner ready at once.
    if (status >= 200 && status <= 299) {
        imageData_.clear();
        imageData_.reserve(4096);
        return;
    }
    servers_->logError(stringWithFormat("banner http response:%d banner:%s", status,
                                        fileURL_ ? fileURL_->absoluteString().c_str() : ""));
    dropConnection();
    isLoading_ = false;
    if (installedBannerPresenter) installedBannerPresenter->bannerImageReady(*this);
}

void bannerViewController::connectionDidReceiveData(URLConnection&, std::span<const std::uint8_t> data) {
    imageData_.insert(imageData_.end(), data.begin(), data.end());
}

void bannerViewController::connectionDidFailWithError(URLConnection&, const platform::Error& error) {
    servers_->logError("banner load failed:" + error.localizedDescription());
    imageConnection_.reset();
    // Partial data is discarded, so the presenter sees an empty image.
    imageData_.clear();
    isLoading_ = false;
    if (installedBannerPresenter) installedBannerPresenter->bannerImageReady(*this);
}

void bannerViewController::connectionDidFinishLoading(URLConnection&) {
    // The size is only logged; the bytes stay in imageData_ for the presenter.
    const auto [width, height] = pngSize(imageData_);
    servers_->logURL(
        stringWithFormat("banner:%ux%u bytes:%d", width, height, static_cast<int>(imageData_.size())));
    imageConnection_.reset();
    isLoading_ = false;
    if (installedBannerPresenter) installedBannerPresenter->bannerImageReady(*this);
}
