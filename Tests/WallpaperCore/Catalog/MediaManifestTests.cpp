/*
 * Exercises the catalog's decoding and validation rules. It checks MediaAsset's digest form, its
 * rules for one entry's path, size and extension, its filename and extension helpers, and equality
 * with hashing. It then checks MediaManifest: reading every field, writing back what it read,
 * treating null as absent, the malformed documents it refuses with DecodeError, and how it joins
 * the base URL with an asset path. The helpers build assets around one shared digest and manifests
 * from the sample catalog, so each case changes one field of an otherwise good input.
 */
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "Support/CatalogSamples.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"

using namespace vividra;

namespace {

// The one digest the valid entries use. Valid paths embed it, so path and sha256 agree unless a
// case changes one of them on purpose.
const std::string digest = test::sampleDigest(7);

// With a path of the form "assets/<digest>.<ext>", the defaults give a well-formed entry: 100
// bytes and the shared digest. A caller overrides one argument to break one rule.
MediaAsset assetAt(std::string path, std::int64_t bytes = 100, std::string sha256 = digest) {
    return MediaAsset{.path = std::move(path), .bytes = bytes, .sha256 = std::move(sha256)};
}

// Turns validate()'s throw into a bool. On failure it also checks that the rejection is the
// invalidManifest case with the user-facing text, so every broken case below checks kind and
// message as well.
bool isValid(const MediaAsset& asset) {
    try {
        asset.validate();
        return true;
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Case::invalidManifest);
        EXPECT_STREQ(error.what(), "The wallpaper catalog is invalid. The last working catalog has been kept.");
        return false;
    }
}

// Only baseURL changes; the rest of the sample catalog stays valid, so url() is the only thing a
// case can get wrong.
MediaManifest withBase(const std::string& baseURL) {
    Json document = test::sampleCatalog();
    document["baseURL"] = baseURL;
    return MediaManifest::fromJson(document);
}

TEST(MediaAsset, DigestForm) {
    EXPECT_TRUE(MediaAsset::isLowercaseHexDigest(digest));
    EXPECT_TRUE(MediaAsset::isLowercaseHexDigest(std::string(64, 'f')));
    std::string upper = digest;
    // A single capital letter in the middle of an otherwise valid digest is enough to fail.
    upper[10] = 'A';
    // The cases cover 63 and 65 digits, a space or 'g' in the last place, and the empty string, so
    // both the exact length of 64 and the character set are enforced.
    for (const std::string& bad : {upper, digest.substr(1), digest + "0", std::string(63, 'a') + " ",
                                   std::string(63, 'a') + "g", std::string()}) {
        EXPECT_FALSE(MediaAsset::isLowercaseHexDigest(bad)) << bad;
    }
    // 64 bytes, but 62 characters: multi-byte letters are not hex digits either.
    EXPECT_FALSE(MediaAsset::isLowercaseHexDigest(std::string(60, 'a') + "\xC3\xA9\xC3\xA9"));
}

