#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/CatalogSamples.hpp"
#include "Support/ErrorText.hpp"
#include "Support/SigningKey.hpp"
#include "WallpaperCore/Support/Base64.hpp"
#include "WallpaperCore/Catalog/CatalogTrust.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Url heldOrigin = *Url::parse("https://media.example.com/");

std::string signedCatalog(std::int64_t sequence) {
    Json document = test::sampleCatalog();
    document["sequence"] = sequence;
    return json::writeCompact(document);
}

class CatalogTrustTest : public ::testing::Test {
protected:
    test::SigningKey key;

    MediaManifest accept(const std::string& data, const std::optional<Bytes>& signature, std::int64_t held,
                         const std::optional<Url>& origin = heldOrigin) const {
        return CatalogTrust::accept(data, signature, origin, held, key.publicKey());
    }
    MediaManifest acceptSigned(const std::string& data, std::int64_t held) const {
        return accept(data, key.sign(data), held);
    }
};

// The text of the failure `body` throws; fails the test when it throws anything else.
template <class Body>
std::string trustFailureText(Body body) {
    return test::errorText<CatalogTrust::Failure>(body);
}

template <class Body>
bool refusedAsInvalid(Body body) {
    try {
        body();
    } catch (const DeliveryError& error) {
        return error.kind() == DeliveryError::Case::invalidManifest;
    } catch (...) {
        return false;
    }
    return false;
}

const std::string badCatalogSignatureText =
    "The wallpaper catalog's signature did not verify. The last working catalog has been kept.";

TEST_F(CatalogTrustTest, SignedCatalogueNeedsAGreaterSequence) {
    const std::string data = signedCatalog(6);
    const MediaManifest accepted = acceptSigned(data, 5);
    EXPECT_EQ(accepted, MediaManifest::fromJson(json::parse(data)));
    EXPECT_EQ(accepted.effectiveSequence(), 6);

    const std::string same = signedCatalog(5);
    EXPECT_EQ(trustFailureText([&] { acceptSigned(same, 5); }),
              "The wallpaper catalog is older than the one already installed (5 vs 5).");
    EXPECT_EQ(trustFailureText([&] { acceptSigned(same, 9); }),
              "The wallpaper catalog is older than the one already installed (5 vs 9).");
    try {
        acceptSigned(same, 5);
    } catch (const CatalogTrust::Failure& failure) {
        EXPECT_EQ(failure, CatalogTrust::Failure::staleSequence(5, 5));
    }
}

TEST_F(CatalogTrustTest, SignatureCoversTheExactBytes) {
    const std::string data = signedCatalog(6);
    const std::string reindented = json::writePretty(json::parse(data));
    ASSERT_EQ(json::parse(reindented), json::parse(data));
    EXPECT_EQ(trustFailureText([&] { accept(reindented, key.sign(data), 5); }), badCatalogSignatureText);

    // Trailing white space: the same JSON, other bytes.
    EXPECT_EQ(trustFailureText([&] { accept(data + "\n", key.sign(data), 5); }), badCatalogSignatureText);
}

TEST_F(CatalogTrustTest, UnusableSignaturesAndKeys) {
    const std::string data = signedCatalog(6);
    const Bytes good = key.sign(data);
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes extended = good;
    extended.push_back(0);
    Bytes tampered = good;
    tampered[10] ^= 1;
    const test::SigningKey otherKey;

    EXPECT_EQ(trustFailureText([&] { accept(data, std::nullopt, 5); }),
              "The wallpaper catalog is not signed. The last working catalog has been kept.");
    for (const Bytes& signature : {Bytes{}, truncated, extended, tampered, otherKey.sign(data)}) {
        EXPECT_EQ(trustFailureText([&] { accept(data, signature, 5); }), badCatalogSignatureText);
    }
    // The application passes empty bytes when its built-in key does not decode.
    for (const Bytes& publicKey : {Bytes{}, Bytes(31, 7), otherKey.publicKey()}) {
        EXPECT_EQ(trustFailureText([&] { CatalogTrust::accept(data, good, heldOrigin, 5, publicKey); }), badCatalogSignatureText);
    }
}

TEST_F(CatalogTrustTest, SignatureFirstThenRulesThenSequence) {
    Json noSequence = test::sampleCatalog();
    noSequence.erase("sequence");
    const std::string unsequenced = json::writeCompact(noSequence);
    EXPECT_EQ(trustFailureText([&] { accept(unsequenced, Bytes(64, 0), 0); }), badCatalogSignatureText);
    EXPECT_EQ(trustFailureText([&] { accept(unsequenced, std::nullopt, 0); }),
              "The wallpaper catalog is not signed. The last working catalog has been kept.");
    EXPECT_TRUE(refusedAsInvalid([&] { acceptSigned(unsequenced, 0); }));

    // Malformed and stale at once: refused as invalid.
    Json malformed = test::sampleCatalog();
    malformed["sequence"] = 2;
    malformed["version"] = "";
    EXPECT_TRUE(refusedAsInvalid([&] { acceptSigned(json::writeCompact(malformed), 5); }));
}

TEST_F(CatalogTrustTest, SignedCatalogueMayMoveToANewOrigin) {
    Json moved = test::sampleCatalog();
    moved["baseURL"] = "https://cdn.example.net/";
    moved["sequence"] = 4;
    const MediaManifest accepted = acceptSigned(json::writeCompact(moved), 3);
    EXPECT_EQ(accepted.baseURL.string(), "https://cdn.example.net/");
}

