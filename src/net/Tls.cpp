/*
 * Carries client TLS over OpenSSL for non-blocking sockets. contextFor builds an SSL_CTX for each
 * distinct TlsSettings key and CA file, caches it under a mutex and shares it among connections.
 * TlsSession::create makes an SSL from that context, attaches it to the socket through a custom
 * BIO, and sets the server name and the host or IP check. handshake, read and write each clear
 * OpenSSL's error queue and then call the library. Their failures go through failure(), which maps
 * them to Io values and Error descriptions. ClientIdentity loads a certificate, key and chain from
 * PEM or PKCS#12, and its fingerprint is part of the cache key.
 */
#include "net/Tls.h"

#include "net/NetError.h"
#include "net/Socket.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace platform::net {
namespace {

// The reason of the newest error on OpenSSL's queue (the queue is emptied).
std::string takeOpenSslReason() {
    // The newest queued error is used because it is usually the most specific. When the queue is
    // empty the reason is "".
    unsigned long code = ERR_peek_last_error();
    std::string reason;
    if (code != 0) {
        const char* text = ERR_reason_error_string(code);
        reason = text ? text : "error " + std::to_string(code);
    }
    // Clearing keeps stale errors from being blamed on the next OpenSSL call.
    ERR_clear_error();
    return reason;
}

// Which check of the server's certificate failed, in words a person can act on.
std::string failedCheck(long verifyResult, const std::string& host) {
    // Several chain errors share one message, because a person fixes them the same way by trusting
    // the issuer. Any other result falls back to OpenSSL's own text.
    switch (verifyResult) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return "the certificate's issuer is unknown";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "the certificate is self-signed";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "the certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "the certificate is not valid yet";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "the certificate is not for " + host;
        default:
            return X509_verify_cert_error_string(verifyResult);
    }
}

// A handshake the server broke off: what it said about our (missing) certificate, else its reason.
std::string refusalByServer(const std::string& reason) {
    // Works by substring matching on OpenSSL's reason text for TLS alerts received from the
    // server.
    if (reason.find("alert certificate required") != std::string::npos)
        return "the server requires a client certificate";
    if (reason.find("alert unknown ca") != std::string::npos ||
        reason.find("alert bad certificate") != std::string::npos ||
        reason.find("alert certificate unknown") != std::string::npos)
        return "the server refused the client certificate";
    return reason;
}

