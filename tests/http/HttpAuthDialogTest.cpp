// The login sheet's controller, through a scripted presenter that types and presses (a phone in
// portrait unless a test says otherwise): what the form shows, how it turns, which waiting requests
// one sheet serves, and Login and Cancel with real requests.
#include "HttpTesting.h"

#include "http/HttpAuthenticationDialog.h"
#include "platform/Base64.h"
#include "platform/NotificationCenter.h"
#include "support/net/LoopbackAuthentication.h"

namespace httptesting {
namespace {

using Field = HttpAuthenticationPresenter::Field;

class ScriptedPresenter : public HttpAuthenticationPresenter {
public:
    int idiom = 0;
    int device = 1;
    int statusBar = 1;
    HttpDialogRect frame{0, 20, 320, 460};
    bool generates = false;
    std::map<Field, std::string> typed;
    std::vector<std::string> presented;  // titles, in order
    int dismissals = 0;
    double lastAngle = 0, lastDuration = 0, inset = -1;
    HttpDialogRect lastFrame;

    int userInterfaceIdiom() const override { return idiom; }
    int deviceOrientation() const override { return device; }
    int statusBarOrientation() const override { return statusBar; }
    HttpDialogRect applicationFrame() const override { return frame; }
    bool generatesDeviceOrientationNotifications() const override { return generates; }
    void setGeneratesDeviceOrientationNotifications(bool on) override { generates = on; }
    void present(HttpAuthenticationDialog& dialog) override {
        presented.push_back(dialog.title());
        typed.clear();
    }
    void updateTitle(HttpAuthenticationDialog&) override {}
    void rotate(HttpAuthenticationDialog&, double angle, HttpDialogRect to, double duration) override {
        lastAngle = angle;
        lastFrame = to;
        lastDuration = duration;
    }
    void setFormBottomInset(HttpAuthenticationDialog&, double value) override { inset = value; }
    void dismiss(HttpAuthenticationDialog& dialog) override {
        ++dismissals;
        dialog.viewDidDisappear();  // gone at once
    }
    std::optional<std::string> textOfField(const HttpAuthenticationDialog&, Field field) const override {
        auto it = typed.find(field);
        if (it == typed.end()) return std::nullopt;
        return it->second;
    }
};

class HttpAuthDialogTest : public HttpRequestTest {
protected:
    HttpAuthDialogTest() {
        HttpRequest::clearSession();
        HttpAuthenticationDialog::setPresenter(&presenter_);
    }
    ~HttpAuthDialogTest() override {
        // Cancel whatever sheet is left, so the next test starts without one.
        while (auto dialog = HttpAuthenticationDialog::currentDialog()) {
            dialog->cancelAuthenticationFromDialog();
            platform::RunLoop::current().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        }
        drainNetworkThread();
        HttpAuthenticationDialog::setPresenter(nullptr);
        HttpRequest::clearSession();
    }

    // A request as a challenge leaves it, without running.
    static std::shared_ptr<HttpRequest> challenged(const std::string& url, std::string scheme,
                                                   std::string realm,
                                                   int needed = AuthenticationNeededServer) {
        auto request = HttpRequest::requestWithURL(url);
        request->setAuthenticationNeeded(needed);
        request->setAuthenticationScheme(scheme);
        request->setAuthenticationRealm(std::move(realm));
        return request;
    }

    std::shared_ptr<HttpAuthenticationDialog> sheetFor(const std::shared_ptr<HttpRequest>& request) {
        HttpAuthenticationDialog::presentAuthenticationDialogForRequest(request);
        return HttpAuthenticationDialog::currentDialog();
    }

