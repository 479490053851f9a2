/*
 * Shows one login sheet at a time for HTTP requests that a server or proxy challenged, and queues
 * later challenges on the main thread until the sheet on screen goes. The dialog answers the
 * presenter as a table would: it supplies sections, rows, a realm header and a footer saying
 * whether the password travels in the clear, while an installed presenter draws, rotates and
 * dismisses it. Login or Cancel applies to every waiting request that has the same kind of
 * challenge, host, port, scheme and realm, and takes them off the queue. When the sheet's view
 * disappears it stops being current, and the next queued request gets its own sheet on a later
 * run-loop turn.
 */
#include "http/HttpAuthenticationDialog.h"

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <atomic>

namespace {

// The value of the presenter's userInterfaceIdiom() that counts as a tablet. There the sheet is a
// form sheet, and rotation and keyboard handling do nothing.
constexpr int kIdiomTablet = 1;
// Length of the rotation animation passed to the presenter's rotate(), in seconds.
constexpr double kRotationSeconds = 0.3;

// The sheet on screen and the requests waiting behind it: main thread only.
struct DialogState {
    std::shared_ptr<HttpAuthenticationDialog> current;
    std::vector<std::shared_ptr<HttpRequest>> pending;
};

DialogState& dialogState() {
    // Created on the first call and never deleted, so every caller shares this one instance.
    static auto* state = new DialogState;
    return *state;
}

// Atomic, so setPresenter and the readers never race. While it is null nothing is drawn, and the
// layout calls return early.
std::atomic<HttpAuthenticationPresenter*> installedPresenter{nullptr};

bool isTablet() {
    auto* presenter = installedPresenter.load();
    return presenter && presenter->userInterfaceIdiom() == kIdiomTablet;
}

}  // namespace

// The sheet's texts in the interface's language: the English text is the key of the table
// "HttpLogin" (and what shows where the table has none).
std::string HttpAuthenticationDialog::localizedText(std::string_view english) {
    return platform::Bundle::mainBundle().localizedString(english, english, "HttpLogin");
}

// ---------------------------------------------------------------- Class-wide

void HttpAuthenticationDialog::setPresenter(HttpAuthenticationPresenter* presenter) {
    installedPresenter = presenter;
}

HttpAuthenticationPresenter* HttpAuthenticationDialog::presenter() {
    return installedPresenter.load();
}

void HttpAuthenticationDialog::presentAuthenticationDialogForRequest(
    const std::shared_ptr<HttpRequest>& request) {
    auto& state = dialogState();
    // Only one sheet is shown at a time. A later challenge waits at the end of pending, even when
    // Login or Cancel on the shown sheet will answer it too.
    if (state.current) {
        state.pending.push_back(request);
        return;
    }
    auto dialog = std::make_shared<HttpAuthenticationDialog>();
    dialog->request_ = request;
    dialog->type_ =
        request->authenticationNeeded() == AuthenticationNeededProxy ? DialogTypeProxy : DialogTypeServer;
    // The dialog becomes current before show(). If no presenter is installed, nothing appears but
    // it stays current, so later requests keep queueing behind it.
    state.current = dialog;
    dialog->show();
}

std::shared_ptr<HttpAuthenticationDialog> HttpAuthenticationDialog::currentDialog() {
    return dialogState().current;
}

std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::pendingRequests() {
    return dialogState().pending;
}

void HttpAuthenticationDialog::dismissCurrent() {
    auto current = dialogState().current;
    // Goes through the presenter only; state.current is cleared in viewDidDisappear, so without a
    // presenter nothing changes.
    if (current && presenter()) presenter()->dismiss(*current);
}

void HttpAuthenticationDialog::presentNextDialog() {
    auto& state = dialogState();
    if (state.pending.empty()) return;
    // The queue is first in, first out. Re-entering present shows the request, because
    // viewDidDisappear has already cleared current; were a sheet current again, the request would
    // go to the back of the queue.
    auto next = state.pending.front();
    state.pending.erase(state.pending.begin());
    presentAuthenticationDialogForRequest(next);
}

// ---------------------------------------------------------------- Life

HttpAuthenticationDialog::HttpAuthenticationDialog() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        kKeyboardWillShowNotification, nullptr,
        [this](const platform::Notification& note) {
            const platform::Value* frame = note.userInfo.find(kKeyboardFrameEndUserInfoKey);
            // The keyboard's end frame must hold four numbers, and the fourth is taken as its
            // height: {0, 264, 320, 216} gives 216.
            if (frame && frame->size() == 4) keyboardWillShow((*frame)[3].toDouble());
        },
        this);
    auto* presenter = this->presenter();
    if (presenter && !isTablet()) {
        // On a phone, orientation notifications are switched on only if they were off. The flag
        // makes the destructor switch them off again, and only in that case.
        if (!presenter->generatesDeviceOrientationNotifications()) {
            presenter->setGeneratesDeviceOrientationNotifications(true);
            didEnableRotationNotifications_ = true;
        }
        center.addObserver(
            kDeviceOrientationDidChangeNotification, nullptr,
            [this](const platform::Notification&) { orientationChanged(); }, this);
        observesOrientation_ = true;
    }
}

