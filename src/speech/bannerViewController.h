// The banner a text-to-speech reply may announce in its "X-Banner" header
// ("width|height|image URL|link URL"): its image is downloaded as soon as the banner is made, and the
// request (speechSynthesis.h) shows it after the spoken content and is told when it has appeared.
// The installed presenter (bannerPresenter) shows it; without one, or without a screen to present
// from, showing it tells of its appearance at once, so the request never waits for a banner nobody
// sees. Main thread only.
#pragma once

#include "net/URLConnection.h"
#include "speech/serverProtocol.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Told that the banner has appeared.
class bannerAppearedDelegate {
public:
    virtual ~bannerAppearedDelegate() = default;
    virtual void bannerAppeared() = 0;
};

class bannerViewController;

// What shows banners, installed by a program with a window.
class bannerPresenter {
public:
    virtual ~bannerPresenter() = default;
    // Presents the banner modally over the application; false when there is no screen to present
    // from. The presenter calls appeared() once it is on screen.
    virtual bool presentBanner(const std::shared_ptr<bannerViewController>& banner) = 0;
    // The image's bytes have arrived (or the download ended without them).
    virtual void bannerImageReady(bannerViewController& banner) = 0;
    // Taps and the dismiss button work from now on.
    virtual void bannerEventsEnabled(bannerViewController& banner) = 0;

    // The presenter banners show through from now on; null for none. Not owned.
    static void setPresenter(bannerPresenter* presenter);
    static bannerPresenter* presenter();
};

class bannerViewController : public platform::net::URLConnectionDelegate,
                             public std::enable_shared_from_this<bannerViewController> {
    struct Key {  // the factories only
        explicit Key() = default;
    };

public:
    // What an "X-Banner" header says; nullopt for a header of fewer than four fields.
    struct Fields {
        float width = 0;
        float height = 0;
        std::string imageURL;
        std::string link;
    };
    static std::optional<Fields> fieldsOf(std::string_view header);
    // A banner for the header, its download begun; nullptr (logged) for a header of fewer than four
    // fields. servers is not owned and must outlive the banner.
    static std::shared_ptr<bannerViewController> make(const std::string& header, serverProtocol* servers);
    // A banner of the image at imageURL (its download begun) opening link when tapped.
    static std::shared_ptr<bannerViewController> initWithImage(const std::string& imageURL, float width,
                                                               float height, const std::string& link,
                                                               serverProtocol* servers);
    bannerViewController(Key, serverProtocol* servers);
    ~bannerViewController() override;

    // Shows the banner modally over the application and then tells notify; events say whether taps
    // work from the start. Without a window to present from, notify hears at once.
    void displayBanner(bannerAppearedDelegate* notify, bool enableEvents);
    // Taps and the dismiss button work from now on.
    void enableEvents();
    // The banner is on screen: the object to notify hears it.
    void appeared();
    // The request that would be notified is going away.
    void forgetNotify() { notifyWhenAppear_ = nullptr; }
    // A tap on the image or the dismiss button: the link to open after dismissing the banner, or
    // nullopt while the image loads, before events are enabled, or for a link that is not http(s)
    // (logged), in which case the banner is still dismissed when events work.
    bool acceptsEvents() const { return !isLoading_ && eventsEnabled_; }
    std::optional<std::string> linkToOpen() const;

    bool isLoading() const { return isLoading_; }
    bool eventsEnabled() const { return eventsEnabled_; }
    const std::vector<std::uint8_t>& imageData() const { return imageData_; }
    const std::optional<platform::net::Url>& fileURL() const { return fileURL_; }
    const std::string& webURL() const { return webURL_; }

    // URLConnectionDelegate
    void connectionDidReceiveResponse(platform::net::URLConnection&,
                                      const platform::net::URLResponse&) override;
    void connectionDidReceiveData(platform::net::URLConnection&, std::span<const std::uint8_t>) override;
    void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error&) override;
    void connectionDidFinishLoading(platform::net::URLConnection&) override;

private:
    void startDownload(const std::string& imageURL);
    void dropConnection();

    serverProtocol* servers_;  // not owned
    std::shared_ptr<platform::net::URLConnection> imageConnection_;
    std::vector<std::uint8_t> imageData_;
    std::optional<platform::net::Url> fileURL_;
    std::string webURL_;
    bannerAppearedDelegate* notifyWhenAppear_ = nullptr;  // not owned
    bool isLoading_ = false;
    bool eventsEnabled_ = false;
};
