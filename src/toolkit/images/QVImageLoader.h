// Every bundle picture of the interface is asked for here by a base name and a type; the loader picks
// the variant for the device and the orientation at the time of the call: on the tablet its own
// files ("_h_ipad"/"_v_ipad", "_ipad"), then, when asked, the phone's double-resolution ones, then the
// plain orientation variant ("_h" landscape, "_v" portrait) and the plain name. Slices of the sheets
// (QVImageCollection.h) come first; other names are tried only when the bundle root holds the file,
// so a lookup touches no file system. Main thread only.
#pragma once

#include "toolkit/images/QVImageCollection.h"
#include "ui/Image.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QVImageLoader {
public:
    // The loader of the main bundle, made at first use.
    static QVImageLoader& sharedImageLoader();

    // Lists the main bundle's root and cuts the sheets, once.
    QVImageLoader();

    // The first candidate (candidateNames) that gives a picture; nothing when none does.
    std::shared_ptr<const platform::ui::Image> resourceImageNamed(std::string_view name,
                                                                  std::string_view type,
                                                                  bool iPadUsesRetinaFallback) const;
    // The collection's slice of that file name, else the bundle's picture when the root holds the file.
    std::shared_ptr<const platform::ui::Image> resourceImageExactlyNamed(std::string_view fileName) const;

    // The file names resourceImageNamed tries, in order, for the current device and orientation.
    static std::vector<std::string> candidateNames(std::string_view name, std::string_view type,
                                                   bool iPadUsesRetinaFallback);

    // The picture files of the bundle root (by extension, case as listed; subfolders not included).
    const std::set<std::string, std::less<>>& resourceImagesDictionary() const { return resourceImages_; }
    const QVImageCollection& imageCollection() const { return collection_; }

private:
    void initializeResourceImagesDictionary();

    std::set<std::string, std::less<>> resourceImages_;
    QVImageCollection collection_;
};
