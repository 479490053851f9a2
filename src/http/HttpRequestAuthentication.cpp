// Where a request meets credentials: Basic sent before any challenge, the search for credentials
// (URL, HEAD request's main request, the request's own, the credential storage), applying them, and
// the two challenge handlers, which take credentials from the session store, find them, or ask the
// delegate or the login sheet, and resume or give up. Only one request at a time looks for
// credentials or starts asking (the credential-prompt lock), so a request challenged while another
// asks finds the other's credentials in the session store once it gets its turn.
//
// The request's own credentials go only to the origin of its original URL.
#include "http/HttpAuthenticationDialog.h"
#include "http/HttpRequestInternal.h"
#include "platform/Base64.h"

using platform::RunLoop;
using platform::net::CredentialDictionary;
using platform::net::HttpAuthentication;
using namespace httprequest;

namespace {

// Class-wide; taken inside a request's cancelledLock_, never held across a user's answer.
std::recursive_mutex& credentialPromptLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

HttpCredentials makeCredentials(const std::string& user, const std::string& password,
                                const std::optional<std::string>& domain) {
    auto credentials = std::make_shared<CredentialDictionary>();
    (*credentials)[platform::net::kHttpAuthenticationUsername] = user;
    (*credentials)[platform::net::kHttpAuthenticationPassword] = password;
    if (domain) (*credentials)[platform::net::kHttpAuthenticationAccountDomain] = *domain;
    return credentials;
}

// "DOMAIN\user" as domain and user; nullopt unless it splits into exactly two parts.
std::optional<std::pair<std::string, std::string>> splitDomainUser(const std::string& user) {
    // Example: "CORP\alice" splits into "CORP" and "alice", and "\alice" into "" and "alice".
    // "alice" has no backslash and "A\B\C" has a second one, so both give nullopt.
    auto slash = user.find('\\');
    if (slash == std::string::npos || user.find('\\', slash + 1) != std::string::npos) return std::nullopt;
    return std::make_pair(user.substr(0, slash), user.substr(slash + 1));
}

// A missing key gives an empty string, so a record without a password is compared and
// Basic-encoded as "".
std::string credential(const HttpCredentials& credentials, const char* key) {
    auto it = credentials->find(key);
    return it == credentials->end() ? std::string() : it->second;
}

// Only NTLM gets the cap of two tries in answerChallenge and, in findProxyCredentials, the
// fallback to the request's own login.
bool isNtlm(const std::string& scheme) {
    return scheme == platform::net::kHttpAuthenticationSchemeNTLM;
}

}  // namespace

// ---------------------------------------------------------------- Before any challenge

void HttpRequest::addBasicAuthenticationHeader(const std::string& username, const std::string& password) {
    // Example: "alice" and "secret" become "alice:secret", which encodes to "YWxcN1T6w3LerkR7".
    // Recording the scheme as Basic lets rememberPresentedBasicCredentials and later calls
    // recognise it.
    addRequestHeader("Authorization", "Basic " + platform::base64Encode(username + ":" + password));
    setAuthenticationScheme(platform::net::kHttpAuthenticationSchemeBasic);
}

