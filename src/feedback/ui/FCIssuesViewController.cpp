/*
 * Shows the inbox as a one-section table of fixed-height rows, one per issue in the store given to
 * setIssueStore, and reloads it on every issue-updated notification. Each row asks the request
 * queue for its issue's send status. Only an issue whose request has left the queue opens its
 * thread, which marks it read; any other status shows an alert instead. Compose presents the
 * facade's composer. Cancel either dismisses a modal presentation or slides the navigation view
 * off the bottom of the screen.
 */
#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/FCLocalized.h"

#include "feedback/FC.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FeedbackNotifications.h"
#include "feedback/ui/FCImageUtils.h"
#include "feedback/ui/FCInboxText.h"
#include "feedback/ui/FCIssuePreviewCell.h"
#include "feedback/ui/FCIssueViewController.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "ui/InterfaceOrientation.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/present/ViewAnimation.h"

using namespace platform::ui;

namespace {

// The request queue's word on the issue's upload: sent (no entry left), queued, failed, given up.
int sendStatusOf(const FCIssue& issue) {
    return FCRequestQueue::sharedInstance().requestStatusFor(issue.requestId().value_or(""));
}

}  // namespace

FCIssuesViewController::FCIssuesViewController() {
    dateFormatter_.setDateStyle(platform::DateFormatterStyle::Short);
    dateFormatter_.setTimeStyle(platform::DateFormatterStyle::Short);
    setTitle(fcLocalized("Your Feedback"));
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::createSystem(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); }));
    navigationItem().setRightBarButtonItem(
        BarButtonItem::createSystem(BarButtonSystemItem::Compose, [this](BarButtonItem&) { compose(); }));
    // The observer is keyed on this, and the destructor removes it before the controller goes
    // away.
    platform::NotificationCenter::defaultCenter().addObserver(
        kFCIssueUpdatedNotification, nullptr, [this](const platform::Notification&) { refreshTable(); },
        this);
}

FCIssuesViewController::~FCIssuesViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (table_) table_->setDataSource(nullptr), table_->setDelegate(nullptr);
}

void FCIssuesViewController::setIssueStore(FCIssueStore* store) {
    issueStore_ = store;
    // Reloads now if the view exists. Otherwise the table reads the store when it first loads.
    refreshTable();
}

void FCIssuesViewController::loadView() {
    table_ = TableView::create({{0, 0}, interfaceScreenSize()}, TableViewStyle::Plain);
    table_->setIdentifier("inbox");
    table_->setRowHeight(kRowHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
    // Escape behaves like the Cancel button.
    table_->setEscapeAction([this] { cancel(); });
    setView(table_);
}

TableView& FCIssuesViewController::tableView() {
    view();
    return *table_;
}

void FCIssuesViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Each appearance flushes the facade's request queue before the rows are shown.
    FC::instance().flushRequestQueue();
}

void FCIssuesViewController::refreshTable() {
    if (table_) table_->reloadData();
}

int FCIssuesViewController::numberOfRows(TableView&, int) {
    // No store gives an empty inbox rather than an error.
    return issueStore_ ? issueStore_->count() : 0;
}

std::shared_ptr<TableViewCell> FCIssuesViewController::cellForRow(TableView& table, IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<FCIssuePreviewCell>(
        table.dequeueReusableCell(FCIssuePreviewCell::kReuseIdentifier));
    if (!cell) cell = FCIssuePreviewCell::create();
    // The frame is set and laid out before filling, so the columns follow the table's current
    // width.
    cell->setFrame({0, 0, table.bounds().width(), kRowHeight});
    cell->layoutIfNeeded();
    cell->setIdentifier("issue-" + std::to_string(indexPath.row));
    const auto issue =
        issueStore_ ? issueStore_->newIssueAtIndex(static_cast<unsigned>(indexPath.row)) : std::nullopt;
    // When the store has no issue at this row, the dequeued cell is returned as it is.
    if (!issue) return cell;
    const FCComment* latest = issue->latestComment();
    // The latest comment, if any, supplies both the details text and the date. Otherwise the
    // description and the update date are shown.
    cell->detailsLabel().setText(latest ? latest->body() : issue->description());
    fcui::alignTop(cell->detailsLabel());
    cell->titleLabel().setText(issue->summary());
    cell->dateLabel().setText(dateFormatter_.stringFromDate(latest ? latest->date() : issue->dateUpdated()));
    cell->statusLabel().setHidden(!issue->hasUpdates());
    // The could-not-send marker appears only for given-up requests, not for queued or failed ones.
    cell->sentStatusLabel().setHidden(sendStatusOf(*issue) != FCRequestQueue::kStatusGivenUp);
    return cell;
}

void FCIssuesViewController::didSelectRow(TableView& table, IndexPath indexPath) {
    auto issue =
        issueStore_ ? issueStore_->newIssueAtIndex(static_cast<unsigned>(indexPath.row)) : std::nullopt;
    if (!issue) return;
    const int status = sendStatusOf(*issue);
    if (status == FCRequestQueue::kStatusNotStored) {
        // The comments are loaded before the thread is given the issue, because setIssue builds
        // its rows from issue.comments().
        issue->comments() = issueStore_->loadCommentsFor(*issue);
        auto thread = std::make_shared<FCIssueViewController>();
        thread->setIssue(*issue);
        if (NavigationController* navigation = navigationController())
            navigation->pushViewController(thread, true);
        // The issue is marked read after the push, and the table reloads so its unread marker
        // clears.
        issueStore_->markAsRead(*issue);
        table.reloadData();
        return;
    }
    // Any other status ends here. Given up shows the permanent-error text; queued or failed show
    // the pending text. The row is then deselected.
    const bool givenUp = status == FCRequestQueue::kStatusGivenUp;
    platform::Alert::create(fcLocalized(givenUp ? "FCRequestPermErrorTitle" : "FCRequestPendingTitle"),
                            fcLocalized(givenUp ? "FCRequestPermErrorMessage" : "FCRequestPendingMessage"),
                            nullptr, fcLocalized("OK"))
        ->show();
    table.deselectRow(indexPath, true);
}

void FCIssuesViewController::compose() {
    if (auto composer = FC::instance().feedbackViewController()) presentModalViewController(composer, true);
}

void FCIssuesViewController::cancel() {
    // The navigation controller around the inbox is what was presented or slid in.
    ViewController& holder =
        navigationController() ? static_cast<ViewController&>(*navigationController()) : *this;
    // isModal_ alone chooses between dismissing and sliding out.
    if (isModal_) {
        holder.dismissModalViewController(true);
        return;
    }
    // Slid in over the application by the banner: it leaves at the bottom of the screen.
    View& moving = holder.view();
    const Rect app = platform::ui::Application::applicationFrame();
    // Only the y origin moves, to the application frame's bottom edge, over kSlideDuration. Size
    // and x stay as they were.
    ViewAnimation::animate(kSlideDuration, [&moving, app] {
        Rect frame = moving.frame();
        frame.origin.y = app.maxY();
        moving.setFrame(frame);
    });
}
