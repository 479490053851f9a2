/*
 * Shows one issue as a two-section table. Section 0 holds a single summary row; section 1 holds
 * one balloon row per entry of comments_, which setUpCommentDataFor rebuilds as the description
 * followed by the issue's comments. Row heights and cell layout share one measurement path,
 * detailSize to bubbleSize to sizeForComment, so each balloon row is the measured text height plus
 * 15 plus the 21-point date line. A new-comment notification reloads the comments from the store,
 * rebuilds and reloads the rows, then scrolls to the last one. The observer is keyed on this and
 * removed in the destructor.
 */
#include "feedback/ui/FCIssueViewController.h"

#include "feedback/FCIssueStore.h"
#include "feedback/FeedbackNotifications.h"
#include "feedback/ui/FCInboxText.h"
#include "feedback/ui/FCIssueThreadCells.h"
#include "feedback/ui/FCScreenFactory.h"
#include "feedback/ui/FCViewController.h"
#include "platform/Bundle.h"
#include "platform/DateFormatter.h"
#include "platform/NotificationCenter.h"
#include "ui/InterfaceOrientation.h"
#include "ui/present/Application.h"

using namespace platform::ui;

namespace {

const Color kGroupedBackground = Color::rgba(0.77f, 0.80f, 0.85f);
const Color kSummaryColor = Color::rgba(17 / 255.0f, 76 / 255.0f, 147 / 255.0f);

const platform::DateFormatter& shortDateAndTime() {
    // The formatter is configured once, on first use, and shared by every thread's date lines.
    static const platform::DateFormatter formatter = [] {
        platform::DateFormatter f;
        f.setDateStyle(platform::DateFormatterStyle::Short);
        f.setTimeStyle(platform::DateFormatterStyle::Short);
        return f;
    }();
    return formatter;
}

// Two issues count as the same only when both the request id and the key match.
bool sameIssue(const FCIssue& a, const FCIssue& b) {
    return a.requestId() == b.requestId() && a.key() == b.key();
}

}  // namespace

const Font& FCIssueViewController::messageFont() {
    static const Font font = Font::systemFont(14);
    return font;
}

const Font& FCIssueViewController::titleFont() {
    static const Font font = Font::boldSystemFont(14);
    return font;
}

FCIssueViewController::FCIssueViewController() {
    navigationItem().setRightBarButtonItem(
        BarButtonItem::createSystem(BarButtonSystemItem::Reply, [this](BarButtonItem&) { didTouchReply(); }));
    platform::NotificationCenter::defaultCenter().addObserver(
        kFCNewCommentCreatedNotification, nullptr,
        [this](const platform::Notification&) {
            // The notification can arrive before any issue is set, and then there is nothing to
            // reload.
            if (!issue_) return;
            // Without a store, the comments already held are kept and the rows are rebuilt from
            // them.
            if (FCIssueStore* store = FCIssueStore::instance())
                issue_->comments() = store->loadCommentsFor(*issue_);
            setUpCommentDataFor(*issue_);
            refreshTable();
            scrollToLastComment();
        },
        this);
}

FCIssueViewController::~FCIssueViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Detaching data source and delegate keeps a table still held elsewhere from calling back into
    // this destroyed controller.
    if (table_) table_->setDataSource(nullptr), table_->setDelegate(nullptr);
}

void FCIssueViewController::setIssue(const FCIssue& issue) {
    // Setting the same issue again keeps the current rows. For a different issue the rows are
    // rebuilt, but the table is not reloaded here.
    if (issue_ && sameIssue(*issue_, issue)) return;
    issue_ = issue;
    setUpCommentDataFor(*issue_);
}

void FCIssueViewController::setUpCommentDataFor(const FCIssue& issue) {
    comments_.clear();
    // Putting the description first means comments_ has at least one entry once an issue is set,
    // which scrollToLastComment relies on.
    comments_.emplace_back("Author", true, issue.description(), issue.dateCreated(), issue.requestId());
    comments_.insert(comments_.end(), issue.comments().begin(), issue.comments().end());
}

void FCIssueViewController::loadView() {
    table_ = TableView::create({{0, 0}, interfaceScreenSize()}, TableViewStyle::Plain);
    table_->setIdentifier("thread");
    table_->setDataSource(this);
    table_->setDelegate(this);
    setView(table_);
}

void FCIssueViewController::viewDidLoad() {
    table_->setBackgroundColor(kGroupedBackground);
    table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table_->setSeparatorColor(Color::clear());
    // Scrolls to the newest message as soon as the table exists, provided setIssue ran before the
    // view loaded.
    scrollToLastComment();
}

TableView& FCIssueViewController::tableView() {
    // view() loads the view if needed, so table_ is set before it is dereferenced.
    view();
    return *table_;
}

void FCIssueViewController::refreshTable() {
    if (table_) table_->reloadData();
}