TEST(MediaAsset, ValidationOfOneEntry) {
    // These five extensions are accepted; ".gif" and ".MP4" appear among the broken cases below.
    for (const char* extension : {"mp4", "mov", "webp", "jpg", "heic"}) {
        EXPECT_TRUE(isValid(assetAt("assets/" + digest + "." + extension))) << extension;
    }
    EXPECT_TRUE(isValid(assetAt("assets/" + digest + ".mp4", 1)));
    // The size range is 1 through 2^30 (1'073'741'824) inclusive. Zero, negative values and 2^30 +
    // 1 are refused below.
    EXPECT_TRUE(isValid(assetAt("assets/" + digest + ".mp4", 1'073'741'824)));

    std::string upper = digest;
    upper[0] = 'A';
    const std::string other = test::sampleDigest(8);
    // A path must be exactly "assets/" + the entry's own sha256 + "." + an allowed extension, and
    // each case breaks one part of that. The first three change path and sha256 together, so only
    // the digest's form is at fault. "another digest in the path" keeps a valid form but names a
    // different file than its sha256.
    const struct {
        const char* name;
        MediaAsset asset;
    } broken[] = {
        {"upper-case digest", assetAt("assets/" + upper + ".mp4", 100, upper)},
        {"63-digit digest", assetAt("assets/" + digest.substr(1) + ".mp4", 100, digest.substr(1))},
        {"65-digit digest", assetAt("assets/" + digest + "0.mp4", 100, digest + "0")},
        {"zero bytes", assetAt("assets/" + digest + ".mp4", 0)},
        {"negative bytes", assetAt("assets/" + digest + ".mp4", -5)},
        {"2^30 + 1 bytes", assetAt("assets/" + digest + ".mp4", 1'073'741'825)},
        {"upper-case extension", assetAt("assets/" + digest + ".MP4")},
        {"unknown extension", assetAt("assets/" + digest + ".gif")},
        {"suffix after the extension", assetAt("assets/" + digest + ".mp4.exe")},
        {"folder after the name", assetAt("assets/" + digest + ".mp4/x")},
        {"no extension", assetAt("assets/" + digest + ".")},
        {"folder in upper case", assetAt("Assets/" + digest + ".mp4")},
        {"another digest in the path", assetAt("assets/" + other + ".mp4")},
        {"other folder", assetAt("media/" + digest + ".mp4")},
        {"walks up", assetAt("../assets/" + digest + ".mp4")},
        {"nested folder", assetAt("assets/x/" + digest + ".mp4")},
        {"absolute path", assetAt("/assets/" + digest + ".mp4")},
        {"no folder", assetAt(digest + ".mp4")},
    };
    // The case name is streamed with each failure so that a case which wrongly passes can be
    // identified.
    for (const auto& [name, asset] : broken) EXPECT_FALSE(isValid(asset)) << name;
}

TEST(MediaAsset, FileNameAndExtension) {
    // filename() does not validate; it takes the text after the last slash, or the whole path when
    // there is none.
    EXPECT_EQ(assetAt("assets/" + digest + ".mp4").filename(), digest + ".mp4");
    EXPECT_EQ(assetAt("plain.mov").filename(), "plain.mov");
    // A trailing slash leaves nothing after it, so the name is empty.
    EXPECT_EQ(assetAt("assets/").filename(), "");
    EXPECT_EQ(assetAt("a/b/c.jpg").filename(), "c.jpg");
    EXPECT_EQ(assetAt("assets/name").pathExtension(), "");
    // pathExtension() is only what follows the last dot: "name.tar.gz" gives "gz", and a name
    // without a dot gives "".
    EXPECT_EQ(assetAt("assets/name.tar.gz").pathExtension(), "gz");
    EXPECT_EQ(assetAt("assets/" + digest + ".heic").pathExtension(), "heic");
}

TEST(MediaAsset, EqualityAndHashingCoverAllFields) {
    const MediaAsset base = assetAt("assets/" + digest + ".mp4");
    // The two equal values collapse to one element, which needs std::hash<MediaAsset> and
    // operator== to agree.
    std::unordered_set<MediaAsset> set{base, base};
    EXPECT_EQ(set.size(), 1u);
    // Each comparison changes one field (extension, size, digest), so every field must take part
    // in equality.
    EXPECT_NE(base, assetAt("assets/" + digest + ".mov"));
    EXPECT_NE(base, assetAt("assets/" + digest + ".mp4", 101));
    EXPECT_NE(base, assetAt("assets/" + digest + ".mp4", 100, test::sampleDigest(8)));
}

TEST(MediaManifest, ReadsEveryField) {
    // The sample carries every optional section. Asset "102" has no preview and the first home
    // section has no subtitle, so both present and absent optionals are read.
    const MediaManifest manifest = MediaManifest::fromJson(test::sampleCatalog());
    EXPECT_EQ(manifest.schemaVersion, 2);
    EXPECT_EQ(manifest.version, "2026.1");
    EXPECT_EQ(manifest.baseURL.string(), "https://media.example.com/");
    ASSERT_EQ(manifest.assets.size(), 2u);
    const WallpaperAssets& first = manifest.assets.at("101");
    EXPECT_EQ(first.original.bytes, 52'428'800);
    EXPECT_EQ(first.poster.pathExtension(), "jpg");
    ASSERT_TRUE(first.preview.has_value());
    EXPECT_EQ(first.preview->pathExtension(), "mov");
    EXPECT_FALSE(manifest.assets.at("102").preview.has_value());
    ASSERT_TRUE(manifest.wallpapers.has_value());
    EXPECT_EQ(manifest.wallpapers->at(1).title, "Harbour at Night");
    EXPECT_EQ(manifest.wallpapers->at(1).resolutionWidth, 2560);  // keys as written, no case conversion
    // Here the sample's sequence key is used; with that key null it gives 0 (see
    // NullOptionalKeysAreAbsent).
    EXPECT_EQ(manifest.effectiveSequence(), 3);
    EXPECT_EQ(manifest.retired, std::vector<std::string>{"99"});
    ASSERT_TRUE(manifest.home.has_value());
    EXPECT_EQ(manifest.home->front().id, "summer");
    EXPECT_FALSE(manifest.home->front().subtitle.has_value());
    ASSERT_TRUE(manifest.nativeDesktop.has_value());
    EXPECT_EQ(manifest.nativeDesktop->blockedVersions, std::vector<std::string>{"26.0.1"});
    EXPECT_FALSE(manifest.nativeDesktop->permittedStoreKeys.has_value());
}

TEST(MediaManifest, WritesWhatItReadsAndLeavesAbsentFieldsOut) {
    const MediaManifest full = MediaManifest::fromJson(test::sampleCatalog());
    // A round trip must give an equal manifest, and an asset entry must be written exactly as it
    // was read.
    EXPECT_EQ(MediaManifest::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toJson()["assets"]["101"]["original"], test::sampleCatalog()["assets"]["101"]["original"]);

    // The unsigned sample lacks the optional top-level keys. toJson() must leave them out rather
    // than write null, and the result must read back equal.
    const MediaManifest minimal = MediaManifest::fromJson(test::sampleUnsignedCatalog());
    const Json written = minimal.toJson();
    for (const char* key : {"sequence", "retired", "home", "nativeDesktop"}) EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_FALSE(written["assets"]["102"].contains("preview"));
    EXPECT_EQ(MediaManifest::fromJson(written), minimal);
}

TEST(MediaManifest, NullOptionalKeysAreAbsent) {
    Json document = test::sampleCatalog();
    // An explicit null counts as a missing key for every optional section and for a nested
    // preview.
    for (const char* key : {"wallpapers", "sequence", "retired", "home", "nativeDesktop"}) document[key] = nullptr;
    document["assets"]["101"]["preview"] = nullptr;
    const MediaManifest manifest = MediaManifest::fromJson(document);
    EXPECT_FALSE(manifest.home.has_value());
    EXPECT_FALSE(manifest.sequence.has_value());
    EXPECT_EQ(manifest.effectiveSequence(), 0);
    EXPECT_FALSE(manifest.assets.at("101").preview.has_value());
}

TEST(MediaManifest, UnreadableDocuments) {
    const struct {
        const char* name;
        // Each case breaks one thing in a valid sample, and each must throw DecodeError rather
        // than fall back to a default. Types are strict: text where a number belongs, 2.5 for an
        // integer, a value above int64's range, and a number for a string are all refused. So are
        // a base URL with a space and one without a scheme.
        void (*breakIt)(Json&);
    } cases[] = {
        {"no assets", [](Json& d) { d.erase("assets"); }},
        {"assets null", [](Json& d) { d["assets"] = nullptr; }},
        {"assets as a list", [](Json& d) { d["assets"] = Json::array(); }},
        {"no schema version", [](Json& d) { d.erase("schemaVersion"); }},
        {"schema version as text", [](Json& d) { d["schemaVersion"] = "2"; }},
        {"fractional schema version", [](Json& d) { d["schemaVersion"] = 2.5; }},
        {"no version", [](Json& d) { d.erase("version"); }},
        {"no base URL", [](Json& d) { d.erase("baseURL"); }},
        {"base URL not a URL", [](Json& d) { d["baseURL"] = "https://media example.com/"; }},
        {"base URL relative", [](Json& d) { d["baseURL"] = "media.example.com"; }},
        {"base URL a number", [](Json& d) { d["baseURL"] = 5; }},
        {"preview without sha256", [](Json& d) { d["assets"]["101"]["preview"].erase("sha256"); }},
        {"poster missing", [](Json& d) { d["assets"]["102"].erase("poster"); }},
        {"bytes beyond 64 bits", [](Json& d) { d["assets"]["102"]["poster"]["bytes"] = 18446744073709551615u; }},
        {"sequence as text", [](Json& d) { d["sequence"] = "3"; }},
        {"retired id as number", [](Json& d) { d["retired"] = Json::array({99}); }},
        {"section without title", [](Json& d) { d["home"][0].erase("title"); }},
        {"advisory without blocked versions", [](Json& d) { d["nativeDesktop"].erase("blockedVersions"); }},
        {"advisory message a number", [](Json& d) { d["nativeDesktop"]["message"] = 1; }},
        {"wallpaper without title", [](Json& d) { d["wallpapers"][0].erase("title"); }},
    };
    // A fresh copy per case keeps one case's change out of the next.
    for (const auto& [name, breakIt] : cases) {
        Json document = test::sampleCatalog();
        breakIt(document);
        EXPECT_THROW(MediaManifest::fromJson(document), DecodeError) << name;
    }
    // Unknown keys are ignored.
    Json extra = test::sampleCatalog();
    // Unknown keys are tolerated both at the top level and inside an asset entry.
    extra["publisher"] = "someone";
    extra["assets"]["101"]["original"]["codec"] = "hevc";
    EXPECT_NO_THROW(MediaManifest::fromJson(extra));
}

TEST(MediaManifest, DownloadAddress) {
    const MediaAsset asset = assetAt("assets/" + digest + ".mp4");
    const std::string expected = "https://media.example.com/assets/" + digest + ".mp4";
    // The base gives the same address with or without its trailing slash, and an explicit port is
    // kept.
    EXPECT_EQ(withBase("https://media.example.com/").url(asset).string(), expected);
    EXPECT_EQ(withBase("https://media.example.com").url(asset).string(), expected);
    EXPECT_EQ(withBase("https://media.example.com:8443/").url(asset).string(),
              "https://media.example.com:8443/assets/" + digest + ".mp4");
    // The rules refuse such bases; the address is still formed by appending path components.
    EXPECT_EQ(withBase("https://media.example.com/cdn/").url(asset).string(),
              "https://media.example.com/cdn/assets/" + digest + ".mp4");
    // A path that is not a valid entry cannot reach the query or fragment.
    EXPECT_EQ(withBase("https://media.example.com/").url(assetAt("a b?c#d")).string(),
              "https://media.example.com/a%20b%3Fc%23d");
}

}  // namespace
