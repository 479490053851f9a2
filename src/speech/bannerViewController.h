// The banner a text-to-speech reply may announce in its "X-Banner" header
// ("width|height|image URL|link URL"): its image is downloaded as soon as the banner is made, and the
// request (speechSynthesis.h) shows it after the spoken content and is told when it has appeared.
// This system has no window to show it in yet, so showing it tells of its appearance at once.
// Main thread only.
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
