// An issue's thread: the summary on top, then the description as the user's own first message and
// the comments after it, as chat balloons (FCIssueThreadCells.h) under their dates. Reply opens a new
// composer for the issue; a new comment reloads the thread from the store and scrolls to it.
#pragma once

#include "feedback/FCIssue.h"
#include "ui/controls/TableView.h"
#include "ui/present/ViewController.h"

#include <memory>
#include <optional>
#include <vector>

class FCViewController;

class FCIssueViewController : public platform::ui::ViewController,
                              private platform::ui::TableViewDataSource,
                              private platform::ui::TableViewDelegate {
public:
    static constexpr const char* kSummaryIdentifier = "FCMessageCell";
    static constexpr const char* kCommentIdentifier = "FCMessageCellComment";

    FCIssueViewController();
    ~FCIssueViewController() override;

    const std::optional<FCIssue>& issue() const { return issue_; }
    // Holds issue and rebuilds the messages, unless it is the issue already held.
    void setIssue(const FCIssue& issue);
    // The description (as the user's own message, author "Author"), then the issue's comments.
    void setUpCommentDataFor(const FCIssue& issue);
    const std::vector<FCComment>& comments() const { return comments_; }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    void didRotateFromInterfaceOrientation(int) override { refreshTable(); }

    platform::ui::TableView& tableView();
    void scrollToLastComment();
    void refreshTable();
    void didTouchReply();
    // The composer of the reply being written, once Reply was touched.
    const std::shared_ptr<FCViewController>& feedbackController() const { return feedbackController_; }

    // The date line: the application frame's width, 21 points high.
    platform::ui::Size detailSize() const;
    // 0.9 of the date line's width, the view's height.
    platform::ui::Size bubbleSize();
    // The comment's body in font within 0.75 of the bubble's width, word-wrapped.
    platform::ui::Size sizeForComment(const FCComment& comment, const platform::ui::Font& font);

    static const platform::ui::Font& messageFont();
    static const platform::ui::Font& titleFont();

private:
    int numberOfSections(platform::ui::TableView&) override { return 2; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    std::optional<float> heightForRow(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;
    std::optional<float> heightForHeader(platform::ui::TableView&, int) override { return 0.0f; }
    std::optional<float> heightForFooter(platform::ui::TableView&, int) override { return 0.0f; }
    std::shared_ptr<platform::ui::TableViewCell> getBubbleCell(platform::ui::TableView& table,
                                                               const FCComment& comment);

    std::optional<FCIssue> issue_;
    std::vector<FCComment> comments_;
    std::shared_ptr<platform::ui::TableView> table_;
    std::shared_ptr<FCViewController> feedbackController_;
};
