#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/CatalogSamples.hpp"
#include "Support/SigningKey.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"

using namespace vividra;

namespace {

std::string signedCatalog(std::int64_t sequence, const std::string& version) {
    Json document = test::sampleCatalog();
    document["sequence"] = sequence;
    document["version"] = version;
    return json::writePretty(document);
}

std::string unsignedCatalog(const std::string& version, const std::string& baseURL = "https://media.example.com/") {
    Json document = test::sampleUnsignedCatalog();
    document["version"] = version;
    document["baseURL"] = baseURL;
    return json::writePretty(document);
}

class CatalogLoadingTest : public ::testing::Test {
protected:
    test::TempDir resources;
    test::TempDir data;
    test::SigningKey key;

    void ship(const std::string& bytes) const { resources.write("media-manifest.json", bytes); }
    // Stores a document the way the application stores an accepted download.
    void cache(const std::string& bytes, const std::optional<std::string>& signedBytes) const {
        data.write("media-manifest.json", bytes);
        if (signedBytes) {
            const std::vector<std::uint8_t> signature = key.sign(*signedBytes);
            data.write("media-manifest.sig", std::string(signature.begin(), signature.end()));
        }
    }
    // The `version` label of the catalogue that `load` picks, or "none".
    std::string loaded(const std::optional<std::vector<std::uint8_t>>& publicKey) const {
        const std::optional<MediaManifest> manifest = MediaManifest::load(resources.path(), data.path(), publicKey);
        return manifest ? manifest->version : "none";
    }
    std::string loaded() const { return loaded(key.publicKey()); }
};

TEST_F(CatalogLoadingTest, NewerSignedCacheBeatsTheShippedCopy) {
    ship(signedCatalog(2, "shipped"));
    EXPECT_EQ(loaded(), "shipped");  // empty data folder

    const std::string cached = signedCatalog(3, "cached");
    cache(cached, cached);
    EXPECT_EQ(loaded(), "cached");

    // One byte changed after signing: the shipped copy.
    std::string flipped = cached;
    flipped[flipped.find("cached")] = 'C';
    data.write("media-manifest.json", flipped);
    EXPECT_EQ(loaded(), "shipped");
}

TEST_F(CatalogLoadingTest, SequencesDecide) {
    ship(signedCatalog(3, "shipped"));
    const std::string equal = signedCatalog(3, "cached");
    cache(equal, equal);
    EXPECT_EQ(loaded(), "cached");

    const std::string older = signedCatalog(2, "cached");
    cache(older, older);
    EXPECT_EQ(loaded(), "shipped");
    // Nothing in the data folder is touched.
    EXPECT_EQ(files::read(data / "media-manifest.json"), older);
    EXPECT_TRUE(std::filesystem::exists(data / "media-manifest.sig"));
}

TEST_F(CatalogLoadingTest, SignedCacheMustVerify) {
    ship(signedCatalog(1, "shipped"));
    const std::string cached = signedCatalog(4, "cached");

    data.write("media-manifest.json", cached);
    EXPECT_EQ(loaded(), "shipped");  // no signature file

    data.write("media-manifest.sig", "");
    EXPECT_EQ(loaded(), "shipped");

    cache(cached, signedCatalog(5, "cached"));  // the signature of other bytes
    EXPECT_EQ(loaded(), "shipped");

    cache(cached, cached);
    EXPECT_EQ(loaded(), "cached");
    EXPECT_EQ(loaded(test::SigningKey().publicKey()), "shipped");
    EXPECT_EQ(loaded(std::vector<std::uint8_t>{}), "shipped");
    // Without a key argument the built-in key applies, and it did not sign this.
    EXPECT_EQ(loaded(std::nullopt), "shipped");
}

TEST_F(CatalogLoadingTest, CachedCopyMustPassTheRules) {
    ship(signedCatalog(1, "shipped"));
    Json broken = test::sampleCatalog();
    broken["sequence"] = 7;
    broken["retired"] = Json::array({"101"});
    const std::string invalid = json::writePretty(broken);
    cache(invalid, invalid);
    EXPECT_EQ(loaded(), "shipped");

    Json future = test::sampleCatalog();
    future["schemaVersion"] = 3;
    const std::string unsupported = json::writePretty(future);
    cache(unsupported, unsupported);
    EXPECT_EQ(loaded(), "shipped");

    cache("{\"schemaVersion\": 2", std::string("{\"schemaVersion\": 2"));
    EXPECT_EQ(loaded(), "shipped");

    std::filesystem::remove(data / "media-manifest.json");
    std::filesystem::create_directory(data / "media-manifest.json");
    EXPECT_EQ(loaded(), "shipped");
}

TEST_F(CatalogLoadingTest, UnsignedCacheKeepsTheShippedOrigin) {
    ship(unsignedCatalog("shipped"));
    cache(unsignedCatalog("cached"), std::nullopt);
    EXPECT_EQ(loaded(), "cached");  // both without a sequence: a tie favours the cache

    data.write("media-manifest.sig", "stray");
    EXPECT_EQ(loaded(), "cached");

    cache(unsignedCatalog("cached", "https://cdn.example.net/"), std::nullopt);
    EXPECT_EQ(loaded(), "shipped");
    cache(unsignedCatalog("cached", "https://media.example.com"), std::nullopt);
    EXPECT_EQ(loaded(), "shipped");

    ship(signedCatalog(1, "shipped"));
    cache(unsignedCatalog("cached"), std::nullopt);
    EXPECT_EQ(loaded(), "shipped");
}

// An unsigned copy is trusted only while the catalogue held has no sequence: whatever
// sequence it claims, it never replaces a shipped copy that has one.
TEST_F(CatalogLoadingTest, AnUnsignedCacheNeverBeatsAShippedCopyWithASequence) {
    Json claimed = test::sampleUnsignedCatalog();
    claimed["version"] = "cached";
    claimed["sequence"] = 100;
    const std::string unsignedWithSequence = json::writePretty(claimed);

    ship(signedCatalog(4, "shipped"));
    cache(unsignedWithSequence, std::nullopt);
    EXPECT_EQ(loaded(), "shipped");

    Json shippedUnsigned = test::sampleUnsignedCatalog();
    shippedUnsigned["version"] = "shipped";
    shippedUnsigned["sequence"] = 4;
    ship(json::writePretty(shippedUnsigned));
    EXPECT_EQ(loaded(), "shipped");

    // While the shipped copy has none, the unsigned cache still competes as before.
    shippedUnsigned.erase("sequence");
    ship(json::writePretty(shippedUnsigned));
    EXPECT_EQ(loaded(), "cached");
}

TEST_F(CatalogLoadingTest, UnusableShippedCopyMeansNoCatalogue) {
    const std::string cached = signedCatalog(9, "cached");
    cache(cached, cached);
    EXPECT_EQ(loaded(), "none");  // nothing shipped

    ship("not json");
    EXPECT_EQ(loaded(), "none");

    Json broken = test::sampleCatalog();
    broken["baseURL"] = "http://media.example.com/";
    ship(json::writePretty(broken));
    EXPECT_EQ(loaded(), "none");

    // The shipped copy carries no signature and needs none.
    ship(signedCatalog(1, "shipped"));
    EXPECT_EQ(loaded(), "cached");
}

}  // namespace

// Why no catalogue loads, for the launch's log line: a shipped origin the rules refuse is
// named; a usable shipped catalogue gives nothing to report.
TEST_F(CatalogLoadingTest, TheReasonForNoCatalogueNamesARefusedOrigin) {
    EXPECT_EQ(MediaManifest::shippedRefusal(resources.path()), "the shipped catalogue cannot be read");
    ship("{not json");
    EXPECT_EQ(MediaManifest::shippedRefusal(resources.path()), "the shipped catalogue cannot be decoded");
    for (const char* origin : {"http://media.example.com/", "https://media.example.com/catalog/"}) {
        SCOPED_TRACE(origin);
        ship(unsignedCatalog("1", origin));
        EXPECT_FALSE(MediaManifest::load(resources.path(), data.path()));
        const auto refusal = MediaManifest::shippedRefusal(resources.path());
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(std::string("origin ") + origin + " is refused"), std::string::npos) << *refusal;
    }
    ship(unsignedCatalog("1"));
    EXPECT_TRUE(MediaManifest::load(resources.path(), data.path()));
    EXPECT_EQ(MediaManifest::shippedRefusal(resources.path()), std::nullopt);
}
