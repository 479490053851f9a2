// The person's pictures and contacts as the pickers offer them: photos are the PNG and JPEG files of
// Folders::applicationSupport()/Photos (a photo that does not decode, or is larger than 8192 × 8192
// pixels, is skipped and logged), shown as thumbnails decoded at about their own size; contacts come
// from a provider the application supplies, such as a folder of vCards. squareCrop() is the edited
// picture a picker with editing gives.
#pragma once

#include "ui/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

inline constexpr int kMaximumPhotoSide = 8192;  // pixels, either side

// The pixels of PNG or JPEG bytes (told apart by their signature); empty for anything else, a damaged
// file, or a picture beyond kMaximumPhotoSide (checked before the pixels are decoded). why says what
// was wrong.
std::shared_ptr<Image> decodePhoto(const std::vector<uint8_t>& bytes, std::string* why = nullptr);

// The largest centred square of the image; the image itself when it is square.
std::shared_ptr<Image> squareCrop(const Image& image);

// The centred square of the photo in PNG or JPEG bytes, side × side pixels at scale (pixels per
// point): a JPEG is decoded at the smallest of its eighths that still covers the square, so that a
// camera's photo costs a few hundred kilobytes rather than tens of megabytes; a PNG is decoded whole
// first. Empty, with why, where decodePhoto would refuse the bytes. Safe on any thread.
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

// A file's photo, whole; empty, with why, when it cannot be read or decoded.
std::shared_ptr<Image> loadPhoto(const std::filesystem::path& path, std::string* why = nullptr);

// A photo file's thumbnail (decodePhotoThumbnail); empty, with why, when it cannot be read or decoded.
std::shared_ptr<Image> loadPhotoThumbnail(const std::filesystem::path& path, int side, float scale,
                                          std::string* why = nullptr);

struct Person {
    std::string name;
    std::vector<uint8_t> imageData;  // the picture's bytes as stored; empty: none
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
