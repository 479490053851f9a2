// The two pickers the settings screen opens for the user's picture: PeoplePickerNavigationController
// lists the people of a ContactsProvider by name, ImagePickerController the photos of the Photos
// folder (Photos.h). Each shows a bar with its title and Cancel over the choices, which scroll under
// it however many there are and whatever size the sheet is given (a phone's screen, a pop-over); a
// choice, Cancel or Escape goes to the delegate, which dismisses the picker. A picker with nothing to
// offer says which folder its choices are taken from. The photo picker shows at once: its thumbnails
// are decoded one after another off the main thread, at their own size, and fill in as they come.
// The photo chosen is decoded off the main thread too (whole, or at the size its delegate needs),
// the picker covered meanwhile by a spinner that takes every tap but Cancel's, so that a tap made
// while it works neither chooses again nor reaches the screen beneath. With editing allowed, a chosen
// photo also comes as its centred square crop, the part a person would keep.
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

class PeoplePickerNavigationController {
public:
    // Reads the provider's people now, ordered by name as the interface's language orders words.
    explicit PeoplePickerNavigationController(std::shared_ptr<const ContactsProvider> provider);
    ~PeoplePickerNavigationController();

    void setPeoplePickerDelegate(PeoplePickerNavigationControllerDelegate* delegate) { delegate_ = delegate; }
    void setBarStyleBlack(bool black);

    const std::vector<Person>& people() const { return people_; }
    // A tap on the index-th row; on Cancel.
    void selectPerson(size_t index);
    void cancel();

    // The bar ("Contacts", Cancel) over a table with a row per person ("picker.person.N"), with the
    // picture and name, or, without anyone, "No Contacts" and the folder ("picker.empty"). Made on
    // first use.
    std::shared_ptr<View> view();

private:
    class Rows;

    PeoplePickerNavigationControllerDelegate* delegate_ = nullptr;
    std::vector<Person> people_;
    std::filesystem::path folder_;
    bool black_ = false;
    std::unique_ptr<Rows> rows_;  // the table's data source and delegate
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
    // Starts decoding the photo at index off the main thread; the delegate has it when it comes. One
    // that does not decode is logged and the picker is offered again. Nothing happens while a chosen
    // photo is still being decoded.
    void choosePhoto(size_t index);
    // A chosen photo is being decoded.
    bool isChoosing() const;
    // Also drops a chosen photo still being decoded.
    void cancel();

    // The bar ("Photos", Cancel) and the photos as a grid of square thumbnails ("picker.photo.N"),
    // grey until decoded, or, without any, "No Photos" and the folder ("picker.empty"). Made on first
    // use.
    std::shared_ptr<View> view();

private:
    struct Loading;
    class Grid;

    // On the main thread, from the decoding: the thumbnail of the photo at path, or why it is none.
    void thumbnailDecoded(const std::filesystem::path& path, std::shared_ptr<Image> thumbnail,
                          const std::string& why);
    void showEmptyNotice();
    // On the main thread, from the decoding: the photo chosen at path, or why it is none.
    void photoDecoded(const std::filesystem::path& path, std::shared_ptr<Image> photo,
                      const std::string& why);
    // Shows or takes away the spinner that covers the photos while a chosen one is decoded.
    void showWorking(bool working);

    std::filesystem::path folder_;
    ImagePickerControllerDelegate* delegate_ = nullptr;
    bool allowsEditing_ = false;
    int photoSideNeeded_ = 0;
    std::vector<Photo> photos_;
    std::shared_ptr<Loading> loading_;  // shared with the decoding
    int backgroundWork_ = 0;            // the token settle waits on (Scenario.h)
    std::shared_ptr<View> view_;
    std::shared_ptr<Grid> grid_;
    std::shared_ptr<View> working_;  // the spinner's cover, while a chosen photo is decoded
};

}  // namespace platform::ui