void HttpRequest::applyAuthorizationHeader() {
    // Nothing happens unless presenting credentials before a challenge is on and there is an
    // underlying request to add headers to.
    if (!shouldPresentCredentialsBeforeChallenge_ || !request_) return;
    // An existing Authorization header is kept as it is. The proxy part below still runs.
    if (!headerValue(requestHeaders(), "Authorization")) {
        auto user = username(), pass = password();
        auto target = url();
        // The request's own login is sent before a challenge only to the original origin and only
        // when the scheme is already Basic. Otherwise the session store is tried.
        if (user && pass && target && isOriginOfOriginalURL(*target) &&
            authenticationScheme() == platform::net::kHttpAuthenticationSchemeBasic) {
            addBasicAuthenticationHeader(*user, *pass);
        } else if (useSessionPersistence_) {
            if (auto record = findSessionAuthenticationCredentials()) {
                // A record without an authentication object is one made by
                // rememberPresentedBasicCredentials, so it is sent again as a plain Basic header.
                if (!record->authentication) {
                    addBasicAuthenticationHeader(
                        credential(record->credentials, platform::net::kHttpAuthenticationUsername),
                        credential(record->credentials, platform::net::kHttpAuthenticationPassword));
                } else if (record->authentication->apply(*request_, *record->credentials)) {
                    setAuthenticationScheme(record->authenticationScheme);
                } else {
                    // A record whose object fails to sign the request is dropped, so later
                    // requests do not keep trying it.
                    removeAuthenticationCredentialsFromSessionStore(record->credentials);
                }
            }
        }
    }
    // Proxy credentials from the session store are applied whether or not an Authorization header
    // was already present.
    if (useSessionPersistence_) {
        if (auto record = findSessionProxyAuthenticationCredentials()) {
            // A proxy record without an object cannot be replayed, so it is removed, the same as
            // one that fails to apply.
            if (!record->authentication || !record->authentication->apply(*request_, *record->credentials))
                removeProxyAuthenticationCredentialsFromSessionStore(record->credentials);
        }
    }
}

void HttpRequest::rememberPresentedBasicCredentials() {
    auto user = username(), pass = password();
    auto target = url();
    // Only Basic credentials sent before any challenge are recorded here. A challenged request has
    // requestAuthentication_ set, and applyCredentialsFor stores its record instead.
    if (requestAuthentication_ || authenticationScheme() != platform::net::kHttpAuthenticationSchemeBasic ||
        !user || !pass || !useSessionPersistence_ || !target || !isOriginOfOriginalURL(*target))
        return;
    // Each success would otherwise add one more record of the same credentials for the same URL.
    if (auto known = findSessionAuthenticationCredentials();
        known && known->url == target &&
        credential(known->credentials, platform::net::kHttpAuthenticationUsername) == *user &&
        credential(known->credentials, platform::net::kHttpAuthenticationPassword) == *pass)
        return;
    HttpSessionCredentials record;
    // The record has no authentication object, which is how applyAuthorizationHeader knows to
    // replay it as a Basic header.
    record.credentials = makeCredentials(*user, *pass, std::nullopt);
    record.url = target;
    record.authenticationScheme = platform::net::kHttpAuthenticationSchemeBasic;
    storeAuthenticationCredentialsInSessionStore(std::move(record));
}

bool HttpRequest::isOriginOfOriginalURL(const platform::net::Url& url) const {
    auto original = originalURL();
    // When no original URL is recorded, the current URL is used, so a request that was never
    // redirected compares against itself.
    if (!original) original = this->url();
    // False when neither URL is known, so the request's own credentials are then withheld.
    return original && originOf(*original) == originOf(url);
}

// ---------------------------------------------------------------- Finding credentials

HttpCredentials HttpRequest::findCredentials() {
    // Sources are tried in order: user info in the URL, the main request, this request's own
    // properties, then the keychain. The first source with both a user and a password wins.
    std::optional<std::string> user, pass;
    auto target = url();
    // Credentials embedded in the URL go to whatever host it names. The main request's and this
    // request's own credentials go only to the original origin, so a redirect to another host does
    // not get them.
    bool own = target && isOriginOfOriginalURL(*target);
    auto main = mainRequest();
    if (target && target->user() && target->password()) {
        user = target->user();
        pass = target->password();
    } else if (own && main && main->username() && main->password()) {
        user = main->username();
        pass = main->password();
    } else if (own && username() && password()) {
        user = username();
        pass = password();
    }
    // The keychain is read only when no full pair was found. It is keyed by host, port (0 when the
    // URL has none), scheme and the current realm.
    if ((!user || !pass) && useKeychainPersistence_ && target) {
        if (auto saved = savedCredentialsForHost(target->host(), target->port().value_or(0), target->scheme(),
                                                 authenticationRealm())) {
            user = saved->user;
            pass = saved->password;
        }
    }
    // A null result makes answerChallenge fall through to asking the delegate or showing the
    // sheet.
    if (!user || !pass) return nullptr;
    std::optional<std::string> accountDomain;
    if (requestAuthentication_ && requestAuthentication_->requiresAccountDomain()) {
        // An explicit domain wins. Example: with no domain set, user "CORP\alice" becomes domain
        // "CORP" and user "alice", while user "alice" keeps domain "" and that empty domain is
        // still stored.
        accountDomain = domain().value_or("");
        if (accountDomain->empty()) {
            if (auto split = splitDomainUser(*user)) std::tie(accountDomain, user) = *split;
        }
    }
    return makeCredentials(*user, *pass, accountDomain);
}

