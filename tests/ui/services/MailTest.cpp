// The mail sheet and the sharing sheet write what a person sends into the outbox: an .eml read back
// here by a small reader of its own (headers unfolded, encoded words and the base64 body decoded),
// with its attachments as parts, a draft, a cancel that writes nothing, an outbox that cannot be
// written (result 3), fields with line breaks refused; an HTML body as the sheet shows it; posts with
// and without an account. The sheet filled by a person and sent in a window: tests/app/QaxMailTest.cpp.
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
    mail.setToRecipients({"ami@example.org"});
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
    for (const char* text : {"\"To:\" value=\"ami@example.org\"", "\"Subject:\" value=\"Conversion\"",
                             "12 km = 7.46 mi", "Save Draft", "button \"Send\""})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
    // Without a recipient Send is off, and a tap on it does nothing.
    mail.setToRecipients({});
    EXPECT_FALSE(mail.canSend());
    EXPECT_NE(dumpTree(*view->layer(), 0).find("button notEnabled \"Send\""), std::string::npos);
    mail.send();
    EXPECT_TRUE(recorder.results.empty());
    EXPECT_TRUE(filesIn(mailOutboxFolder()).empty());
}

// An HTML body shows in the sheet, and goes to a mail program, as the text a person reads.
TEST_F(MailTest, AnHtmlBodyReadsAsItsText) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>1 &lt; 2 &amp; &quot;3&quot;</p><p>Converted with QAX.</p>",
         "1 < 2 & \"3\"\n\nConverted with QAX."},
        {"<p></p><p>Device: iPhone</p>", "Device: iPhone"},
        {"<p>With QAX: <a href=\"https://qax.example.org/\">https://qax.example.org/</a></p>",
         "With QAX: https://qax.example.org/"},
        {"<p>See <a href=\"https://qax.example.org/\">our <b>site</b></a>.</p>",
         "See our site (https://qax.example.org/)."},
        {"<p>Write to <a href=\"mailto:a@b.org\">a@b.org</a></p>", "Write to a@b.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(plainTextOfHtml(c.html), c.text) << c.html;
}

TEST_F(MailTest, AttachmentsAreSentAsPartsAfterTheBody) {
    const std::vector<uint8_t> picture = {0x89, 'P', 'N', 'G', 0, 1, 2, 0xff};
    MailComposeViewController mail;
    MailRecorder recorder;
    mail.setMailComposeDelegate(&recorder);
    mail.setToRecipients({"ami@example.org"});
    EXPECT_TRUE(mail.setCcRecipients({"moi@example.org", "toi@example.org"}));
    mail.setMessageBody("12 km = 7.46 mi", false);
    EXPECT_TRUE(mail.addAttachmentData(picture, "image/png", "relevé 12 km.png"));
    // What is not a MIME type, or not a plain file name, is not attached.
    const struct {
        const char* type;
        const char* name;
    } refused[] = {{"png", "a.png"},    {"image/png\r\nBcc: x@y.z", "a.png"}, {"image/png", ""},
                   {"image/png", ".."}, {"image/png", "../../a.png"},         {"image/png", "a\nb.png"}};
    for (const auto& r : refused)
        EXPECT_FALSE(mail.addAttachmentData({1}, r.type, r.name)) << r.type << r.name;
    ASSERT_EQ(mail.attachments().size(), 1u);
    mail.send();
    ASSERT_EQ(recorder.results, std::vector<int>{2});

    const std::string raw = platform::readWholeFile(mail.writtenFile().value()).value();
    const ReadMessage read = readEml(mail.writtenFile().value());
    EXPECT_EQ(read.headers.at("Cc"), "moi@example.org, toi@example.org");
    EXPECT_EQ(read.headers.at("Content-Type"), "multipart/mixed; boundary=\"=_QAX_part\"");
    // The parts between the boundaries: headers, a blank line, base64.
    std::vector<std::pair<std::string, std::string>> parts;
    for (size_t at = raw.find("--=_QAX_part\r\n"); at != std::string::npos;) {
        const size_t start = at + 14;
        const size_t next = raw.find("--=_QAX_part", start);
        ASSERT_NE(next, std::string::npos);
        const std::string part = raw.substr(start, next - start);
        const size_t split = part.find("\r\n\r\n");
        const auto bytes = platform::base64Decode(part.substr(split + 4));
        parts.emplace_back(part.substr(0, split), std::string(bytes.begin(), bytes.end()));
        at = raw.compare(next, 16, "--=_QAX_part--\r\n") == 0 ? std::string::npos : next;
    }
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0].first.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
    EXPECT_EQ(parts[0].second, "12 km = 7.46 mi");
    EXPECT_NE(parts[1].first.find("Content-Type: image/png"), std::string::npos);
    EXPECT_NE(parts[1].first.find("filename*=UTF-8''relev%C3%A9%2012%20km.png"), std::string::npos)
        << parts[1].first;
    EXPECT_EQ(parts[1].second, std::string(picture.begin(), picture.end()));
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