HttpAuthenticationDialog::~HttpAuthenticationDialog() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // What the sheet switched on for itself goes off with it.
    if (didEnableRotationNotifications_ && presenter())
        presenter()->setGeneratesDeviceOrientationNotifications(false);
}

// ---------------------------------------------------------------- The form

bool HttpAuthenticationDialog::needsDomain() const {
    std::string scheme =
        type_ == DialogTypeProxy ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
    // Only an NTLM challenge, proxy or server according to type_, adds the domain section.
    return scheme == platform::net::kHttpAuthenticationSchemeNTLM;
}

bool HttpAuthenticationDialog::usesFormSheet() const {
    return isTablet();
}

int HttpAuthenticationDialog::numberOfSections() const {
    return needsDomain() ? 2 : 1;
}

int HttpAuthenticationDialog::numberOfRowsInSection(int section) const {
    // Section 0 holds the user and password rows; section 1 holds only the domain.
    return section == 0 ? 2 : 1;
}

bool HttpAuthenticationDialog::credentialsWereRefused() const {
    // A retry count above zero means credentials for this kind of challenge were already sent and
    // refused.
    return (type_ == DialogTypeProxy ? request_->proxyAuthenticationRetryCount()
                                     : request_->authenticationRetryCount()) > 0;
}

HttpAuthenticationDialog::Row HttpAuthenticationDialog::rowAt(int row, int section) const {
    // The second Row value is true only for the password row.
    if (section == 1) return {localizedText("Domain"), false};
    if (row != 0) return Row{localizedText("Password"), true};
    // A refused login comes back with the name tried: the password is what is usually mistyped.
    std::string tried;
    if (credentialsWereRefused())
        tried = (type_ == DialogTypeProxy ? request_->proxyUsername() : request_->username()).value_or("");
    return Row{localizedText("User"), false, std::move(tried)};
}

std::optional<std::string> HttpAuthenticationDialog::titleForHeaderInSection(int section) const {
    std::string realm = request_->authenticationRealm();
    // The realm heads section 0 only, and an empty realm gives no header.
    if (section != 0 || realm.empty()) return std::nullopt;
    return realm;
}

double HttpAuthenticationDialog::heightForHeaderInSection(int section) const {
    if (section != 0) return 0;
    return isTablet() ? 54.0 : 30.0;
}

bool HttpAuthenticationDialog::sendsPasswordInTheClear() const {
    // Whoever receives the password: a proxy is reached over plain HTTP (its CONNECT for an https URL
    // too), so its Basic challenge is answered in the clear; a server's Basic one only when its URL is
    // not https.
    const bool proxy = type_ == DialogTypeProxy;
    auto url = request_->url();
    // The scheme is compared in lowercase, so "HTTPS" counts too. A missing URL counts as not
    // https.
    const bool https = !proxy && url && platform::net::asciiLowercase(url->scheme()) == "https";
    const std::string scheme =
        proxy ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
    // Only Basic is reported as in the clear; every other scheme gets the secure footer and
    // prompt.
    return scheme == platform::net::kHttpAuthenticationSchemeBasic && !https;
}

std::optional<std::string> HttpAuthenticationDialog::titleForFooterInSection(int section) const {
    // The footer sits under the last section: section 0 without a domain, section 1 with one.
    if (section != numberOfSections() - 1) return std::nullopt;
    return localizedText(sendsPasswordInTheClear() ? "Password will be sent in the clear."
                                                   : "Password will be sent securely.");
}

double HttpAuthenticationDialog::heightForFooterInSection(int section) const {
    return section == numberOfSections() - 1 ? 30.0 : 0.0;
}

// ---------------------------------------------------------------- Layout

void HttpAuthenticationDialog::show() {
    if (type_ == DialogTypeProxy) {
        title_ = request_->proxyHost();
    } else {
        auto url = request_->url();
        // A request without a URL gets an empty title.
        title_ = url ? url->host() : std::string();
    }
    if (auto* presenter = this->presenter()) {
        // The prompt is set before present, so the sheet appears with it.
        showTitle();
        presenter->present(*this);
    }
}

void HttpAuthenticationDialog::showTitle() {
    auto* presenter = this->presenter();
    // With no presenter, orientation 1 is assumed. Orientations 1 and 2 get a login prompt, and
    // any other leaves the title without a prompt.
    int orientation = presenter ? presenter->deviceOrientation() : 1;
    // "Secure" only where the footer says the password goes securely.
    const bool clear = sendsPasswordInTheClear();
    // A refusal message wins over the orientation rule.
    if (credentialsWereRefused())
        prompt_ = localizedText("The user name or password was refused.");
    else if (orientation == 1 || orientation == 2)
        prompt_ =
            localizedText(type_ == DialogTypeProxy
                              ? (clear ? "Login to this proxy server." : "Login to this secure proxy server.")
                              : (clear ? "Login to this server." : "Login to this secure server."));
    else
        prompt_.reset();
    if (presenter) presenter->updateTitle(*this);
}

