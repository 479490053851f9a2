// The SMS sheet leaves what a person sends in the SMS outbox: the recipient and the body, in a file
// only the user reads; Cancel writes nothing, a recipient with a line break is refused, and an outbox
// that cannot be written ends the sheet as failed.
#include "platform/Files.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/services/MessageComposeViewController.h"
#include "ui/services/Outbox.h"

#include <sys/stat.h>
#include <filesystem>
#include <fstream>

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

struct Results : MessageComposeViewControllerDelegate {
    void messageComposeViewControllerDidFinish(MessageComposeViewController&,
                                               MessageComposeResult result) override {
        results.push_back(result);
    }
    std::vector<MessageComposeResult> results;
};

class MessageCompose : public uitest::UiTest {
protected:
    testsupport::TempHome home_;
    Results results_;
};

TEST_F(MessageCompose, SendLeavesRecipientAndBodyInTheOutbox) {
    EXPECT_TRUE(MessageComposeViewController::canSendText());
    MessageComposeViewController sheet;
    sheet.setMessageComposeDelegate(&results_);
    EXPECT_TRUE(sheet.setRecipients({"+15550100"}));
    sheet.setBody("Meet at 6,\nby the gate");
    sheet.setEditing(false);
    EXPECT_FALSE(sheet.isEditing());
    ASSERT_TRUE(sheet.view());
    sheet.send();
    sheet.cancel();  // the sheet has ended: nothing more is heard
    EXPECT_EQ(results_.results, std::vector<MessageComposeResult>{MessageComposeResult::Sent});
    ASSERT_TRUE(sheet.writtenFile());
    EXPECT_EQ(sheet.writtenFile()->parent_path(), smsOutboxFolder());
    EXPECT_EQ(platform::readWholeFile(*sheet.writtenFile()).value(),
              "To: +15550100\n\nMeet at 6,\nby the gate");
    struct stat info {};
    ASSERT_EQ(::stat(sheet.writtenFile()->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(MessageCompose, CancelWritesNothingAndARecipientWithALineBreakIsRefused) {
    MessageComposeViewController sheet;
    sheet.setMessageComposeDelegate(&results_);
    EXPECT_FALSE(sheet.setRecipients({"+1555\nTo: +1666"}));
    EXPECT_TRUE(sheet.recipients().empty());
    sheet.cancel();
    EXPECT_EQ(results_.results, std::vector<MessageComposeResult>{MessageComposeResult::Cancelled});
    EXPECT_FALSE(fs::exists(smsOutboxFolder()) && !fs::is_empty(smsOutboxFolder()));

    // An outbox that cannot be made: a file stands where its folder goes.
    fs::create_directories(smsOutboxFolder().parent_path());
    std::ofstream(smsOutboxFolder()) << "in the way";
    EXPECT_FALSE(MessageComposeViewController::canSendText());
    MessageComposeViewController failing;
    failing.setMessageComposeDelegate(&results_);
    failing.send();
    EXPECT_EQ(results_.results.back(), MessageComposeResult::Failed);
    EXPECT_FALSE(failing.writtenFile());
}

}  // namespace
