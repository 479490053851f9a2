// Category icons in a colour: the icon picture (QVImageLoader.h, type "png") tinted into a flat
// silhouette (QVExtensions.h). Tinted icons are kept by name, style and colour until clearCache.
// Main thread only.
#pragma once

#include "toolkit/images/QVImageLoader.h"
#include "ui/Color.h"
#include "ui/Image.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

class QVIconImageManager {
public:
    // The manager over the shared loader, made at first use.
    static QVIconImageManager& sharedManager();

    explicit QVIconImageManager(const QVImageLoader& loader);

    // Nothing when the loader has no such icon.
    std::shared_ptr<const platform::ui::Image> imageForIconNamed(std::string_view name,
                                                                 std::string_view styleName,
                                                                 const platform::ui::Color& color,
                                                                 bool iPadRetinaFallback);
    void clearCache() { imageCache_.clear(); }

private:
    const QVImageLoader& loader_;
    std::map<std::string, std::shared_ptr<const platform::ui::Image>, std::less<>> imageCache_;
};
