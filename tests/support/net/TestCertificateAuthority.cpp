/*
 * Builds a small certificate authority with OpenSSL for TLS tests. A self-signed root is made at
 * construction and its PEM is written to the folder, and leaf certificates with their keys are
 * issued into the same folder. An unrelated second root and an intermediate under the root are
 * made the first time a leaf from them is asked for, then reused. trustForProcess points the TLS
 * CA-file environment setting at the root's file, and the destructor restores or removes the
 * earlier value. Every key here is a P-256 EC key and every certificate is signed with SHA-256.
 */
#include "support/net/TestCertificateAuthority.h"

#include "net/Tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Every OpenSSL step that can fail turns its failure into a runtime_error naming the step.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate authority: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "cannot make a key");
    return key;
}

// The PEM is written to a memory BIO; data points into the BIO's buffer, so it is copied into the
// string before BIO_free.
std::string pemOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    check(static_cast<bool>(out), "cannot write a PEM file");
}

// Issuer and subject are both set in the context because extensions such as authorityKeyIdentifier
// read the issuer's subject key identifier. With no config database, values must be written out
// literally.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "bad certificate extension");
    // X509_add_ext keeps its own copy, so the extension made here is freed right after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for subject's key, issued by issuer (itself when issuer is null), valid from
// startDays to endDays around now.
X509* makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long startDays,
                      long endDays) {
    X509* certificate = X509_new();
    // The value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the random 128-bit serial positive when it is read as a DER
    // integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // Days become seconds from now: a startDays of -1 makes the certificate valid from 86400
    // seconds before it was made.
    X509_gmtime_adj(X509_getm_notBefore(certificate), startDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), endDays * 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("QAX tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Without an issuer, the certificate names itself as issuer, which makes it a self-signed
    // root.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* key) {
    check(X509_sign(certificate, key, EVP_sha256()) > 0, "cannot sign");
}

}  // namespace

// Owns one key and its certificate and frees both when destroyed.
struct TestCertificateAuthority::Authority {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    // A root, or an intermediate when issuer is given.
    explicit Authority(const std::string& commonName, const Authority* issuer = nullptr) {
        key = newKey();
        X509* signer = issuer ? issuer->certificate : nullptr;
        certificate = makeCertificate(key, commonName, signer, -1, 3650);
        // For a root, the certificate acts as its own signer, so its extensions see it as their
        // issuer.
        if (!signer) signer = certificate;
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The subject key identifier is a hash of the certificate's own public key. Leaves and the
        // intermediate copy it through "keyid" in their authority key identifier.
        addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
        if (issuer) addExtension(certificate, signer, NID_authority_key_identifier, "keyid");
        // Signing comes last because an extension added afterwards would not be covered by the
        // signature.
        sign(certificate, issuer ? issuer->key : key);
    }
    ~Authority() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TestCertificateAuthority::TestCertificateAuthority(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
    std::filesystem::create_directories(folder_);
    authority_ = std::make_unique<Authority>(name_ + " root");
    caPem_ = pemOf(authority_->certificate);
    caFile_ = folder_ / (name_ + "-ca.pem");
    writeText(caFile_, caPem_);
}

TestCertificateAuthority::~TestCertificateAuthority() {
    // Only an authority that changed the setting puts it back.
    if (!trusted_) return;
    if (hadPreviousSetting_)
        setenv(platform::net::kTlsCaFileSetting, previousSetting_.c_str(), 1);
    else
        unsetenv(platform::net::kTlsCaFileSetting);
}

void TestCertificateAuthority::trustForProcess() {
    // The earlier value is saved only on the first call; a second call would otherwise save this
    // authority's own path as the value to restore.
    if (!trusted_) {
        const char* previous = std::getenv(platform::net::kTlsCaFileSetting);
        hadPreviousSetting_ = previous != nullptr;
        previousSetting_ = previous ? previous : "";
        trusted_ = true;
    }
    setenv(platform::net::kTlsCaFileSetting, caFile_.c_str(), 1);
}

CertificateFiles TestCertificateAuthority::issue(const LeafOptions& options) {
    return issueFrom(*authority_, options);
}

CertificateFiles TestCertificateAuthority::issueUntrusted(const LeafOptions& options) {
    // trustForProcess points only at the root's file, so this root's leaves do not chain to the
    // trusted certificate.
    if (!untrusted_) untrusted_ = std::make_unique<Authority>(name_ + " stranger");
    return issueFrom(*untrusted_, options);
}

ChainedCertificate TestCertificateAuthority::issueThroughIntermediate(const LeafOptions& options) {
    // The intermediate is signed by the root. Its PEM is returned with the leaf because the CA
    // file holds only the root.
    if (!intermediate_)
        intermediate_ = std::make_unique<Authority>(name_ + " intermediate", authority_.get());
    return {issueFrom(*intermediate_, options), pemOf(intermediate_->certificate)};
}

CertificateFiles TestCertificateAuthority::issueFrom(Authority& authority, const LeafOptions& options) {
    EVP_PKEY* key = newKey();
    // An expired leaf runs from 30 days ago to 1 day ago; any other runs from a day ago to 365
    // days ahead.
    long start = options.expired ? -30 : -1;
    long end = options.expired ? -1 : 365;
    X509* certificate = makeCertificate(key, options.commonName, authority.certificate, start, end);
    std::string names;
    for (const auto& dns : options.dnsNames) names += (names.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : options.ipAddresses) names += (names.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!names.empty()) addExtension(certificate, authority.certificate, NID_subject_alt_name, names);
    addExtension(certificate, authority.certificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, authority.certificate, NID_ext_key_usage, "serverAuth,clientAuth");
    addExtension(certificate, authority.certificate, NID_authority_key_identifier, "keyid");
    sign(certificate, authority.key);

    CertificateFiles files;
    files.certificatePem = pemOf(certificate);
    files.keyPem = pemOf(key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    // Each leaf from this object gets the next number, giving "<name>-leaf-1.pem" with
    // "<name>-leaf-1-key.pem", then "-2", and so on.
    std::string stem = name_ + "-leaf-" + std::to_string(++issued_);
    files.certificateFile = folder_ / (stem + ".pem");
    files.keyFile = folder_ / (stem + "-key.pem");
    writeText(files.certificateFile, files.certificatePem);
    writeText(files.keyFile, files.keyPem);
    return files;
}

// Reads the leaf back from its PEM strings and bundles its key and certificate under the password,
// with "qv test identity" as the friendly name. The zero arguments select OpenSSL's default
// algorithms and iteration counts.
std::vector<std::uint8_t> TestCertificateAuthority::pkcs12(const CertificateFiles& leaf,
                                                           const std::string& password) {
    BIO* certificateBio =
        BIO_new_mem_buf(leaf.certificatePem.data(), static_cast<int>(leaf.certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(leaf.keyPem.data(), static_cast<int>(leaf.keyPem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    check(certificate && key, "cannot read the leaf");
    PKCS12* bundle =
        PKCS12_create(password.c_str(), "qv test identity", key, certificate, nullptr, 0, 0, 0, 0, 0);
    check(bundle != nullptr, "cannot make a PKCS#12 bundle");
    unsigned char* der = nullptr;
    int length = i2d_PKCS12(bundle, &der);
    // i2d_PKCS12 allocates der; its bytes are copied into the vector before OPENSSL_free.
    std::vector<std::uint8_t> bytes(der, der + length);
    OPENSSL_free(der);
    PKCS12_free(bundle);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}

}  // namespace testsupport