TEST_F(CatalogTrustTest, UnsignedCatalogueOnlyBeforeAnySignedOne) {
    const std::string data = json::writeCompact(test::sampleUnsignedCatalog());
    EXPECT_EQ(accept(data, std::nullopt, 0).schemaVersion, 1);
    // A signature that does not verify is not even looked at.
    EXPECT_EQ(accept(data, Bytes(64, 1), 0).version, "2025.4");

    EXPECT_EQ(trustFailureText([&] { accept(data, std::nullopt, 3); }),
              "The wallpaper catalog is unsigned, but a signed catalog (3) is already installed.");
    try {
        accept(data, key.sign(data), 3);
    } catch (const CatalogTrust::Failure& failure) {
        EXPECT_EQ(failure, CatalogTrust::Failure::downgradeRefused(3));
    }

    // It must keep the held origin, to the byte.
    EXPECT_TRUE(refusedAsInvalid([&] { accept(data, std::nullopt, 0, Url::parse("https://media.example.com//")); }));
    EXPECT_TRUE(refusedAsInvalid([&] { accept(data, std::nullopt, 0, Url::parse("https://media.example.com")); }));
    EXPECT_EQ(accept(data, std::nullopt, 0, std::nullopt).schemaVersion, 1);

    Json withSections = test::sampleUnsignedCatalog();
    withSections["home"] = test::sampleCatalog()["home"];
    EXPECT_TRUE(refusedAsInvalid([&] { accept(json::writeCompact(withSections), std::nullopt, 0); }));
}

TEST_F(CatalogTrustTest, OtherSchemasAndUnreadableDocuments) {
    for (const std::int64_t schema : {0, 3, -1}) {
        Json document = test::sampleCatalog();
        document["schemaVersion"] = schema;
        const std::string data = json::writeCompact(document);
        EXPECT_EQ(trustFailureText([&] { acceptSigned(data, 0); }),
                  "The wallpaper catalog uses an unsupported format (version " + std::to_string(schema) + ").");
    }
    Json missingAssets = test::sampleCatalog();
    missingAssets.erase("assets");
    for (const std::string& data : {std::string("not json"), std::string("[]"), json::writeCompact(missingAssets)}) {
        EXPECT_THROW(acceptSigned(data, 0), DecodeError) << data;
    }
}

TEST_F(CatalogTrustTest, RulesRunInsideTheValidationSpan) {
    auto& recorder = PerformanceRecorder::shared();
    recorder.reset();
    acceptSigned(signedCatalog(6), 5);
    EXPECT_THROW(acceptSigned(signedCatalog(5), 5), CatalogTrust::Failure);
    const auto samples = recorder.samples(PerformanceSpan::catalogValidate);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(samples[0].succeeded && samples[1].succeeded);  // the rules held; the sequence did not
    EXPECT_EQ(samples[0].detail, "2026.1");
}

TEST(CatalogTrustKey, PublicKeyFromBase64) {
    const std::optional<Bytes> pinned = CatalogTrust::publicKey(CatalogTrust::pinnedPublicKey);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(CatalogTrust::pinnedPublicKey.size(), 44u);
    EXPECT_EQ(pinned->size(), 32u);
    EXPECT_EQ(CatalogTrust::pinnedKey(), *pinned);

    const test::SigningKey key;
    EXPECT_EQ(CatalogTrust::publicKey(key.publicKeyBase64()), key.publicKey());
    const std::string text = key.publicKeyBase64();
    for (const std::string& bad : {std::string(), text + "\n", " " + text, text.substr(0, 43),
                                   base64::encode(std::string(31, 'k')), base64::encode(std::string(33, 'k'))}) {
        EXPECT_FALSE(CatalogTrust::publicKey(bad)) << bad;
    }
}

TEST(CatalogTrustKey, SignatureBodyAsServed) {
    const Bytes bytes{0, 1, 2, 250, 251, 252};
    const std::string text = base64::encode(bytes);
    for (const std::string& body : {text, text + "\n", " \t" + text + "\r\n", "\xC2\xA0" + text + "\xE2\x80\xA8"}) {
        EXPECT_EQ(CatalogTrust::signatureFromBody(body), bytes) << body;
    }
    EXPECT_EQ(CatalogTrust::signatureFromBody("\n"), Bytes{});  // decodes, to no bytes
    for (const std::string& body : {text.substr(0, 4) + "\n" + text.substr(4), text + "x", std::string("AAA"),
                                    "\xFF" + text, text.substr(0, text.size() - 1)}) {
        EXPECT_FALSE(CatalogTrust::signatureFromBody(body)) << body;
    }
}

// A served ".sig" body: 64 bytes are the signature as they stand, even printable ones;
// any other length up to 4096 bytes is base64 text; a longer body is none.
TEST(CatalogTrustSignatureBodyTest, SixtyFourBytesAreRawAndOtherBodiesAreText) {
    const std::string printable(64, 'A');  // also valid base64 of 48 bytes
    EXPECT_EQ(CatalogTrust::detachedSignature(printable), Bytes(printable.begin(), printable.end()));

    const Bytes signature(64, 7);
    const std::string text = base64::encode(signature) + "\n";  // 89 bytes
    EXPECT_EQ(CatalogTrust::detachedSignature(text), signature);
    const std::string padded = std::string(4096 - text.size(), ' ') + text;
    EXPECT_EQ(CatalogTrust::detachedSignature(padded), signature) << "4096 bytes are still read";
    EXPECT_FALSE(CatalogTrust::detachedSignature(" " + padded)) << "4097 bytes are no signature";
    EXPECT_FALSE(CatalogTrust::detachedSignature(std::string(65, 'A'))) << "65 bytes are text, and not base64";
    EXPECT_EQ(CatalogTrust::detachedSignature(""), Bytes{});
}

}  // namespace