HttpCredentials HttpRequest::findProxyCredentials() {
    std::optional<std::string> user, pass;
    // Unlike findCredentials, the proxy credentials are not limited by origin.
    auto main = mainRequest();
    if (main && main->proxyUsername() && main->proxyPassword()) {
        user = main->proxyUsername();
        pass = main->proxyPassword();
    } else if (proxyUsername() && proxyPassword()) {
        user = proxyUsername();
        pass = proxyPassword();
    }
    // For an NTLM proxy, the request's own login is reused when no proxy login was found.
    if ((!user || !pass) && isNtlm(proxyAuthenticationScheme()) && username() && password()) {
        user = username();
        pass = password();
    }
    if (!user || !pass) {
        // The lookup is keyed by proxy host, port and proxy realm, with an empty scheme.
        if (auto saved = savedCredentialsForProxy(proxyHost(), proxyPort_, {}, proxyAuthenticationRealm())) {
            user = saved->user;
            pass = saved->password;
        }
    }
    if (!user || !pass) return nullptr;
    std::optional<std::string> accountDomain;
    if (proxyAuthentication_ && proxyAuthentication_->requiresAccountDomain()) {
        accountDomain = proxyDomain().value_or("");
        if (accountDomain->empty()) {
            // Example: with no proxy domain, user "CORP\alice" gives "CORP". User "alice" with
            // domain "CORP" set on the request also gives "CORP".
            if (auto split = splitDomainUser(*user))
                std::tie(accountDomain, user) = *split;
            else
                accountDomain = domain().value_or("");
        }
    }
    return makeCredentials(*user, *pass, accountDomain);
}

// ---------------------------------------------------------------- Applying credentials

bool HttpRequest::applyCredentials(const HttpCredentials& credentials) {
    return applyCredentialsFor(false, credentials);
}

bool HttpRequest::applyProxyCredentials(const HttpCredentials& credentials) {
    return applyCredentialsFor(true, credentials);
}

bool HttpRequest::applyCredentialsFor(bool proxy, const HttpCredentials& credentials) {
    // The counter rises on every attempt, including ones that fail below. answerChallenge reads it
    // to stop NTLM after two tries.
    ++(proxy ? proxyAuthenticationRetryCount_ : authenticationRetryCount_);
    const auto& authentication = proxy ? proxyAuthentication_ : requestAuthentication_;
    if (!credentials || !authentication || !request_) return false;
    // Credentials that fail to sign are removed from the session store so they are not offered to
    // another request again.
    if (!authentication->apply(*request_, *credentials)) {
        proxy ? removeProxyAuthenticationCredentialsFromSessionStore(credentials)
              : removeAuthenticationCredentialsFromSessionStore(credentials);
        return false;
    }
    if (useKeychainPersistence_)
        proxy ? saveProxyCredentialsToKeychain(credentials) : saveCredentialsToKeychain(credentials);
    // The record keeps the authentication object, unlike the Basic records. Proxy records are
    // keyed by proxy host and port, others by URL, scheme and realm.
    if (useSessionPersistence_) {
        HttpSessionCredentials record;
        record.authentication = authentication;
        record.credentials = credentials;
        if (proxy) {
            record.host = proxyHost();
            record.port = proxyPort_;
            record.authenticationScheme = proxyAuthenticationScheme();
            storeProxyAuthenticationCredentialsInSessionStore(std::move(record));
        } else {
            record.url = url();
            record.authenticationScheme = authenticationScheme();
            // An empty realm, such as the one set for account-domain schemes, leaves the record's
            // realm unset.
            if (!authenticationRealm().empty()) record.authenticationRealm = authenticationRealm();
            storeAuthenticationCredentialsInSessionStore(std::move(record));
        }
    }
    // This is set only after success, so the request's current credentials are the accepted ones,
    // and answerChallenge re-applies them on the next challenge.
    proxy ? setProxyCredentials(credentials) : setRequestCredentials(credentials);
    return true;
}

