/*
 * Caches tinted icons in a map keyed by icon name, style and colour; on a miss it loads the png
 * through the loader and tints it.
 */
#include "toolkit/images/QVIconImageManager.h"

#include "toolkit/visuals/QVExtensions.h"

#include <cstdio>

using platform::ui::Color;
using platform::ui::Image;

QVIconImageManager& QVIconImageManager::sharedManager() {
    static QVIconImageManager manager(QVImageLoader::sharedImageLoader());
    return manager;
}

QVIconImageManager::QVIconImageManager(const QVImageLoader& loader) : loader_(loader) {}

std::shared_ptr<const Image> QVIconImageManager::imageForIconNamed(std::string_view name,
                                                                   std::string_view styleName,
                                                                   const Color& color,
                                                                   bool iPadRetinaFallback) {
    // One colour under one style name is the usual case, but nothing stops a caller from mixing them.
    char components[80];
    // Each component is printed to nine significant digits, so two colours share a key only when
    // they print alike, as in "star~bold~1,0,0,1".
    std::snprintf(components, sizeof components, "~%.9g,%.9g,%.9g,%.9g", color.red, color.green, color.blue,
                  color.alpha);
    std::string key = std::string(name) + "~" + std::string(styleName) + components;
    if (auto it = imageCache_.find(key); it != imageCache_.end()) return it->second;
    auto tinted = imageTintedWithColor(loader_.resourceImageNamed(name, "png", iPadRetinaFallback), color);
    // A failed load is not cached, so the next call for the same key tries the load again.
    if (tinted) imageCache_.emplace(std::move(key), tinted);
    return tinted;
}
