// The mail sheet and the sharing sheet write what a person sends into the outbox: an .eml read back
// here by a small reader of its own (headers unfolded, encoded words and the base64 body decoded), a
// draft, a cancel that writes nothing, an outbox that cannot be written (result 3), fields with line
// breaks refused; posts with and without an account.
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/services/MailComposeViewController.h"
#include "ui/services/MailMessage.h"
#include "ui/services/Outbox.h"
#include "ui/services/TweetComposeViewController.h"

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <map>

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

struct ReadMessage {
    std::map<std::string, std::string> headers;  // unfolded, encoded words decoded
    std::string body;                            // decoded
    bool crlfOnly = true;
};

std::string decodeWords(const std::string& value) {
    std::string out, rest = value;
    while (true) {
        const size_t start = rest.find("=?UTF-8?B?");
        if (start == std::string::npos) return out + rest;
        const size_t end = rest.find("?=", start + 10);
        // Blanks between two encoded words belong to neither.
        std::string before = rest.substr(0, start);
        if (before.find_first_not_of(' ') != std::string::npos || out.empty()) out += before;
        auto bytes = platform::base64Decode(rest.substr(start + 10, end - start - 10));
        out.append(bytes.begin(), bytes.end());
        rest = rest.substr(end + 2);
    }
}

ReadMessage readEml(const fs::path& path) {
    const std::string text = platform::readWholeFile(path).value();
    ReadMessage message;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) message.crlfOnly = false;
    const size_t split = text.find("\r\n\r\n");
    std::string head = text.substr(0, split);
    std::string unfolded;
    for (size_t i = 0; i < head.size(); ++i) {
        if (head.compare(i, 3, "\r\n ") == 0) {
            i += 2;
            continue;
        }
        unfolded += head[i];
    }
    size_t pos = 0;
    while (pos <= unfolded.size()) {
        size_t end = unfolded.find("\r\n", pos);
        if (end == std::string::npos) end = unfolded.size();
        const std::string line = unfolded.substr(pos, end - pos);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            message.headers[line.substr(0, colon)] = decodeWords(line.substr(colon + 2));
        pos = end + 2;
    }
    auto body = platform::base64Decode(text.substr(split + 4));
    message.body.assign(body.begin(), body.end());
    return message;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

struct MailRecorder : MailComposeViewControllerDelegate {
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result,
                                        const platform::Error* error) override {
        results.push_back(static_cast<int>(result));
        hadError = error != nullptr;
    }
    std::vector<int> results;
    bool hadError = false;
};

class MailTest : public uitest::UiTest {
protected:
    void TearDown() override {
        TweetComposeViewController::setAccount("");
        TweetComposeViewController::setAvailable(true);
        UiTest::TearDown();
    }
    testsupport::TempHome home_;
};

