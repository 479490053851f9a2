/*
 * Builds the branding strip: create() makes the view and lays the loaded "branding" picture over
 * its bounds, so the picture takes the frame's size.
 */
#include "app/settings/QVTorvenmarkTableHeaderView.h"

#include "toolkit/images/QVImageLoader.h"
#include "ui/controls/ImageView.h"

std::shared_ptr<QVTorvenmarkTableHeaderView> QVTorvenmarkTableHeaderView::create(
    const platform::ui::Rect& frame) {
    // Only create() adds the picture; the constructor alone leaves the view empty apart from its
    // identifier.
    auto header = std::make_shared<QVTorvenmarkTableHeaderView>(frame);
    auto image = platform::ui::ImageView::create(
        QVImageLoader::sharedImageLoader().resourceImageNamed("branding", "png", false));
    image->setFrame(header->bounds());
    header->addSubview(image);
    return header;
}

QVTorvenmarkTableHeaderView::QVTorvenmarkTableHeaderView(const platform::ui::Rect& frame) : View(frame) {
    setIdentifier("preferences.branding");
}
