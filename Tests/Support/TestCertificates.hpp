#pragma once
// A certificate authority made for one test run and a server certificate for the
// address 127.0.0.1 signed by it, so that a loopback HTTPS server can be trusted by a
// session given the authority's file, and by nothing else.

#include <filesystem>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace vividra::test {

class TestCertificates {
public:
    // Writes the authority's certificate as "test-authority.pem" into `folder`.
    explicit TestCertificates(const std::filesystem::path& folder);

    const std::filesystem::path& authorityFile() const { return authorityFile_; }
    // Owned by this object.
    X509* serverCertificate() const { return serverCertificate_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

private:
    struct FreeKey {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct FreeCertificate {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };

    std::unique_ptr<EVP_PKEY, FreeKey> authorityKey_;
    std::unique_ptr<X509, FreeCertificate> authorityCertificate_;
    std::unique_ptr<EVP_PKEY, FreeKey> serverKey_;
    std::unique_ptr<X509, FreeCertificate> serverCertificate_;
    std::filesystem::path authorityFile_;
};

}  // namespace vividra::test
