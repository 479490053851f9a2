// A certificate authority made at test time, for TLS tests against the loopback servers: it issues
// server and client certificates with chosen names and addresses, expired ones, ones of a second
// authority nobody trusts, and ones of an intermediate authority. Keys are EC P-256; every PEM file lands in
// the folder given (the test's temporary home), so nothing of it is ever committed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A certificate and its key, as PEM text and as files.
struct CertificateFiles {
    std::string certificatePem;
    std::string keyPem;
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
};

struct LeafOptions {
    std::string commonName = "localhost";
    std::vector<std::string> dnsNames = {"localhost"};  // subject alternative names; "*.example.test" works
    std::vector<std::string> ipAddresses = {"127.0.0.1"};
    bool expired = false;  // valid until yesterday
};

// A leaf issued by an intermediate authority that the root vouches for: a peer that trusts only the
// root accepts the leaf when the intermediate's certificate is sent with it.
struct ChainedCertificate {
    CertificateFiles leaf;
    std::string intermediatePem;
};

class TestCertificateAuthority {
public:
    // Makes the authority and writes its certificate to folder/<name>-ca.pem.
    explicit TestCertificateAuthority(std::filesystem::path folder, std::string name = "qv-test");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::filesystem::path& caFile() const { return caFile_; }
    const std::string& caPem() const { return caPem_; }

    // A certificate signed by this authority, for a server or a client.
    CertificateFiles issue(const LeafOptions& options = {});
    // A certificate signed by another authority, which no one trusts.
    CertificateFiles issueUntrusted(const LeafOptions& options = {});
    // A certificate signed by an intermediate authority of this one.
    ChainedCertificate issueThroughIntermediate(const LeafOptions& options = {});

    // The certificate and key as a PKCS#12 bundle under password.
    static std::vector<std::uint8_t> pkcs12(const CertificateFiles& leaf, const std::string& password);

    // Makes the client streams trust this authority (QV_TLS_CA_FILE) until the object goes away.
    void trustForProcess();

private:
    struct Authority;
    CertificateFiles issueFrom(Authority& authority, const LeafOptions& options);

    std::filesystem::path folder_;
    std::string name_;
    std::unique_ptr<Authority> authority_;
    std::unique_ptr<Authority> untrusted_;
    std::unique_ptr<Authority> intermediate_;
    std::filesystem::path caFile_;
    std::string caPem_;
    int issued_ = 0;
    bool trusted_ = false;
    std::string previousSetting_;
    bool hadPreviousSetting_ = false;
};

}  // namespace testsupport
