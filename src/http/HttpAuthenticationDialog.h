// The login sheet a request shows when it needs credentials nobody supplied (its switch on: off by
// default for servers, on for proxies): the host as title, a form for user name and password (and
// domain for NTLM), Cancel and Login, in the interface's language (the string table "HttpLogin"). Login hands
// the typed credentials to every waiting request that needs the same ones and retries them; Cancel gives all
// of them up (code 3). One sheet is on screen at a time; other requests wait in a list and get theirs in
// turn.
//
// This is the sheet's controller: what it shows (sections, rows, texts, heights, title, prompt,
// rotation and frame, keyboard inset) and what its buttons do. Drawing is a presenter's
// (HttpAuthenticationPresenter), installed once by the interface; without one no sheet can be shown
// and requests that would show one fail with code 3 instead. Everything runs on the main thread.
#pragma once

#include "http/HttpRequest.h"
#include "platform/PlatformNotifications.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class HttpAuthenticationDialog;

// The sheet observes kKeyboardWillShowNotification and kDeviceOrientationDidChangeNotification
// (platform/PlatformNotifications.h, posted by the interface layer on the main thread); the keyboard's
// userInfo kKeyboardFrameEndUserInfoKey holds its final frame.

struct HttpDialogRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const HttpDialogRect&, const HttpDialogRect&) = default;
};

// Draws the sheet and answers what the device is like.
class HttpAuthenticationPresenter {
public:
    enum class Field { UserName, Password, Domain };

    virtual ~HttpAuthenticationPresenter() = default;

    // The interface idiom: 1 tablet, 0 phone, -1 a device that does not say.
    virtual int userInterfaceIdiom() const = 0;
    // Device and status-bar orientations (1 portrait, 2 upside down, 3 landscape right, 4 landscape left).
    virtual int deviceOrientation() const = 0;
    virtual int statusBarOrientation() const = 0;
    // The screen's application frame in portrait.
    virtual HttpDialogRect applicationFrame() const = 0;
    virtual bool generatesDeviceOrientationNotifications() const = 0;
    virtual void setGeneratesDeviceOrientationNotifications(bool on) = 0;

    // Builds the sheet from the dialog's answers (navigation bar with title, prompt and the two
    // buttons; the grouped form), focuses the user-name field and presents it modally, animated;
    // as a form sheet on a tablet.
    virtual void present(HttpAuthenticationDialog& dialog) = 0;
    // The title or prompt changed (showTitle): the bar is laid out again.
    virtual void updateTitle(HttpAuthenticationDialog& dialog) = 0;
    // The view turns to rotationDegrees and takes frame, animated over duration seconds.
    virtual void rotate(HttpAuthenticationDialog& dialog, double rotationDegrees, HttpDialogRect frame,
                        double duration) = 0;
    // The form's content and scroll indicators get this bottom inset.
    virtual void setFormBottomInset(HttpAuthenticationDialog& dialog, double inset) = 0;
    // Dismisses the sheet, animated; once it is gone, calls dialog.viewDidDisappear().
    virtual void dismiss(HttpAuthenticationDialog& dialog) = 0;
    // What the field holds now; nullopt when it holds nothing at all.
    virtual std::optional<std::string> textOfField(const HttpAuthenticationDialog& dialog,
                                                   Field field) const = 0;
};

class HttpAuthenticationDialog : public std::enable_shared_from_this<HttpAuthenticationDialog> {
public:
    enum DialogType { DialogTypeServer = 0, DialogTypeProxy = 1 };

    struct Row {
        std::string placeholder;
        bool secure = false;
        std::string text;  // what the field holds when the sheet shows
    };

    // The presenter every sheet draws through (not owned; nullptr removes it).
    static void setPresenter(HttpAuthenticationPresenter* presenter);
    static HttpAuthenticationPresenter* presenter();
    static bool canPresent() { return presenter() != nullptr; }

    // Main thread: shows a sheet for request, or puts it in the pending list behind the one shown.
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<HttpRequest>& request);
    // The sheet on screen, and the requests waiting for one.
    static std::shared_ptr<HttpAuthenticationDialog> currentDialog();
    static std::vector<std::shared_ptr<HttpRequest>> pendingRequests();
    // Dismisses the sheet on screen.
    static void dismissCurrent();

    HttpAuthenticationDialog();
    ~HttpAuthenticationDialog();
    HttpAuthenticationDialog(const HttpAuthenticationDialog&) = delete;
    HttpAuthenticationDialog& operator=(const HttpAuthenticationDialog&) = delete;

    const std::shared_ptr<HttpRequest>& request() const { return request_; }
    DialogType type() const { return type_; }
    bool didEnableRotationNotifications() const { return didEnableRotationNotifications_; }

    // --- What the sheet shows ---
    // The bar's title: the proxy host for a proxy sheet, else the host of the request's URL.
    std::string title() const { return title_; }
    // "Login to this (secure) (proxy) server." in portrait, "secure" only where the password does not
    // go in the clear; nullopt (no prompt) otherwise. After a refusal, in every orientation, that the
    // user name or password was refused.
    std::optional<std::string> prompt() const { return prompt_; }
    // Whether credentials were given for the request (the sheet's type: proxy or server) and the
    // server refused them: the sheet says so, and its user-name field holds the name tried.
    bool credentialsWereRefused() const;
    std::string cancelButtonTitle() const { return localizedText("Cancel"); }
    std::string loginButtonTitle() const { return localizedText("Login"); }
    // The footer's case: a Basic password to a proxy, or to a server whose URL is not https.
    bool sendsPasswordInTheClear() const;
    // A text of the sheet in the interface's language.
    static std::string localizedText(std::string_view english);
    bool usesFormSheet() const;
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    Row rowAt(int row, int section) const;
    std::optional<std::string> titleForHeaderInSection(int section) const;
    double heightForHeaderInSection(int section) const;
    std::optional<std::string> titleForFooterInSection(int section) const;
    double heightForFooterInSection(int section) const;
    // The rotation and frame orientationChanged() gave last, and the form's bottom inset.
    double rotationAngle() const { return rotationAngle_; }
    HttpDialogRect viewFrame() const { return viewFrame_; }
    double formBottomInset() const { return formBottomInset_; }

    // --- What it does ---
    void show();
    void showTitle();
    void orientationChanged();
    void keyboardWillShow(double keyboardHeight);
    // The pending requests that need the same credentials as the sheet's, then the sheet's own.
    std::vector<std::shared_ptr<HttpRequest>> requestsRequiringTheseCredentials() const;
    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();
    void dismiss();
    // The presenter tells the sheet it is gone: the next pending request gets its sheet.
    void viewDidDisappear();

private:
    static void presentNextDialog();
    bool needsDomain() const;
    std::optional<std::string> fieldText(HttpAuthenticationPresenter::Field field) const;

    std::shared_ptr<HttpRequest> request_;
    DialogType type_ = DialogTypeServer;
    bool didEnableRotationNotifications_ = false;
    bool observesOrientation_ = false;
    std::string title_;
    std::optional<std::string> prompt_;
    double rotationAngle_ = 0;
    HttpDialogRect viewFrame_;
    double formBottomInset_ = 0;
};
