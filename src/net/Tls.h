// TLS for the client streams, over OpenSSL: TLS 1.2 and later, the server name sent (SNI), and the
// certificate chain and host name (or IP address) checked by default against the system's store
// plus the PEM file named by the setting QV_TLS_CA_FILE (tests put their own CA there). Turning
// validation off turns off the chain and the host checks together. A client identity (certificate
// and key, from PEM or PKCS#12, with any further certificates of its chain) is sent when a server
// asks for one.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;
using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;

namespace platform::net {

// A certificate with its private key (and any further certificates of its chain).
class ClientIdentity {
public:
    // The first certificate of certificatesPem is the identity's, the others its chain.
    static std::shared_ptr<const ClientIdentity> fromPem(std::string_view certificatesPem,
                                                         std::string_view keyPem, Error* error);
    static std::shared_ptr<const ClientIdentity> fromPemFiles(const std::string& certificatesPath,
                                                              const std::string& keyPath, Error* error);
    static std::shared_ptr<const ClientIdentity> fromPkcs12(std::span<const std::uint8_t> data,
                                                            const std::string& password, Error* error);
    ~ClientIdentity();
    ClientIdentity(const ClientIdentity&) = delete;
    ClientIdentity& operator=(const ClientIdentity&) = delete;

    // SHA-256 of the certificate, in hex: tells identities apart.
    const std::string& fingerprint() const { return fingerprint_; }
    // Installs the identity in a context.
    bool useIn(SSL_CTX* context) const;

private:
    ClientIdentity() = default;
    bool finish(Error* error);

    X509* certificate_ = nullptr;
    EVP_PKEY* key_ = nullptr;
    struct Chain;
    std::unique_ptr<Chain> chain_;
    std::string fingerprint_;
};

struct TlsSettings {
    bool validatesCertificate = true;
    std::shared_ptr<const ClientIdentity> clientIdentity;
    // Further certificates (PEM) sent after the identity's own chain, such as the intermediate that
    // issued it; ignored without an identity.
    std::vector<std::string> clientCertificates;

    // Tells settings apart where connections are shared: validation, identity and certificates.
    std::string key() const;
};

// One client TLS connection over a connected non-blocking socket (not owned).
class TlsSession {
public:
    enum class Io { Done, WantRead, WantWrite, Closed, Failed };

    // host is sent as the server name and checked against the certificate (a numeric host as an IP).
    static std::unique_ptr<TlsSession> create(int fd, const std::string& host, const TlsSettings& settings,
                                              Error* error);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    Io handshake(Error* error);
    // count: the bytes read or written. Closed: the peer ended the connection.
    Io read(std::span<std::uint8_t> buffer, std::size_t& count, Error* error);
    Io write(std::span<const std::uint8_t> bytes, std::size_t& count, Error* error);
    // Decrypted bytes held inside the session, ready without reading the socket.
    bool hasPendingBytes() const;

private:
    TlsSession() = default;
    Io failure(int result, bool handshaking, Error* error);

    SSL* ssl_ = nullptr;
    std::shared_ptr<SSL_CTX> context_;
    std::string host_;
};

// Connects ssl to the socket fd (not owned) through I/O that never raises SIGPIPE, so that a peer
// that went away is an error to handle, not the end of the process.
void attachSocket(SSL* ssl, int fd);

// The environment setting naming a PEM file of further trusted certificates.
inline constexpr const char* kTlsCaFileSetting = "QV_TLS_CA_FILE";

}  // namespace platform::net