void HttpRequest::saveCredentialsToKeychain(const HttpCredentials& credentials) {
    auto target = url();
    // Nothing is saved without credentials or a URL to key them by.
    if (!credentials || !target) return;
    platform::net::URLCredential saved{credential(credentials, platform::net::kHttpAuthenticationUsername),
                                       credential(credentials, platform::net::kHttpAuthenticationPassword),
                                       platform::net::URLCredential::Persistence::Permanent};
    // The credentials are saved permanently under the same host, port, scheme and realm key that
    // findCredentials reads.
    saveCredentialsForHost(saved, target->host(), target->port().value_or(0), target->scheme(),
                           authenticationRealm());
}

void HttpRequest::saveProxyCredentialsToKeychain(const HttpCredentials& credentials) {
    if (!credentials) return;
    platform::net::URLCredential saved{credential(credentials, platform::net::kHttpAuthenticationUsername),
                                       credential(credentials, platform::net::kHttpAuthenticationPassword),
                                       platform::net::URLCredential::Persistence::Permanent};
    saveCredentialsForProxy(saved, proxyHost(), proxyPort_, proxyAuthenticationRealm());
}

// ---------------------------------------------------------------- The challenge handlers

void HttpRequest::attemptToApplyCredentialsAndResume() {
    // The shared reference keeps the request alive for the whole call.
    auto self = sharedFromThis();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error() || isCancelled()) return;
    // When the pending challenge is a proxy one, this takes the proxy path, so
    // retryUsingSuppliedCredentials serves both kinds.
    answerChallenge(authenticationNeeded_ == AuthenticationNeededProxy);
}

void HttpRequest::attemptToApplyProxyCredentialsAndResume() {
    auto self = sharedFromThis();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error() || isCancelled()) return;
    answerChallenge(true);
}

