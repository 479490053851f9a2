// One row of the inbox (FCIssuesViewController.h), 70 points high: the unread-replies marker at the
// left, the summary with the date at the right, the details (the latest reply, else the
// description) on two lines below, and the could-not-send marker at the right.
#pragma once

#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/controls/TableViewCell.h"

#include <memory>
#include <string>

class FCIssuePreviewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CommentCell";

    static std::shared_ptr<FCIssuePreviewCell> create();
    FCIssuePreviewCell();

    platform::ui::Label& dateLabel() const { return *dateLabel_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& detailsLabel() const { return *detailsLabel_; }
    // The unread-replies marker.
    platform::ui::ImageView& statusLabel() const { return *statusLabel_; }
    // The could-not-send marker.
    platform::ui::ImageView& sentStatusLabel() const { return *sentStatusLabel_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::ui::Label> dateLabel_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> detailsLabel_;
    std::shared_ptr<platform::ui::ImageView> statusLabel_;
    std::shared_ptr<platform::ui::ImageView> sentStatusLabel_;
};
