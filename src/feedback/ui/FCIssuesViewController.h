// The inbox: the issues of the local issue store (FCIssueStore.h) in the store's order, one
// FCIssuePreviewCell each, with the unread-replies and could-not-send markers. Selecting a sent issue
// opens its thread (FCIssueViewController.h) and marks it read; an issue still queued or given up
// shows an alert instead. Compose presents the composer; Cancel dismisses the inbox, or slides it
// down off the screen when the banner (FCNotifier.h) slid it in.
#pragma once

#include "feedback/FCIssueStore.h"
#include "platform/DateFormatter.h"
#include "ui/controls/TableView.h"
#include "ui/present/ViewController.h"

#include <memory>

class FCIssuesViewController : public platform::ui::ViewController,
                               private platform::ui::TableViewDataSource,
                               private platform::ui::TableViewDelegate {
public:
    static constexpr float kRowHeight = 70;
    static constexpr double kSlideDuration = 0.4;

    FCIssuesViewController();
    ~FCIssuesViewController() override;

    // The store shown (not owned: the process-wide one); none shows no rows.
    FCIssueStore* issueStore() const { return issueStore_; }
    void setIssueStore(FCIssueStore* store);
    // Presented modally (the default), or slid in by the banner.
    bool isModal() const { return isModal_; }
    void setIsModal(bool modal) { isModal_ = modal; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

    platform::ui::TableView& tableView();
    void refreshTable();
    void compose();
    void cancel();

private:
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    std::optional<float> heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

    FCIssueStore* issueStore_ = nullptr;
    bool isModal_ = true;
    platform::DateFormatter dateFormatter_;
    std::shared_ptr<platform::ui::TableView> table_;
};
