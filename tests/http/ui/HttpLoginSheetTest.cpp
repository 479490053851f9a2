// The drawn login sheet over a server on 127.0.0.1 that asks for Basic credentials: the request shows
// the sheet over the application's screen; typed into its fields and Login tapped, the request
// succeeds; Cancel ends the next one with code 3. The password shows as bullets and appears in no
// dump and no log.
#include "http/HttpTesting.h"

#include "http/ui/HttpLoginSheet.h"
#include "platform/Log.h"
#include "support/net/LoopbackAuthentication.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/controls/TextField.h"
#include "ui/present/Application.h"
#include "ui/present/ViewController.h"

#include <cstdlib>
#include <numbers>

namespace httptesting {
namespace {

using Field = HttpAuthenticationPresenter::Field;
using namespace platform::ui;

class HttpLoginSheetTest : public HttpRequestTest {
protected:
    HttpLoginSheetTest() {
        HttpRequest::clearSession();
        HttpAuthenticationDialog::setPresenter(&presenter_);
        app_.setRootViewController(main_);
        platform::setLogSink(
            [this](platform::LogLevel, std::string_view line) { log_ += std::string(line) + "\n"; });
    }
    ~HttpLoginSheetTest() override {
        while (auto dialog = HttpAuthenticationDialog::currentDialog()) {
            dialog->cancelAuthenticationFromDialog();
            settle();
        }
        drainNetworkThread();
        HttpAuthenticationDialog::setPresenter(nullptr);
        HttpRequest::clearSession();
        platform::setLogSink(nullptr);
    }

    std::shared_ptr<HttpRequest> start(const std::string& url, RecordingDelegate& delegate) {
        auto request = HttpRequest::requestWithURL(url);
        request->setShouldPresentAuthenticationDialog(true);
        request->setDelegate(&delegate);
        request->startAsynchronous();
        return request;
    }
    // Waits for the sheet to be on screen, in place.
    HttpLoginSheetController& sheet() {
        EXPECT_TRUE(testsupport::runLoopUntil([&] {
            return presenter_.sheet() && presenter_.sheet()->presentingViewController() &&
                   presenter_.sheet()->view().superview();
        }));
        settle();
        Transaction::flush();
        return *presenter_.sheet();
    }
    // Runs the main loop a virtual second: sheets slide in and out meanwhile.
    static void settle() {
        platform::RunLoop::main().runUntil(platform::Clock::now() + std::chrono::seconds(1));
    }
    // Types into a field as the keyboard does.
    static void type(HttpLoginSheetController& sheet, Field field, std::string_view text) {
        TextField* input = sheet.field(field);
        ASSERT_TRUE(input);
        input->becomeFirstResponder();
        input->insertText(text);
    }
    std::string dump() {
        Transaction::flush();
        return dumpTree(*app_.keyWindow().rootView().layer(), mediaTime());
    }

    HttpLoginSheetPresenter presenter_;
    Application app_{nullptr};
    std::shared_ptr<ViewController> main_ = std::make_shared<ViewController>();
    std::string log_;
};

TEST_F(HttpLoginSheetTest, TheSheetAsksThenLoginSucceedsAndCancelGivesUp) {
    LoopbackHttpServer server;
    testsupport::BasicGuard guard({"ann", "s3cret-pw", ""}, "Private");
    server.on("GET", "/private", guard.guard(testsupport::ok("welcome")));

    RecordingDelegate first;
    auto request = start(server.url("/private"), first);
    HttpLoginSheetController& shown = sheet();
    EXPECT_EQ(shown.presentingViewController(), main_.get());
    EXPECT_TRUE(shown.field(Field::UserName)->isFirstResponder());
    EXPECT_FALSE(shown.field(Field::Domain)) << "no domain without NTLM";
    EXPECT_TRUE(shown.field(Field::Password)->isSecureTextEntry());
    type(shown, Field::UserName, "ann");
    type(shown, Field::Password, "s3cret-pw");

    const std::string before = dump();
    // Basic over http: the prompt does not call the server secure, as the footer says why.
    for (const char* text : {"127.0.0.1", "Login to this server.", "Cancel", "Login", "Private", "ann",
                             "Password will be sent in the clear."})
        EXPECT_NE(before.find(text), std::string::npos) << text << "\n" << before;
    EXPECT_EQ(before.find("s3cret"), std::string::npos) << before;
    EXPECT_NE(before.find("•••••••••"), std::string::npos) << "the password is drawn as bullets";
    // Room for the keyboard and a turn, as the dialog asks for them.
    shown.dialog().keyboardWillShow(216);
    EXPECT_EQ(shown.form().contentInset().bottom, 216);
    EXPECT_EQ(shown.form().scrollIndicatorInsets().bottom, 216);
    presenter_.rotate(shown.dialog(), 90, {0, 20, 480, 300}, 0.3);
    settle();
    EXPECT_EQ(shown.view().bounds().size, (Size{480, 300}));
    EXPECT_NEAR(shown.view().layer()->transform().rotation, std::numbers::pi / 2, 1e-6);
    presenter_.rotate(shown.dialog(), 0, {0, 20, 320, 460}, 0);
    settle();
    Transaction::flush();
    Bitmap picture = render(*app_.keyWindow().rootView().layer(), mediaTime(), 1);
    picture.writePNG(uitest::outputPath("http-login-sheet.png"));

    // Login is the bar's right button, where a person taps it.
    TouchSynthesizer touch(app_.keyWindow());
    const Rect login = shown.bar().rightView()->convertRectTo(shown.bar().rightView()->bounds(), nullptr);
    touch.tap({login.midX(), login.midY()});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return first.ended(); }));
    EXPECT_FALSE(request->error());
    EXPECT_EQ(request->responseString(), "welcome");
    settle();
    EXPECT_FALSE(presenter_.sheet());

    // A second request (another realm's credentials are not known) is cancelled from its sheet.
    HttpRequest::clearSession();
    RecordingDelegate second;
    auto cancelled = start(server.url("/private?again"), second);
    HttpLoginSheetController& again = sheet();
    type(again, Field::Password, "not-this-one");
    const Rect cancel = again.bar().leftView()->convertRectTo(again.bar().leftView()->bounds(), nullptr);
    touch.tap({cancel.midX(), cancel.midY()});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return second.ended(); }));
    EXPECT_EQ(errorCode(*cancelled), RequestErrorAuthentication);
    EXPECT_EQ(log_.find("s3cret"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("not-this-one"), std::string::npos) << log_;
}

// The frame the dialog turns itself in is the application's: the screen less the status bar while it
// shows, none of it when the application hides it.
TEST_F(HttpLoginSheetTest, TheDialogsFrameIsTheApplicationsFrame) {
    EXPECT_EQ(presenter_.applicationFrame(), (HttpDialogRect{0, 20, 320, 460}));
    app_.setStatusBarHidden(true);
    EXPECT_EQ(presenter_.applicationFrame(), (HttpDialogRect{0, 0, 320, 480}));
}

}  // namespace
}  // namespace httptesting