void HttpRequest::answerChallenge(bool proxy) {
    // This is a reference, so creating or resetting the object here changes the request's stored
    // member.
    auto& authentication = proxy ? proxyAuthentication_ : requestAuthentication_;
    auto current = [&] { return proxy ? proxyCredentials() : requestCredentials(); };
    auto apply = [&](const HttpCredentials& c) {
        return proxy ? applyProxyCredentials(c) : applyCredentials(c);
    };
    auto forget = [&](const HttpCredentials& c) {
        proxy ? removeProxyAuthenticationCredentialsFromSessionStore(c)
              : removeAuthenticationCredentialsFromSessionStore(c);
    };
    auto sessionRecord = [&] {
        return proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
    };
    auto willAsk = [&] {
        return proxy ? willAskDelegateForProxyCredentials() : willAskDelegateForCredentials();
    };
    auto show = [&] { return proxy ? showProxyAuthenticationDialog() : showAuthenticationDialog(); };
    auto applyFailure = [&] {
        return requestError(RequestErrorApplyingCredentials,
                            proxy ? "Failed to apply proxy credentials to request"
                                  : "Failed to apply credentials to request");
    };
    // Credentials another request stored meanwhile, applied to this one.
    auto resumeFromSession = [&] {
        if (!useSessionPersistence_) return false;
        auto record = sessionRecord();
        return record && apply(record->credentials);
    };

    // The object is built from the response only when none is stored yet. A later challenge reuses
    // the stored one.
    if (!authentication) {
        if (responseMessage_) authentication = HttpAuthentication::createFromResponse(*responseMessage_);
        if (!authentication) {
            cancelLoad();
            failWithError(requestError(RequestErrorApplyingCredentials,
                                       "Failed to get authentication object from response headers"));
            return;
        }
        proxy ? setProxyAuthenticationScheme(authentication->method())
              : setAuthenticationScheme(authentication->method());
    }
    // Schemes that need an account domain get an empty realm, so keychain and session lookups for
    // them ignore the realm.
    std::string realm =
        authentication->requiresAccountDomain() ? std::string() : authentication->realm().value_or("");
    proxy ? setProxyAuthenticationRealm(realm) : setAuthenticationRealm(realm);

    int reason = 0;
    // isValid reports in reason why the challenge still stands. reason stays 0 when there is no
    // response.
    if (!responseMessage_ || !authentication->isValid(*responseMessage_, &reason)) {
        authentication.reset();
        // Only a rejected user name or password gets a second chance. Any other reason falls
        // through to the authentication error.
        if (reason == platform::net::kHttpAuthenticationBadUserName ||
            reason == platform::net::kHttpAuthenticationBadPassword) {
            std::unique_lock<std::recursive_mutex> prompt(credentialPromptLock());
            // The rejected credentials are removed first so resumeFromSession cannot find them
            // again.
            forget(current());
            proxy ? setProxyCredentials(nullptr) : setRequestCredentials(nullptr);
            // This is checked again after taking the prompt lock, since the request may have been
            // cancelled while another request held it.
            if (error() || isCancelled()) return;
            // A fresh object from the same challenge signs whatever credentials are found now.
            authentication = HttpAuthentication::createFromResponse(*responseMessage_);
            if (authentication && resumeFromSession()) {
                // The class-wide lock is released before the load restarts.
                prompt.unlock();
                startRequest();
                return;
            }
            authentication.reset();
            setLastActivityTime(std::nullopt);
            // Asking returns at once. The prompt lock is released as it goes out of scope, and the
            // answer comes back through retryUsingSuppliedCredentials or cancelAuthentication.
            if (willAsk() || show()) return;
        }
        cancelLoad();
        failWithError(authenticationError());
        return;
    }

    // The challenge is valid. The current load stops, and either the credentials already in use
    // are applied again or new ones are looked for.
    cancelLoad();
    if (auto applied = current()) {
        std::string scheme = proxy ? proxyAuthenticationScheme() : authenticationScheme();
        int tries = proxy ? proxyAuthenticationRetryCount_ : authenticationRetryCount_;
        // Example: if NTLM credentials have been applied once (tries 1), they are applied again.
        // At 2 or more, the request fails instead of looping.
        if (isNtlm(scheme) && tries >= 2) {
            failWithError(authenticationError());
        } else if (apply(applied)) {
            startRequest();
        } else {
            failWithError(applyFailure());
        }
        return;
    }
    // A scheme that needs no user name and password cannot be helped by asking, so the request
    // fails.
    if (!authentication->requiresUserNameAndPassword()) {
        failWithError(authenticationError());
        return;
    }
    std::unique_lock<std::recursive_mutex> prompt(credentialPromptLock());
    // This is checked again after waiting for the lock, since cancellation may have happened
    // meanwhile.
    if (error() || isCancelled()) return;
    // A request that waited here while another one asked finds the other's answer in the session
    // store.
    if (resumeFromSession()) {
        prompt.unlock();
        startRequest();
        return;
    }
    if (auto found = proxy ? findProxyCredentials() : findCredentials()) {
        bool applied = apply(found);
        // The lock is released before restarting or failing, so other waiting requests can
        // proceed.
        prompt.unlock();
        applied ? startRequest() : failWithError(applyFailure());
        return;
    }
    // On return, the prompt lock is released as it goes out of scope, while the answer is awaited.
    if (willAsk() || show()) return;
    prompt.unlock();
    failWithError(authenticationError());
}

// ---------------------------------------------------------------- Asking