Error tlsError(std::string description, const std::string& reason) {
    Error error = streamError(StreamErrorClass::Tls, std::move(description));
    // An empty reason leaves the failure reason unset, so callers never see a blank one.
    if (!reason.empty()) error.setFailureReason(reason);
    return error;
}

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// BIO_new_mem_buf reads the caller's bytes in place without copying, so the bytes must outlive the
// BIO.
BioPtr memoryBio(std::span<const std::uint8_t> bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

BioPtr memoryBio(std::string_view text) {
    return memoryBio(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // nullopt only when the file cannot be opened; a file that opens but is empty gives "".
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The descriptor is stored as an integer in the BIO's data pointer by attachSocket. On EAGAIN,
// EWOULDBLOCK or EINTR the retry flag makes SSL report WANT_WRITE. Any other error returns -1 with
// errno intact, which failure() reads as SSL_ERROR_SYSCALL.
int socketWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    ssize_t n = ::send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

// recv's 0 on a closed peer is passed up as end of data. The retry flag turns a would-block into
// WANT_READ.
int socketRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    ssize_t n = ::recv(fd, data, static_cast<std::size_t>(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long socketControl(BIO*, int command, long, void*) {
    // Only flush succeeds, since send buffers nothing in user space; OpenSSL calls flush after
    // writing records.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int socketCreate(BIO* bio) {
    // Without init set, OpenSSL refuses I/O on the BIO.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketMethod() {
    // The method is built on the first call, with thread-safe static initialization, and is then
    // shared by every session.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qv socket");
        BIO_meth_set_write(m, socketWrite);
        BIO_meth_set_read(m, socketRead);
        BIO_meth_set_ctrl(m, socketControl);
        BIO_meth_set_create(m, socketCreate);
        return m;
    }();
    return method;
}

// Sends each PEM certificate after the identity's own, for the server to build the chain with.
bool addChainCertificates(SSL_CTX* context, const std::vector<std::string>& certificates) {
    for (const auto& pem : certificates) {
        auto bio = memoryBio(std::string_view(pem));
        // The loop stops at the first PEM that does not parse, and the whole identity setup then
        // fails.
        X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!certificate) return false;
        // add0 takes ownership only on success, so the certificate is freed here only when adding
        // fails.
        const bool added = SSL_CTX_add0_chain_cert(context, certificate) == 1;
        if (!added) X509_free(certificate);
        if (!added) return false;
    }
    return true;
}

// Client contexts are costly to make (trust store, identity) and are shared by every connection of
// the same settings.
std::shared_ptr<SSL_CTX> contextFor(const TlsSettings& settings, Error* error) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<SSL_CTX>> contexts;
    const char* caFileSetting = std::getenv(kTlsCaFileSetting);
    std::string caFile = caFileSetting ? caFileSetting : "";
    // The CA file is read from the environment on each call and is part of the key, so changing
    // QV_TLS_CA_FILE yields a new context rather than a stale one.
    std::string key = settings.key() + "|" + caFile;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = contexts.find(key); it != contexts.end()) return it->second;

    // Sessions keep this shared_ptr, and SSL_CTX_free runs when the last holder lets go.
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) {
        if (error) *error = tlsError("The secure connection could not be set up", takeOpenSslReason());
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // With partial writes, SSL_write_ex may report fewer bytes than given. The moving buffer lets
    // a write that returned WANT_WRITE be retried from a different address holding the same data.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A peer that closes without close_notify ends a body read until close; framed bodies still
    // notice a short read themselves.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (settings.validatesCertificate) {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(context.get());
        // If the CA file fails to load, the context is discarded rather than continuing with only
        // the system store.
        if (!caFile.empty() && SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
            if (error)
                *error = tlsError("The trusted certificates of " + caFile + " could not be read",
                                  takeOpenSslReason());
            return nullptr;
        }
    } else {
        // Host checks are also skipped, since create sets them only when validation is on.
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    }
    if (settings.clientIdentity && (!settings.clientIdentity->useIn(context.get()) ||
                                    !addChainCertificates(context.get(), settings.clientCertificates))) {
        if (error) *error = tlsError("The client certificate could not be used", takeOpenSslReason());
        return nullptr;
    }
    // Only successful contexts are cached, so a failed setup is attempted again on the next call.
    contexts[key] = context;
    return context;
}

}  // namespace

// ---------------------------------------------------------------- ClientIdentity

struct ClientIdentity::Chain {
    STACK_OF(X509) * certificates = nullptr;
    ~Chain() {
        // pop_free frees each certificate and then the stack itself.
        if (certificates) sk_X509_pop_free(certificates, X509_free);
    }
};

ClientIdentity::~ClientIdentity() {
    // Both free functions accept null, so an identity abandoned halfway through loading is
    // released cleanly.
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

bool ClientIdentity::finish(Error* error) {
    // Requires both a certificate and a key, and that the key belongs to the certificate.
    if (!certificate_ || !key_ || X509_check_private_key(certificate_, key_) != 1) {
        if (error)
            *error = tlsError("The client certificate and key do not make an identity", takeOpenSslReason());
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate_, EVP_sha256(), digest, &length);
    static const char* kHex = "0123456789abcdef";
    // Each digest byte becomes two lower-case hex digits, so a byte 0xA7 gives "a7" and SHA-256's
    // 32 bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        fingerprint_ += kHex[digest[i] >> 4];
        fingerprint_ += kHex[digest[i] & 15];
    }
    return true;
}