void HttpAuthenticationDialog::orientationChanged() {
    auto* presenter = this->presenter();
    if (!presenter || isTablet()) return;
    showTitle();
    int orientation = presenter->statusBarOrientation();
    // Status-bar orientation 2 gives 180 degrees, 4 gives -90, 3 gives 90, and any other value
    // gives 0.
    rotationAngle_ = orientation == 2 ? 180.0 : orientation == 4 ? -90.0 : orientation == 3 ? 90.0 : 0.0;
    HttpDialogRect frame = presenter->applicationFrame();
    // For orientations 3 and 4 the frame turns sideways: a 320 × 480 application frame becomes 480
    // × 320.
    if (orientation == 3 || orientation == 4) std::swap(frame.width, frame.height);
    viewFrame_ = frame;
    presenter->rotate(*this, rotationAngle_, viewFrame_, kRotationSeconds);
}

void HttpAuthenticationDialog::keyboardWillShow(double keyboardHeight) {
    auto* presenter = this->presenter();
    if (!presenter || isTablet()) return;
    // The form's bottom inset is set to the keyboard's full height.
    formBottomInset_ = keyboardHeight;
    presenter->setFormBottomInset(*this, formBottomInset_);
}

// ---------------------------------------------------------------- The buttons

std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::requestsRequiringTheseCredentials()
    const {
    std::vector<std::shared_ptr<HttpRequest>> same;
    auto url = request_->url();
    for (const auto& waiting : dialogState().pending) {
        auto other = waiting->url();
        // A waiting request matches only when both URLs exist and host, port, scheme, realm and
        // challenge kind are all equal. A missing URL on either side excludes it.
        if (waiting->authenticationNeeded() != request_->authenticationNeeded() || !url || !other ||
            other->host() != url->host() || other->port() != url->port() ||
            other->scheme() != url->scheme() ||
            waiting->authenticationRealm() != request_->authenticationRealm())
            continue;
        same.push_back(waiting);
    }
    // The sheet's own request is always added last, even when it has no URL.
    same.push_back(request_);
    return same;
}

std::optional<std::string> HttpAuthenticationDialog::fieldText(
    HttpAuthenticationPresenter::Field field) const {
    auto* presenter = this->presenter();
    return presenter ? presenter->textOfField(*this, field) : std::nullopt;
}

void HttpAuthenticationDialog::loginWithCredentialsFromDialog() {
    // Holding this reference keeps the dialog alive through the loop and dismiss(), even if those
    // calls drop every other reference.
    auto self = shared_from_this();
    std::string user = fieldText(HttpAuthenticationPresenter::Field::UserName).value_or("");
    std::string password = fieldText(HttpAuthenticationPresenter::Field::Password).value_or("");
    bool domain = needsDomain();
    // The domain field is read only for NTLM. If the presenter returns none, nullopt is set as the
    // domain.
    auto domainText = domain ? fieldText(HttpAuthenticationPresenter::Field::Domain) : std::nullopt;
    auto& pending = dialogState().pending;
    for (const auto& request : requestsRequiringTheseCredentials()) {
        if (type_ == DialogTypeProxy) {
            request->setProxyUsername(user);
            request->setProxyPassword(password);
            if (domain) request->setProxyDomain(domainText);
        } else {
            request->setUsername(user);
            request->setPassword(password);
            if (domain) request->setDomain(domainText);
        }
        request->retryUsingSuppliedCredentials();
        // Each answered request leaves the queue, so it never gets a sheet of its own; std::erase
        // removes every copy of it.
        std::erase(pending, request);
    }
    dismiss();
}

void HttpAuthenticationDialog::cancelAuthenticationFromDialog() {
    auto self = shared_from_this();
    auto& pending = dialogState().pending;
    for (const auto& request : requestsRequiringTheseCredentials()) {
        // The matching requests are cancelled as a group, just as they are logged in as a group
        // above.
        request->cancelAuthentication();
        std::erase(pending, request);
    }
    dismiss();
}

void HttpAuthenticationDialog::dismiss() {
    // The current sheet is dismissed through dismissCurrent. A sheet that is no longer current
    // asks the presenter directly.
    if (dialogState().current.get() == this)
        dismissCurrent();
    else if (auto* presenter = this->presenter())
        presenter->dismiss(*this);
}

void HttpAuthenticationDialog::viewDidDisappear() {
    auto self = shared_from_this();  // alive until this returns, even once no longer current
    auto& state = dialogState();
    // Current is cleared only if this dialog still holds that place.
    if (state.current.get() == this) state.current.reset();
    // The next sheet comes on a later run-loop turn, after this disappearance completes. The
    // callback captures nothing, so it does not touch this dialog.
    platform::RunLoop::main().performAfterDelay(platform::Clock::duration::zero(),
                                                [] { presentNextDialog(); });
}