void FCIssueViewController::scrollToLastComment() {
    if (!table_ || comments_.empty()) return;
    // Only section 1 holds messages. With 4 entries, it scrolls row {1, 3} to the bottom.
    const int rows = table_->numberOfRows(1);
    if (rows > 0) table_->scrollToRow({1, rows - 1}, TableViewScrollPosition::Bottom, true);
}

void FCIssueViewController::didTouchReply() {
    if (!issue_) return;
    // Each Reply makes a fresh composer, replacing any composer held before.
    feedbackController_ = std::make_shared<FCViewController>();
    feedbackController_->setDraftPurpose(FCViewController::replyDraftPurpose(*issue_));
    // Known before it appears: the issue names the draft it takes up.
    feedbackController_->setReplyToIssue(*issue_);
    presentModalViewController(FCScreenFactory::navigationControllerFor(feedbackController_), true);
    feedbackController_->setTitle(
        platform::Bundle::mainBundle().localizedString("Reply", "", "FCLocalizable"));
}

Size FCIssueViewController::detailSize() const {
    return {platform::ui::Application::applicationFrame().width(), 21};
}

Size FCIssueViewController::bubbleSize() {
    // On a 320-point frame the bubble width is 288, and text wraps within 0.75 of it, 216 points.
    // getBubbleCell passes this same size to setText, which applies the same 0.75, so row heights
    // match the laid-out text.
    return {detailSize().width * 0.9f, view().bounds().height()};
}

Size FCIssueViewController::sizeForComment(const FCComment& comment, const Font& font) {
    const Size bubble = bubbleSize();
    return fcinbox::sizeOfText(comment.body(), font, {bubble.width * 0.75f, bubble.height},
                               LineBreakMode::WordWrap);
}

int FCIssueViewController::numberOfRows(TableView&, int section) {
    return section == 0 ? 1 : static_cast<int>(comments_.size());
}

std::optional<float> FCIssueViewController::heightForRow(TableView&, IndexPath indexPath) {
    // A message row is its text height plus 15 plus the 21-point date line, so 34 points of text
    // give a 70-point row.
    if (indexPath.section == 1 && indexPath.row < static_cast<int>(comments_.size()))
        return sizeForComment(comments_[static_cast<size_t>(indexPath.row)], messageFont()).height + 15 + 21;
    // A missing issue or an empty summary gets a 20-point row.
    if (!issue_ || issue_->summary().empty()) return 20.0f;
    const float width = platform::ui::Application::applicationFrame().width();
    // The summary is measured on one clipped line at most 18 high, then 20 points of margin are
    // added.
    return fcinbox::sizeOfText(issue_->summary(), titleFont(), {width - 20, 18}, LineBreakMode::Clip).height +
           20;
}

std::shared_ptr<TableViewCell> FCIssueViewController::cellForRow(TableView& table, IndexPath indexPath) {
    if (indexPath.section == 1) {
        auto cell = getBubbleCell(table, comments_.at(static_cast<size_t>(indexPath.row)));
        cell->setIdentifier("message-" + std::to_string(indexPath.row));
        return cell;
    }
    const std::string summary = issue_ ? issue_->summary() : "";
    // A reused summary cell keeps the title frame measured when it was made. Only its text is
    // updated.
    auto cell = std::dynamic_pointer_cast<FCMessageCell>(table.dequeueReusableCell(kSummaryIdentifier));
    if (!cell) {
        cell = std::make_shared<FCMessageCell>(kSummaryIdentifier);
        const float width = platform::ui::Application::applicationFrame().width();
        const Size size =
            fcinbox::sizeOfText(summary, titleFont(), {width - 40, 18}, LineBreakMode::TailTruncation);
        // The title starts at 0.1 of the frame width and is 40 points narrower than the frame at
        // most.
        cell->title().setFrame({width * 0.1f, 10, size.width, size.height});
        cell->title().setFont(titleFont());
        cell->title().setTextColor(kSummaryColor);
        cell->title().setLineBreakMode(LineBreakMode::TailTruncation);
    }
    cell->setIdentifier("summary");
    cell->title().setText(summary);
    return cell;
}

std::shared_ptr<TableViewCell> FCIssueViewController::getBubbleCell(TableView& table,
                                                                    const FCComment& comment) {
    auto cell = std::dynamic_pointer_cast<FCMessageBubble>(table.dequeueReusableCell(kCommentIdentifier));
    if (!cell) {
        cell = std::make_shared<FCMessageBubble>(kCommentIdentifier, detailSize());
        cell->label().setFont(messageFont());
    }
    // The cell gets its row height and is laid out before setText, because setText places a
    // right-side balloon from the content view's current width.
    cell->setFrame({0, 0, table.bounds().width(), sizeForComment(comment, messageFont()).height + 15 + 21});
    cell->layoutIfNeeded();
    cell->setText(comment.body(), comment.systemUser(), messageFont(), bubbleSize());
    cell->detailLabel().setText(shortDateAndTime().stringFromDate(comment.date()));
    return cell;
}