std::shared_ptr<const ClientIdentity> ClientIdentity::fromPem(std::string_view certificatesPem,
                                                              std::string_view keyPem, Error* error) {
    std::shared_ptr<ClientIdentity> identity(new ClientIdentity);
    identity->chain_ = std::make_unique<Chain>();
    identity->chain_->certificates = sk_X509_new_null();
    auto certificates = memoryBio(certificatesPem);
    // The first PEM block is the identity's certificate. Any later blocks are pushed onto the
    // chain, which owns them.
    identity->certificate_ = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr);
    while (X509* further = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr))
        sk_X509_push(identity->chain_->certificates, further);
    ERR_clear_error();  // the end of the PEM text is reported as an error
    auto key = memoryBio(keyPem);
    // A missing certificate or key is not checked here; finish reports both.
    identity->key_ = PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr);
    if (!identity->finish(error)) return nullptr;
    return identity;
}

std::shared_ptr<const ClientIdentity> ClientIdentity::fromPemFiles(const std::string& certificatesPath,
                                                                   const std::string& keyPath, Error* error) {
    auto certificates = readWholeFile(certificatesPath);
    auto key = readWholeFile(keyPath);
    if (!certificates || !key) {
        // Both files are read before the check. The error names the certificate path when both
        // fail, and ENOENT is reported whatever the cause.
        if (error) *error = posixError(ENOENT, certificates ? keyPath : certificatesPath);
        return nullptr;
    }
    return fromPem(*certificates, *key, error);
}

std::shared_ptr<const ClientIdentity> ClientIdentity::fromPkcs12(std::span<const std::uint8_t> data,
                                                                 const std::string& password, Error* error) {
    std::shared_ptr<ClientIdentity> identity(new ClientIdentity);
    identity->chain_ = std::make_unique<Chain>();
    auto bio = memoryBio(data);
    PKCS12* bundle = d2i_PKCS12_bio(bio.get(), nullptr);
    // PKCS12_parse fills the key, the certificate and the chain stack in place. The bundle is
    // freed on both paths.
    if (!bundle || PKCS12_parse(bundle, password.c_str(), &identity->key_, &identity->certificate_,
                                &identity->chain_->certificates) != 1) {
        PKCS12_free(bundle);
        if (error) *error = tlsError("The PKCS#12 identity could not be read", takeOpenSslReason());
        return nullptr;
    }
    PKCS12_free(bundle);
    if (!identity->finish(error)) return nullptr;
    return identity;
}

bool ClientIdentity::useIn(SSL_CTX* context) const {
    // These calls add their own references, so the identity keeps its certificate and key.
    if (SSL_CTX_use_certificate(context, certificate_) != 1 || SSL_CTX_use_PrivateKey(context, key_) != 1)
        return false;
    // The chain can be null when a PKCS#12 bundle has no further certificates.
    if (chain_ && chain_->certificates) {
        for (int i = 0; i < sk_X509_num(chain_->certificates); ++i)
            if (SSL_CTX_add1_chain_cert(context, sk_X509_value(chain_->certificates, i)) != 1) return false;
    }
    return true;
}

std::string TlsSettings::key() const {
    // For example, "verify|<fingerprint>|<pem>". Without an identity the result is "verify|" or
    // "no-verify|" and clientCertificates are left out, just as contextFor ignores them.
    std::string key = std::string(validatesCertificate ? "verify" : "no-verify") + "|" +
                      (clientIdentity ? clientIdentity->fingerprint() : std::string());
    if (clientIdentity) {
        for (const auto& pem : clientCertificates) key += "|" + pem;
    }
    return key;
}

// ---------------------------------------------------------------- TlsSession

