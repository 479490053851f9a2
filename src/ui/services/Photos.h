// The person's pictures and contacts as the pickers offer them: photos are the PNG and JPEG files of
// Folders::applicationSupport()/Photos (a photo that does not decode, or is larger than the picture cap
// of Image::fitsDecodeCap, 8192 pixels a side, is skipped and logged), shown as thumbnails decoded at about
// their own size; contacts come from a provider the application supplies, such as a folder of vCards.
// decodePhoto is the one reader of pictures from outside: each is decoded no larger than it is shown
// or sent. JPEGs in RGB, grey, CMYK or YCCK are read.
// squareCrop() is the edited picture a picker with editing gives. A JPEG is shown as it was taken: the
// orientation its camera wrote in its EXIF block is applied as it is decoded.
#pragma once

#include "ui/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::ui {

// A progressive JPEG may repeat its scans without end, and each walks the blocks of the picture (8 × 8
// pixels of a component): a file of more scans than this (legitimate ones have a few dozen at most), or
// whose scans walk more blocks in all than 64 passes over a picture at the cap would, is given up as
// soon as it goes over: within a few seconds however large it is.
inline constexpr int kMaximumJpegScans = 1000;
inline constexpr std::uint64_t kMaximumJpegBlockVisits = Image::kMaxDecodedPixels;  // 64 × its blocks

// The pixels of PNG or JPEG bytes (told apart by their signature), a JPEG turned as its EXIF
// orientation says; empty for anything else, a damaged file, a picture beyond the cap (checked before
// the pixels are decoded) or a JPEG of too many scans. why says what was wrong. With cover > 0, a
// picture far larger is decoded at a reduced size whose shorter side still has cover pixels: a JPEG
// at the smallest of its eighths that does, a PNG averaged over whole blocks of pixels.
std::shared_ptr<Image> decodePhoto(const std::vector<uint8_t>& bytes, std::string* why = nullptr,
                                   int cover = 0);

// The orientation an EXIF block gives its photo (the payload of a JPEG's APP1 segment, from its
// "Exif\0\0"): 1 (as stored) to 8, as the TIFF tag numbers them; 1 for a block without it or a
// damaged one. Every offset is checked against the bytes given.
int exifOrientation(std::span<const uint8_t> block);

// The largest centred square of the image; the image itself when it is square.
std::shared_ptr<Image> squareCrop(const Image& image);

// The image brought to width × height pixels (same scale), filtered as it shrinks: each pixel a
// weighted average of those about it, so that fine detail turns to its mean colour, not to moiré.
std::shared_ptr<Image> scaledImage(const Image& image, int width, int height);

// The image brought down to longestSide pixels on its longer side (same proportions, filtered as
// scaledImage does); the image itself when it is no larger.
std::shared_ptr<const Image> scaledToFit(const std::shared_ptr<const Image>& image, int longestSide);

// The picture of PNG or JPEG bytes no larger than longestSide pixels on its longer side: decoded at a
// reduced size (decodePhoto's cover), then scaled down to fit. Empty, with why, where decodePhoto would
// refuse the bytes. Safe on any thread.
std::shared_ptr<const Image> decodePhotoToFit(const std::vector<uint8_t>& bytes, int longestSide,
                                              std::string* why = nullptr);

// The centred square of the photo in PNG or JPEG bytes, side × side pixels at scale (pixels per
// point), decoded at a reduced size as decodePhoto with cover = side does, so that a camera's photo
// costs a few hundred kilobytes rather than tens of megabytes. Empty, with why, where decodePhoto would
// refuse the bytes. Safe on any thread.
std::shared_ptr<Image> decodePhotoThumbnail(const std::vector<uint8_t>& bytes, int side, float scale,
                                            std::string* why = nullptr);

std::filesystem::path photosFolder();

struct Photo {
    std::filesystem::path path;
    std::shared_ptr<Image> thumbnail;  // empty until decoded
};

// The PNG and JPEG files of folder (by their extension), by file name. Files of more than 64 MB are
// logged and left out.
std::vector<std::filesystem::path> photoFiles(const std::filesystem::path& folder = photosFolder());

// A file's photo, whole or at a reduced size (decodePhoto's cover); empty, with why, when it cannot be
// read or decoded. Safe on any thread.
std::shared_ptr<Image> loadPhoto(const std::filesystem::path& path, std::string* why = nullptr,
                                 int cover = 0);

// A photo file's thumbnail (decodePhotoThumbnail); empty, with why, when it cannot be read or decoded.
std::shared_ptr<Image> loadPhotoThumbnail(const std::filesystem::path& path, int side, float scale,
                                          std::string* why = nullptr);

struct Person {
    std::string name;
    std::vector<uint8_t> imageData;  // the picture's bytes as stored; empty: none
    // The picture decoded off the main thread at the size a people picker was asked for
    // (PeoplePickerNavigationController::setPictureSideNeeded), on the person it hands its delegate;
    // empty otherwise.
    std::shared_ptr<const Image> picture = nullptr;
};

class ContactsProvider {
public:
    virtual ~ContactsProvider() = default;
    virtual std::vector<Person> people() const = 0;
    // Where the people come from, for a picker to name when there are none; empty when unknown.
    virtual std::filesystem::path folder() const { return {}; }
};

// The people of the .vcf files of a folder: the formatted name (FN) and the PHOTO given inline in
// base64 (vCard 3 "ENCODING=b" or a vCard 4 "data:" URI). Files that are not vCards are left out.
class VCardContactsProvider : public ContactsProvider {
public:
    explicit VCardContactsProvider(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::vector<Person> people() const override;
    std::filesystem::path folder() const override { return folder_; }

    // The people of one file's text (several cards may follow one another).
    static std::vector<Person> parse(std::string_view text);

private:
    std::filesystem::path folder_;
};

}  // namespace platform::ui