    ScriptedPresenter presenter_;
};

TEST_F(HttpAuthDialogTest, TheFormFollowsTheSchemeTheUrlAndTheDevice) {
    struct Case {
        std::string name;
        std::shared_ptr<HttpRequest> request;
        int idiom, device;
        std::string title;
        std::optional<std::string> prompt;
        int sections;
        std::optional<std::string> header;
        double headerHeight;
        std::string footer;
    };
    // A proxy sheet speaks of the proxy's own scheme; the proxy is reached over plain HTTP whatever the
    // URL's scheme is.
    const auto proxied = [](const std::string& url, const std::string& serverScheme,
                            const std::string& proxyScheme) {
        auto request = challenged(url, serverScheme, "", AuthenticationNeededProxy);
        request->setProxyHost("proxy.test");
        request->setProxyAuthenticationScheme(proxyScheme);
        return request;
    };
    // The prompt calls the server secure only where the footer says the password goes securely.
    const std::string proxyPrompt = "Login to this secure proxy server.",
                      clearProxy = "Login to this proxy server.";
    const std::string server = "Login to this secure server.", clearServer = "Login to this server.";
    const std::string clear = "Password will be sent in the clear.",
                      secure = "Password will be sent securely.";
    const std::vector<Case> cases = {
        {"Basic over http", challenged("http://files.test/a", "Basic", "Private"), 0, 1, "files.test",
         clearServer, 1, "Private", 30, clear},
        {"Basic over https", challenged("https://files.test/a", "Basic", "Private"), 0, 2, "files.test",
         server, 1, "Private", 30, secure},
        {"Digest over http", challenged("http://files.test/a", "Digest", "Private"), 0, 1, "files.test",
         server, 1, "Private", 30, secure},
        {"NTLM: a domain row, no realm", challenged("http://files.test/a", "NTLM", ""), 0, 1, "files.test",
         server, 2, std::nullopt, 30, secure},
        {"tablet", challenged("http://files.test/a", "Basic", "Private"), 1, 1, "files.test", clearServer, 1,
         "Private", 54, clear},
        {"a device that does not say", challenged("http://files.test/a", "Basic", "Private"), -1, 1,
         "files.test", clearServer, 1, "Private", 30, clear},
        {"landscape: no prompt", challenged("http://files.test/a", "Basic", "Private"), 0, 3, "files.test",
         std::nullopt, 1, "Private", 30, clear},
        {"proxy: NTLM for a server's Basic", proxied("http://files.test/a", "Basic", "NTLM"), 0, 1,
         "proxy.test", proxyPrompt, 2, std::nullopt, 30, secure},
        {"proxy: Basic, for an https URL", proxied("https://files.test/a", "Digest", "Basic"), 0, 1,
         "proxy.test", clearProxy, 1, std::nullopt, 30, clear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter_.idiom = c.idiom;
        presenter_.device = c.device;
        auto sheet = sheetFor(c.request);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->type(), c.name.starts_with("proxy") ? HttpAuthenticationDialog::DialogTypeProxy
                                                             : HttpAuthenticationDialog::DialogTypeServer);
        EXPECT_EQ(presenter_.presented.back(), c.title);
        EXPECT_EQ(sheet->prompt(), c.prompt);
        EXPECT_EQ(sheet->usesFormSheet(), c.idiom == 1);
        ASSERT_EQ(sheet->numberOfSections(), c.sections);
        EXPECT_EQ(sheet->numberOfRowsInSection(0), 2);
        EXPECT_EQ(sheet->rowAt(0, 0).placeholder, "User");
        EXPECT_FALSE(sheet->rowAt(0, 0).secure);
        EXPECT_EQ(sheet->rowAt(1, 0).placeholder, "Password");
        EXPECT_TRUE(sheet->rowAt(1, 0).secure);
        EXPECT_EQ(sheet->titleForHeaderInSection(0), c.header);
        EXPECT_EQ(sheet->heightForHeaderInSection(0), c.headerHeight);
        int last = c.sections - 1;
        EXPECT_EQ(sheet->titleForFooterInSection(last), c.footer);
        EXPECT_EQ(sheet->heightForFooterInSection(last), 30.0);
        if (c.sections == 2) {
            EXPECT_EQ(sheet->numberOfRowsInSection(1), 1);
            EXPECT_EQ(sheet->rowAt(0, 1).placeholder, "Domain");
            EXPECT_EQ(sheet->heightForHeaderInSection(1), 0.0);
            EXPECT_FALSE(sheet->titleForFooterInSection(0));
            EXPECT_EQ(sheet->heightForFooterInSection(0), 0.0);
        }
        sheet->dismiss();
        EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
    }
}

TEST_F(HttpAuthDialogTest, APhoneSheetTurnsWithTheStatusBarAndMakesRoomForTheKeyboard) {
    auto& center = platform::NotificationCenter::defaultCenter();
    auto sheet = sheetFor(challenged("http://files.test/a", "Basic", "Private"));
    EXPECT_TRUE(presenter_.generates);
    EXPECT_TRUE(sheet->didEnableRotationNotifications());
    struct Case {
        int statusBar;
        double angle;
        HttpDialogRect frame;
    };
    for (const auto& c : std::vector<Case>{{1, 0, {0, 20, 320, 460}},
                                           {2, 180, {0, 20, 320, 460}},
                                           {3, 90, {0, 20, 460, 320}},
                                           {4, -90, {0, 20, 460, 320}}}) {
        SCOPED_TRACE(c.statusBar);
        presenter_.statusBar = c.statusBar;
        presenter_.device = c.statusBar;
        center.post(kDeviceOrientationDidChangeNotification);
        EXPECT_EQ(presenter_.lastAngle, c.angle);
        EXPECT_EQ(presenter_.lastFrame, c.frame);
        EXPECT_EQ(presenter_.lastDuration, 0.3);
        EXPECT_EQ(sheet->prompt().has_value(), c.statusBar <= 2);
    }
    platform::Value::Dictionary info{
        {kKeyboardFrameEndUserInfoKey, platform::Value::Array{0, 264, 320, 216}}};
    center.post(kKeyboardWillShowNotification, nullptr, platform::Value(info));
    EXPECT_EQ(presenter_.inset, 216);
    sheet->dismiss();
    sheet.reset();
    EXPECT_FALSE(presenter_.generates);  // switched off again by the sheet that switched it on

    // A tablet turns by itself: the sheet neither watches the device nor moves for the keyboard.
    presenter_ = ScriptedPresenter();
    presenter_.idiom = 1;
    sheet = sheetFor(challenged("http://files.test/a", "Basic", "Private"));
    presenter_.statusBar = 3;
    center.post(kDeviceOrientationDidChangeNotification);
    center.post(kKeyboardWillShowNotification, nullptr, platform::Value(info));
    EXPECT_FALSE(presenter_.generates);
    EXPECT_EQ(presenter_.lastAngle, 0);
    EXPECT_EQ(presenter_.inset, -1);
}

TEST_F(HttpAuthDialogTest, OneSheetServesTheWaitingRequestsThatNeedTheSameCredentials) {
    auto shown = challenged("http://h.test:8080/a", "Basic", "R");
    auto sheet = sheetFor(shown);
    struct Case {
        std::string name;
        std::shared_ptr<HttpRequest> request;
        bool same;
    };
    const std::vector<Case> cases = {
        {"another path", challenged("http://h.test:8080/b", "Digest", "R"), true},
        {"another host", challenged("http://g.test:8080/a", "Basic", "R"), false},
        {"another port", challenged("http://h.test:8081/a", "Basic", "R"), false},
        {"no port", challenged("http://h.test/a", "Basic", "R"), false},
        {"https", challenged("https://h.test:8080/a", "Basic", "R"), false},
        {"another realm", challenged("http://h.test:8080/a", "Basic", "S"), false},
        {"no realm", challenged("http://h.test:8080/a", "Basic", ""), false},
        {"the proxy's", challenged("http://h.test:8080/a", "Basic", "R", AuthenticationNeededProxy), false},
        {"another path again", challenged("http://h.test:8080/c", "Basic", "R"), true},
    };
    std::vector<std::shared_ptr<HttpRequest>> expected;
    for (const auto& c : cases) {
        HttpAuthenticationDialog::presentAuthenticationDialogForRequest(c.request);
        if (c.same) expected.push_back(c.request);
    }
    expected.push_back(shown);
    EXPECT_EQ(presenter_.presented.size(), 1u);
    EXPECT_EQ(HttpAuthenticationDialog::pendingRequests().size(), cases.size());
    EXPECT_EQ(sheet->requestsRequiringTheseCredentials(), expected);

    // Cancel settles those; the next waiting request gets its own sheet once this one is gone.
    sheet->cancelAuthenticationFromDialog();
    EXPECT_EQ(HttpAuthenticationDialog::pendingRequests().size(), cases.size() - 2);
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
    ASSERT_TRUE(
        testsupport::runLoopUntil([] { return HttpAuthenticationDialog::currentDialog() != nullptr; }));
    EXPECT_EQ(presenter_.presented.back(), "g.test");
}

TEST_F(HttpAuthDialogTest, LoginRetriesEveryRequestOfTheSheetAndCancelGivesUp) {
    platform::net::Resolver::setOverride("other.test", {"127.0.0.1"});
    LoopbackHttpServer server;
    testsupport::BasicGuard guard({"ann", "pw"}, "Private");
    server.on("GET", "/private", guard.guard(testsupport::ok("welcome")));
    auto start = [&](const std::string& url, RecordingDelegate& delegate) {
        auto request = HttpRequest::requestWithURL(url);
        request->setShouldPresentAuthenticationDialog(true);
        request->setDelegate(&delegate);
        request->startAsynchronous();
        return request;
    };
    RecordingDelegate d1, d2, d3;
    auto first = start(server.url("/private?1"), d1);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return presenter_.presented.size() == 1; }));
    auto second = start(server.url("/private?2"), d2);
    auto third = start(server.url("/private", "other.test"), d3);
    ASSERT_TRUE(
        testsupport::runLoopUntil([] { return HttpAuthenticationDialog::pendingRequests().size() == 2; }));

    auto sheet = HttpAuthenticationDialog::currentDialog();
    EXPECT_EQ(sheet->requestsRequiringTheseCredentials(),
              (std::vector<std::shared_ptr<HttpRequest>>{second, first}));  // the waiting one first
    presenter_.typed = {{Field::UserName, "ann"}, {Field::Password, "pw"}};
    sheet->loginWithCredentialsFromDialog();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return d1.ended() && d2.ended(); }));
    EXPECT_FALSE(first->error());
    EXPECT_FALSE(second->error());
    EXPECT_EQ(first->username(), "ann");

    // The other host's request gets its sheet; Login with nothing typed sends empty strings, which
    // the server refuses, so the sheet comes back; Cancel then gives up.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return presenter_.presented.size() == 2; }));
    EXPECT_EQ(presenter_.presented.back(), "other.test");
    HttpAuthenticationDialog::currentDialog()->loginWithCredentialsFromDialog();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return presenter_.presented.size() == 3; }));
    EXPECT_EQ(third->username(), "");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Basic " + platform::base64Encode(":"));
    HttpAuthenticationDialog::currentDialog()->cancelAuthenticationFromDialog();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return d3.ended(); }));
    EXPECT_EQ(errorCode(*third), RequestErrorAuthentication);
}

TEST_F(HttpAuthDialogTest, WithoutAPresenterNoRequestWaitsForASheet) {
    HttpAuthenticationDialog::setPresenter(nullptr);
    LoopbackHttpServer server;
    testsupport::BasicGuard guard({"ann", "pw"}, "Private");
    server.on("GET", "/private", guard.guard(testsupport::ok("welcome")));
    RecordingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/private"));
    request->setShouldPresentAuthenticationDialog(true);
    runAsynchronously(request, delegate);
    EXPECT_EQ(errorCode(*request), RequestErrorAuthentication);
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
}

}  // namespace
}  // namespace httptesting