TEST_F(MailTest, SentMailIsAMimeFileThatReadsBackAsWritten) {
    // A subject long enough for two encoded words, split inside no character.
    const std::string subject = "Conversion : 12 °C font 53,6 °F — résultat envoyé par QAX ✓";
    const std::string body = "<p>Le résultat&nbsp;: <b>53,6 °F</b></p>\nSubject: not a header\r\n";
    ASSERT_TRUE(MailComposeViewController::canSendMail());
    MailComposeViewController mail;
    MailRecorder recorder;
    mail.setMailComposeDelegate(&recorder);
    EXPECT_TRUE(mail.setSubject(subject));
    mail.setMessageBody(body, true);
    EXPECT_TRUE(mail.setToRecipients({"ami@example.org"}));
    mail.send();
    mail.send();  // a second tap does nothing more
    EXPECT_EQ(recorder.results, (std::vector<int>{2}));

    const auto files = filesIn(mailOutboxFolder());
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(mail.writtenFile(), files[0]);
    EXPECT_EQ(files[0].extension(), ".eml");
    struct stat info {};
    ASSERT_EQ(stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const ReadMessage read = readEml(files[0]);
    EXPECT_TRUE(read.crlfOnly);
    EXPECT_EQ(read.headers.at("Subject"), subject);
    EXPECT_EQ(read.body, body);
    EXPECT_EQ(read.headers.at("To"), "ami@example.org");
    EXPECT_EQ(read.headers.at("Content-Type"), "text/html; charset=UTF-8");
    EXPECT_EQ(read.headers.at("Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(read.headers.at("MIME-Version"), "1.0");
    EXPECT_EQ(read.headers.at("Date"), mailDate(platform::Clock::currentDate()));
    EXPECT_EQ(read.headers.at("Message-ID").front(), '<');
    EXPECT_EQ(read.headers.count("From"), 1u);
    EXPECT_EQ(read.headers.size(), 8u) << "no header comes from the body";
    // Every header line is ASCII and no encoded word is longer than 75 characters.
    const std::string raw = platform::readWholeFile(files[0]).value();
    for (unsigned char c : raw) EXPECT_LT(c, 0x80);
    size_t start = 0;
    while ((start = raw.find("=?UTF-8?B?", start)) != std::string::npos) {
        const size_t end = raw.find("?=", start + 10) + 2;
        EXPECT_LE(end - start, 75u);
        start = end;
    }
}

TEST_F(MailTest, DraftsCancelsAndAnOutboxThatCannotBeWritten) {
    MailRecorder recorder;
    {
        MailComposeViewController mail;
        mail.setMailComposeDelegate(&recorder);
        mail.setSubject("Draft");
        mail.saveDraft();
        mail.cancel();
    }
    {
        MailComposeViewController mail;
        mail.setMailComposeDelegate(&recorder);
        mail.cancel();
        mail.send();
    }
    EXPECT_EQ(recorder.results, (std::vector<int>{1, 0}));
    ASSERT_EQ(filesIn(mailDraftsFolder()).size(), 1u);
    EXPECT_EQ(readEml(filesIn(mailDraftsFolder())[0]).headers.at("Subject"), "Draft");
    EXPECT_TRUE(filesIn(mailOutboxFolder()).empty());

    // An outbox that is a file, not a folder: nothing can be sent, and sending fails with 3.
    fs::create_directories(platform::Folders::applicationSupport());
    std::ofstream(mailOutboxFolder()) << "in the way";
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    MailComposeViewController mail;
    mail.setMailComposeDelegate(&recorder);
    mail.send();
    EXPECT_EQ(recorder.results.back(), 3);
    EXPECT_TRUE(recorder.hadError);
    EXPECT_EQ(platform::readWholeFile(mailOutboxFolder()), "in the way");
}

TEST_F(MailTest, FieldsThatWouldMakeHeadersAreRefused) {
    MailComposeViewController mail;
    EXPECT_TRUE(mail.setSubject("Fine"));
    for (const char* subject : {"Hi\nBcc: x@y.z", "Hi\rthere", "tab\tbreak"}) {
        EXPECT_FALSE(mail.setSubject(subject)) << subject;
        EXPECT_EQ(mail.subject(), "");
    }
    struct Case {
        std::vector<std::string> to;
        bool taken;
    };
    const std::vector<Case> cases = {
        {{"a@b.c", "d@e"}, true}, {{"a@b.c", "bad"}, false}, {{"a@b.c\r\nBcc: x@y"}, false},
        {{"a b@c.d"}, false},     {{"@b.c"}, false},         {{"a@"}, false},
        {{"a@b@c"}, false},       {{"<a@b.c>"}, false},      {{"a@b..c"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mail.setToRecipients(c.to), c.taken) << c.to.back();
        EXPECT_EQ(mail.toRecipients(), c.taken ? c.to : std::vector<std::string>{});
    }
}

TEST_F(MailTest, TheSheetShowsTheFieldsAndItsButtonsEndIt) {
    MailComposeViewController mail;
    MailRecorder recorder;
    mail.setMailComposeDelegate(&recorder);
    mail.setSubject("Conversion");
    mail.setMessageBody("<p>12 km = <b>7.46 mi</b></p>", true);
    mail.setToRecipients({"ami@example.org"});
    auto view = mail.view();
    runFor(0.1);
    Transaction::flush();
    render(*view->layer(), 0, 1).writePNG(uitest::outputPath("services-mail-sheet.png"));
    const std::string dump = dumpTree(*view->layer(), 0);
    for (const char* text :
         {"To: ami@example.org", "Subject: Conversion", "12 km = 7.46 mi", "Save Draft", "Send"})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
}

TEST_F(MailTest, PostsNeedAnAccount) {
    struct Case {
        bool available;
        std::string account;
        bool canSend;
        int result;
    };
    const std::vector<Case> cases = {
        {true, "", false, 0}, {false, "@qax", false, 0}, {true, "@qax", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        TweetComposeViewController::setAvailable(c.available);
        TweetComposeViewController::setAccount(c.account);
        EXPECT_EQ(TweetComposeViewController::canSendTweet(), c.canSend);
        TweetComposeViewController post;
        std::vector<int> results;
        post.setCompletionHandler(
            [&](TweetComposeResult result) { results.push_back(static_cast<int>(result)); });
        EXPECT_TRUE(post.setInitialText("12 km = 7.46 mi ✓"));
        post.send();
        post.cancel();
        EXPECT_EQ(results, std::vector<int>{c.result});
        EXPECT_EQ(post.writtenFile().has_value(), c.canSend);
    }
    const auto posts = filesIn(postsOutboxFolder());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(platform::readWholeFile(posts[0]), "12 km = 7.46 mi ✓");
}

}  // namespace

namespace {

TEST_F(MailTest, TheDemoSendsAMailIntoTheOutbox) {
    const fs::path picture = uitest::outputPath("services-uidemo-mail.png");
    fs::remove(picture);
    ASSERT_EQ(testsupport::runBuiltProgram("uidemo", "mail '" + picture.string() + "'"), 0);
    EXPECT_TRUE(Image::fromPNGFile(picture));
    const auto files = filesIn(mailOutboxFolder());
    ASSERT_EQ(files.size(), 1u);
    const ReadMessage read = readEml(files[0]);
    EXPECT_EQ(read.headers.at("Subject"), "Conversion: 12 km");
    EXPECT_NE(read.body.find("7.456 mi"), std::string::npos);
    EXPECT_EQ(testsupport::runBuiltProgram("uidemo", "mail"), 2);
}

}  // namespace