bool HttpRequest::willAskDelegateForCredentials() {
    return willAskDelegate(false);
}

bool HttpRequest::willAskDelegateForProxyCredentials() {
    return willAskDelegate(true);
}

void HttpRequest::askDelegateForCredentials() {
    askDelegate(false);
}

void HttpRequest::askDelegateForProxyCredentials() {
    askDelegate(true);
}

// The delegate, or the queue when there is none, is asked when it answers the method; else the block.
bool HttpRequest::willAskDelegate(bool proxy) {
    // A synchronous request never asks, because the answer would arrive through the main thread
    // while it waits.
    if (synchronous_) return false;
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // The delegate's method is preferred. The queue stands in only when there is no delegate.
    HttpRequestDelegate* target = delegate_ ? delegate_ : queue_.get();
    auto method = proxy ? HttpRequestDelegate::Method::ProxyAuthenticationNeeded
                        : HttpRequestDelegate::Method::AuthenticationNeeded;
    if (!(target && target->respondsTo(method)) &&
        !(proxy ? proxyAuthenticationNeededBlock_ : authenticationNeededBlock_))
        return false;
    // The question is posted to the main thread, and true is returned without waiting for the
    // answer.
    performOnMainThread([proxy](HttpRequest& r) { r.askDelegate(proxy); });
    return true;
}

void HttpRequest::askDelegate(bool proxy) {
    // The queue is held by a shared pointer so it stays alive while its method runs.
    std::shared_ptr<HttpQueueDelegate> queue = this->queue();
    HttpRequestDelegate* target = delegate() ? delegate() : queue.get();
    auto method = proxy ? HttpRequestDelegate::Method::ProxyAuthenticationNeeded
                        : HttpRequestDelegate::Method::AuthenticationNeeded;
    const Block& block = proxy ? proxyAuthenticationNeededBlock_ : authenticationNeededBlock_;
    // The delegate or queue method is preferred over the block. When neither is present, nothing
    // happens.
    if (target && target->respondsTo(method))
        proxy ? target->proxyAuthenticationNeededForRequest(*this)
              : target->authenticationNeededForRequest(*this);
    else if (block)
        block();
}

bool HttpRequest::showAuthenticationDialog() {
    return showDialog(shouldPresentAuthenticationDialog_);
}

bool HttpRequest::showProxyAuthenticationDialog() {
    return showDialog(shouldPresentProxyAuthenticationDialog_);
}

// The sheet is shown on the main thread (at once when already there); without a presenter there is
// nothing to show it on, and the request does not wait for it.
bool HttpRequest::showDialog(bool allowed) {
    // A synchronous request, a disallowed sheet or no presenter each return false, so the caller
    // falls back to the authentication error.
    if (synchronous_ || !allowed || !HttpAuthenticationDialog::canPresent()) return false;
    auto self = sharedFromThis();
    RunLoop::performOnMainThread(
        [self] { HttpAuthenticationDialog::presentAuthenticationDialogForRequest(self); },
        RunLoop::isMainThread());
    return true;
}

// ---------------------------------------------------------------- The answer

void HttpRequest::retryUsingSuppliedCredentials() {
    auto self = sharedFromThis();
    // The retry runs on the request's own loop, since the answer arrives from the main thread.
    requestLoop().perform([self] {
        std::lock_guard<std::recursive_mutex> lock(self->cancelledLock_);
        // Without an underlying request, main() runs instead of resuming the challenge.
        if (self->request_)
            self->attemptToApplyCredentialsAndResume();
        else
            self->main();
    });
}

void HttpRequest::cancelAuthentication() {
    auto self = sharedFromThis();
    // Failing is queued on the request loop like the retry, so it happens on the same thread that
    // runs the load.
    requestLoop().perform([self] { self->failAuthentication(); });
}

void HttpRequest::failAuthentication() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // A request that has already failed or been cancelled is left alone, so a late cancel does not
    // report a second error.
    if (error() || isCancelled()) return;
    cancelLoad();
    failWithError(authenticationError());
}
