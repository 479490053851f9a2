// The two pickers the settings screen opens for the user's picture: PeoplePickerNavigationController
// lists the people of a ContactsProvider by name, ImagePickerController the photos of the Photos
// folder (Photos.h). Each shows a bar with its title and Cancel over the choices, which scroll under
// it however many there are and whatever size the sheet is given (a phone's screen, a pop-over); a
// choice, Cancel or Escape goes to the delegate, which dismisses the picker. A picker with nothing to
// offer says which folder its choices are taken from. Neither waits for a picture: each shows at once,
// the pictures of its list (the photos' thumbnails, the people's pictures) decoded one after another
// off the main thread at the size they are shown, filling in as they come; the picture chosen is
// decoded off the main thread too, at the size its delegate needs, the picker covered meanwhile by a
// spinner that takes every tap but Cancel's, so that a tap made while it works neither chooses again
// nor reaches the screen beneath. A chosen picture that does not decode is said in one line at the
// bottom of the picker, which stays. With editing allowed, a chosen photo also comes as its centred
// square crop, the part a person would keep.
#pragma once

#include "ui/View.h"
#include "ui/services/Photos.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class NavigationBar;
class TableView;
class PeoplePickerNavigationController;
class ImagePickerController;

class PeoplePickerNavigationControllerDelegate {
public:
    virtual ~PeoplePickerNavigationControllerDelegate() = default;
    // True to go on to the person's details (this stand-in has none to show, so the picker stays).
    virtual bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController& picker,
                                                    const Person& person) = 0;
    virtual bool shouldContinueAfterSelectingPersonProperty(PeoplePickerNavigationController&, const Person&,
                                                            int /*property*/, int /*identifier*/) {
        return false;
    }
    virtual void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController& picker) = 0;
};

bool personHasImageData(const Person& person);
std::vector<uint8_t> personCopyImageData(const Person& person);

// What a picker decodes off the main thread shares with it (Pickers.cpp).
struct PickerDecoding;

class PeoplePickerNavigationController {
public:
    // Reads the provider's people now, ordered by name as the interface's language orders words, and
    // starts decoding their pictures for the rows.
    explicit PeoplePickerNavigationController(std::shared_ptr<const ContactsProvider> provider);
    // Pictures still to come are dropped; the one being decoded ends on its own.
    ~PeoplePickerNavigationController();

    void setPeoplePickerDelegate(PeoplePickerNavigationControllerDelegate* delegate) { delegate_ = delegate; }
    void setBarStyleBlack(bool black);

    const std::vector<Person>& people() const;
    // The longest side, in pixels, of the picture a chosen person comes with (Person::picture),
    // decoded off the main thread before the delegate is told; 0, the default, for none: the delegate
    // is told at once and decodes the person's bytes itself, if at all.
    void setPictureSideNeeded(int pixels) { pictureSideNeeded_ = pixels; }
    // A tap on the index-th row: with a picture side needed and a person who has a picture, its
    // decoding starts (nothing happens while a chosen picture is still being decoded); a picture that
    // does not decode is logged and said at the bottom of the picker, which is offered again.
    void selectPerson(size_t index);
    // A chosen person's picture is being decoded.
    bool isChoosing() const;
    // The people's pictures for the rows are still being decoded.
    bool isLoading() const;
    // The picture of the row at index, at the row's size; empty while it is decoded, or for a person
    // without one (or one that does not decode).
    std::shared_ptr<const Image> rowPicture(size_t index) const;
    // Also drops a chosen picture still being decoded.
    void cancel();
    // Says text in one line at the bottom of the picker ("picker.notice"), until the next choice.
    void showNotice(const std::string& text);

    // The bar ("Contacts", Cancel) over a table with a row per person ("picker.person.N"), with the
    // picture and name, or, without anyone, "No Contacts" and the folder ("picker.empty"). Made on
    // first use.
    std::shared_ptr<View> view();

private:
    class Rows;

    // On the main thread, from the decoding: the row picture of the person at index, or none.
    void rowPictureDecoded(size_t index, std::shared_ptr<Image> picture);
    // On the main thread, from the decoding: the picture of the person chosen at index, or why it is none.
    void pictureDecoded(size_t index, std::shared_ptr<const Image> picture, const std::string& why);
    void tellChosen(const Person& person);

    PeoplePickerNavigationControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<const std::vector<Person>> people_;      // shared with the decoding
    std::vector<std::shared_ptr<const Image>> rowPictures_;  // one per person, empty until decoded
    std::filesystem::path folder_;
    bool black_ = false;
    int pictureSideNeeded_ = 0;
    std::shared_ptr<PickerDecoding> decoding_;  // shared with the decoding
    std::unique_ptr<Rows> rows_;                // the table's data source and delegate
    std::shared_ptr<TableView> table_;
    std::shared_ptr<View> view_;
};

struct ImagePickerMediaInfo {
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage;  // with editing allowed: the centred square; else empty
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMedia(ImagePickerController& picker, const ImagePickerMediaInfo& info) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

class ImagePickerController {
public:
    // Lists the photos of folder now and starts decoding their thumbnails.
    explicit ImagePickerController(const std::filesystem::path& folder = photosFolder());
    // Thumbnails still to come are dropped; the one being decoded ends on its own.
    ~ImagePickerController();

    void setDelegate(ImagePickerControllerDelegate* delegate) { delegate_ = delegate; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }

    // The photos offered, in file-name order: those whose thumbnail came or is still to come (one
    // that turns out not to decode is logged and taken out).
    const std::vector<Photo>& photos() const { return photos_; }
    // How many pixels the chosen photo's shorter side need have; 0, the default, for the photo whole.
    // A photo far larger is decoded at a reduced size that still has them (decodePhoto's cover).
    void setPhotoSideNeeded(int pixels) { photoSideNeeded_ = pixels; }
    // Thumbnails are still being decoded.
    bool isLoading() const;
    int photoSideNeeded() const { return photoSideNeeded_; }
    // Starts decoding the photo at index off the main thread; the delegate has it when it comes. One
    // that does not decode is logged and said at the bottom of the picker, which is offered again.
    // Nothing happens while a chosen photo is still being decoded.
    void choosePhoto(size_t index);
    // A chosen photo is being decoded.
    bool isChoosing() const;
    // Also drops a chosen photo still being decoded.
    void cancel();
    // Says text in one line at the bottom of the picker ("picker.notice"), until the next choice.
    void showNotice(const std::string& text);

    // The bar ("Photos", Cancel) and the photos as a grid of square thumbnails ("picker.photo.N"),
    // grey until decoded, or, without any, "No Photos" and the folder ("picker.empty"). Made on first
    // use.
    std::shared_ptr<View> view();

private:
    class Grid;

    // On the main thread, from the decoding: the thumbnail of the photo at path, or why it is none.
    void thumbnailDecoded(const std::filesystem::path& path, std::shared_ptr<Image> thumbnail,
                          const std::string& why);
    void showEmptyNotice();
    // On the main thread, from the decoding: the photo chosen at path, or why it is none.
    void photoDecoded(const std::filesystem::path& path, std::shared_ptr<Image> photo,
                      const std::string& why);

    std::filesystem::path folder_;
    ImagePickerControllerDelegate* delegate_ = nullptr;
    bool allowsEditing_ = false;
    int photoSideNeeded_ = 0;
    std::vector<Photo> photos_;
    std::shared_ptr<PickerDecoding> decoding_;  // shared with the decoding
    std::shared_ptr<View> view_;
    std::shared_ptr<Grid> grid_;
};

}  // namespace platform::ui
