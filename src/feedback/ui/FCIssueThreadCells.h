// The rows of an issue thread (FCIssueViewController.h): FCMessageCell shows the summary;
// FCMessageBubble shows one message as a chat balloon under its date line, the user's own at the
// right in "Balloon_1", the other party's at the left in "Balloon_2".
#pragma once

#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/controls/TableViewCell.h"

#include <memory>
#include <string>

class FCMessageBubble : public platform::ui::TableViewCell {
public:
    static constexpr int kTextTag = 2, kDateTag = 3, kContainerTag = 22;

    // detailSize: the date line's width and height.
    FCMessageBubble(std::string reuseIdentifier, platform::ui::Size detailSize);

    // Sizes the balloon round text measured in font within 0.75 of size's width: at the right edge for
    // the user's own message (leftAligned true, as the comment's system-user flag), else at the left.
    void setText(const std::string& text, bool leftAligned, const platform::ui::Font& font,
                 platform::ui::Size size);

    platform::ui::ImageView& bubble() const { return *bubble_; }
    platform::ui::Label& label() const { return *label_; }
    platform::ui::Label& detailLabel() const { return *detailLabel_; }
    float detailLabelHeight() const { return detailLabelHeight_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::ui::View> container_;
    std::shared_ptr<platform::ui::ImageView> bubble_;
    std::shared_ptr<platform::ui::Label> label_;
    std::shared_ptr<platform::ui::Label> detailLabel_;
    float detailLabelHeight_ = 0;
};

class FCMessageCell : public platform::ui::TableViewCell {
public:
    explicit FCMessageCell(std::string reuseIdentifier);
    platform::ui::Label& title() const { return *title_; }
    platform::ui::Label& body() const { return *body_; }

private:
    std::shared_ptr<platform::ui::Label> title_;
    std::shared_ptr<platform::ui::Label> body_;  // unused, as the summary row needs only the title
    std::shared_ptr<platform::ui::View> bgview_;
};