void attachSocket(SSL* ssl, int fd) {
    // One BIO serves both directions. SSL_set_bio hands it to the SSL, so SSL_free releases it,
    // but the socket itself stays open.
    BIO* bio = BIO_new(socketMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    SSL_set_bio(ssl, bio, bio);
}

TlsSession::~TlsSession() {
    // context_ keeps the SSL_CTX alive for at least as long as this SSL.
    if (ssl_) SSL_free(ssl_);
}

std::unique_ptr<TlsSession> TlsSession::create(int fd, const std::string& host, const TlsSettings& settings,
                                               Error* error) {
    // Clearing the queue first keeps earlier errors out of the reasons reported below.
    ERR_clear_error();
    auto context = contextFor(settings, error);
    if (!context) return nullptr;
    std::unique_ptr<TlsSession> session(new TlsSession);
    session->context_ = context;
    session->host_ = host;
    session->ssl_ = SSL_new(context.get());
    if (!session->ssl_) {
        if (error) *error = tlsError("The secure connection could not be set up", takeOpenSslReason());
        return nullptr;
    }
    attachSocket(session->ssl_, fd);
    SSL_set_connect_state(session->ssl_);
    bool numeric = isNumericAddress(host);
    // The server name is sent only for names, not for numeric addresses.
    if (!numeric) SSL_set_tlsext_host_name(session->ssl_, host.c_str());
    if (settings.validatesCertificate) {
        // A numeric host is checked against the certificate's IP addresses, and any other host
        // against its DNS names.
        bool set = numeric ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl_), host.c_str()) == 1
                           : SSL_set1_host(session->ssl_, host.c_str()) == 1;
        if (!set) {
            if (error) *error = tlsError("The host name " + host + " cannot be checked", takeOpenSslReason());
            return nullptr;
        }
    }
    return session;
}

TlsSession::Io TlsSession::failure(int result, bool handshaking, Error* error) {
    // WANT_READ and WANT_WRITE tell the caller which poll event to wait for before calling again.
    int code = SSL_get_error(ssl_, result);
    switch (code) {
        case SSL_ERROR_WANT_READ:
            return Io::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return Io::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            // A clean close after the handshake ends the stream. During the handshake it means the
            // server refused.
            if (!handshaking) return Io::Closed;
            if (error) *error = tlsError("The server ended the connection during the secure handshake", "");
            return Io::Failed;
        case SSL_ERROR_SYSCALL: {
            // errno is captured before ERR_clear_error so that later calls cannot overwrite it.
            int errnoValue = errno;
            ERR_clear_error();
            // errno 0 means end of file without a socket error, which is treated like a clean
            // close.
            if (errnoValue == 0) {
                if (!handshaking) return Io::Closed;
                if (error)
                    *error = tlsError("The server ended the connection during the secure handshake", "");
                return Io::Failed;
            }
            if (error)
                *error = streamError(StreamErrorClass::ConnectionLost, "The network connection was lost",
                                     posixError(errnoValue));
            return Io::Failed;
        }
        default: {
            // A failed certificate check is reported in preference to OpenSSL's generic reason,
            // and says which check failed.
            long verify = SSL_get_verify_result(ssl_);
            std::string reason = takeOpenSslReason();
            if (verify != X509_V_OK) {
                reason = failedCheck(verify, host_);
                if (error)
                    *error = tlsError("The certificate of " + host_ + " was not accepted: " + reason, reason);
            } else if (error) {
                reason = refusalByServer(reason);
                *error = tlsError("The secure connection to " + host_ + " failed: " + reason, reason);
            }
            return Io::Failed;
        }
    }
}

TlsSession::Io TlsSession::handshake(Error* error) {
    ERR_clear_error();
    // Called repeatedly until it returns Done, waiting on the socket in between as the Io value
    // says.
    int result = SSL_do_handshake(ssl_);
    if (result == 1) return Io::Done;
    return failure(result, true, error);
}

TlsSession::Io TlsSession::read(std::span<std::uint8_t> buffer, std::size_t& count, Error* error) {
    ERR_clear_error();
    count = 0;
    // The _ex calls return 1 or 0. That value is passed on because SSL_get_error takes the result
    // of the call that failed.
    int result = SSL_read_ex(ssl_, buffer.data(), buffer.size(), &count) == 1 ? 1 : 0;
    if (result == 1) return Io::Done;
    return failure(result, false, error);
}

TlsSession::Io TlsSession::write(std::span<const std::uint8_t> bytes, std::size_t& count, Error* error) {
    ERR_clear_error();
    count = 0;
    int result = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &count) == 1 ? 1 : 0;
    if (result == 1) return Io::Done;
    return failure(result, false, error);
}

bool TlsSession::hasPendingBytes() const {
    // Decrypted bytes held in SSL do not raise POLLIN, so callers must drain them before they poll
    // the socket again.
    return SSL_pending(ssl_) > 0;
}

}  // namespace platform::net
