#include "Support/TestCertificates.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace vividra::test {

namespace {

void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("test certificates: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    require(key != nullptr, "key generation failed");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    // The context names issuer and subject, which the key identifier extensions read: hash takes
    // the subject's public key, keyid takes the issuer's subject key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "bad extension");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    require(added == 1, "extension not added");
}

// A certificate for `commonName` with `key`, valid from an hour ago for 30 days.
// `issuer` null makes it self-issued.
X509* newCertificate(const char* commonName, long serial, EVP_PKEY* key, X509* issuer) {
    X509* certificate = X509_new();
    require(certificate != nullptr, "no memory");
    // Version value 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Back-dated by an hour, so the certificate is already valid for a verifier whose clock runs
    // slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* key) {
    require(X509_sign(certificate, key, EVP_sha256()) > 0, "signing failed");
}

}  // namespace

TestCertificates::TestCertificates(const std::filesystem::path& folder)
    : authorityKey_(newKey()), serverKey_(newKey()), authorityFile_(folder / "test-authority.pem") {
    authorityCertificate_.reset(newCertificate("Vividra Test Authority", 1, authorityKey_.get(), nullptr));
    X509* authority = authorityCertificate_.get();
    addExtension(authority, authority, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority, authority, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be added before the server's authority key identifier, which copies it.
    addExtension(authority, authority, NID_subject_key_identifier, "hash");
    sign(authority, authorityKey_.get());

    serverCertificate_.reset(newCertificate("127.0.0.1", 2, serverKey_.get(), authority));
    X509* server = serverCertificate_.get();
    addExtension(server, authority, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server, authority, NID_key_usage, "critical,digitalSignature");
    addExtension(server, authority, NID_ext_key_usage, "serverAuth");
    // Clients check an IP address against the subject alternative name, not the common name.
    addExtension(server, authority, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(server, authority, NID_authority_key_identifier, "keyid");
    sign(server, authorityKey_.get());

    FILE* file = std::fopen(authorityFile_.c_str(), "w");
    require(file != nullptr, "cannot write the authority file");
    const int written = PEM_write_X509(file, authority);
    // Closed before the check, so the file is closed on both paths.
    std::fclose(file);
    require(written == 1, "cannot write the authority file");
}

}  // namespace vividra::test
