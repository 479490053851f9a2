/*
 * Builds the rows of a thread. FCMessageBubble stacks a date line, a stretchable balloon image and
 * a word-wrapped label inside one container. setText measures the text and places the balloon and
 * label for the sender's side. layoutSubviews later moves a right-side balloon back to the current
 * content width, for example after the table changes width. FCMessageCell holds a title on a clear
 * background, plus a hidden body label.
 */
#include "feedback/ui/FCIssueThreadCells.h"

#include "feedback/ui/FCInboxText.h"
#include "ui/Image.h"

using namespace platform::ui;

FCMessageBubble::FCMessageBubble(std::string reuseIdentifier, Size detailSize)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(TableViewCellSelectionStyle::None);
    setBackgroundColor(Color::clear());
    bubble_ = ImageView::create();
    label_ = Label::create();
    label_->setNumberOfLines(0);
    label_->setLineBreakMode(LineBreakMode::WordWrap);
    label_->setBackgroundColor(Color::clear());
    // The date line is created at its final size. detailLabelHeight_ keeps that height so setText
    // can put the balloon below the date.
    detailLabel_ = Label::create({0, 0, detailSize.width, detailSize.height});
    detailLabel_->setNumberOfLines(1);
    detailLabel_->setLineBreakMode(LineBreakMode::Clip);
    detailLabel_->setFont(Font::named("Helvetica-Bold", 11));
    detailLabel_->setTextColor(Color::white(1.0f / 3));
    detailLabel_->setTextAlignment(TextAlignment::Center);
    detailLabel_->setBackgroundColor(Color::clear());
    detailLabelHeight_ = detailSize.height;
    container_ = View::create(bounds());
    container_->addSubview(detailLabel_);
    container_->addSubview(bubble_);
    container_->addSubview(label_);
    contentView().addSubview(container_);
}

void FCMessageBubble::setText(const std::string& text, bool leftAligned, const Font& font, Size size) {
    const Size textSize =
        fcinbox::sizeOfText(text, font, {size.width * 0.75f, size.height}, LineBreakMode::WordWrap);
    const float w = textSize.width, h = textSize.height, d = detailLabelHeight_;
    const float contentWidth = contentView().bounds().width();
    float bubbleX = 0, bubbleWidth = 0, textX = 0;
    if (leftAligned) {
        // The user's own balloon is 30 points wider than its text and flush with the right edge,
        // and the text starts 12 points inside it. For example, text 150 wide in a 320-point
        // content view gives a balloon at x 140, 180 wide, with the text at x 152.
        bubbleWidth = w + 30;
        bubbleX = contentWidth - bubbleWidth;
        bubble_->setImage(Image::named("Balloon_1") ? Image::named("Balloon_1")->stretchable(20, 15)
                                                    : nullptr);
        textX = bubbleX + 12;
    } else {
        // The other party's balloon stays at x 0 and is 28 points wider than its text, which
        // starts 20 points in.
        bubbleWidth = w + 28;
        bubble_->setImage(Image::named("Balloon_2") ? Image::named("Balloon_2")->stretchable(25, 15)
                                                    : nullptr);
        textX = 20;
    }
    // The balloon starts 2 points under the date line and is 12 points taller than the text. The
    // text starts 6 points under the date line, leaving 4 points of balloon above it and 8 below.
    bubble_->setFrame({bubbleX, d + 2, bubbleWidth, h + 12});
    label_->setFont(font);
    label_->setText(text);
    label_->setFrame({textX, d + 6, w + 5, h});
}

void FCMessageBubble::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect content = contentView().bounds();
    container_->setFrame(content);
    Rect date = detailLabel_->frame();
    date.size.width = content.width();
    detailLabel_->setFrame(date);
    Rect balloon = bubble_->frame();
    // A nonzero x marks a right-side balloon placed by setText. Only those balloons are
    // re-anchored to the right edge, and their text stays 12 points inside.
    if (balloon.origin.x != 0) {
        balloon.origin.x = content.width() - balloon.width();
        bubble_->setFrame(balloon);
        Rect text = label_->frame();
        text.origin.x = balloon.origin.x + 12;
        label_->setFrame(text);
    }
}

FCMessageCell::FCMessageCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    bgview_ = View::create(bounds());
    title_ = Label::create();
    title_->setBackgroundColor(Color::clear());
    body_ = Label::create();
    body_->setHidden(true);
    contentView().addSubview(bgview_);
    contentView().addSubview(title_);
    contentView().addSubview(body_);
    setAccessoryType(TableViewCellAccessoryType::None);
    bgview_->setBackgroundColor(Color::clear());
}
