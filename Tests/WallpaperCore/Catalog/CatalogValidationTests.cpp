#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Support/CatalogSamples.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;

namespace {

// True when the document passes the rules; a refusal must be `invalidManifest`.
bool passes(const Json& document, const std::optional<std::string>& trustedOrigin = std::nullopt) {
    const MediaManifest manifest = MediaManifest::fromJson(document);
    const std::optional<Url> origin = trustedOrigin ? Url::parse(*trustedOrigin) : std::nullopt;
    try {
        manifest.validate(origin);
        return true;
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Case::invalidManifest);
        return false;
    }
}

Json section(const std::string& id) {
    return Json{{"id", id}, {"title", "Section " + id}, {"wallpaperIDs", Json::array({"101"})}};
}

Json sections(int count) {
    Json list = Json::array();
    for (int index = 0; index < count; ++index) list.push_back(section("s" + std::to_string(index)));
    return list;
}

// Renames the asset entry "102" (the wallpapers list is dropped, since its ids would no longer match).
void renameSecondEntry(Json& document, const std::string& key) {
    document.erase("wallpapers");
    document["assets"][key] = document["assets"]["102"];
    document["assets"].erase("102");
}

struct Case {
    const char* name;
    std::function<void(Json&)> change;
};

TEST(CatalogValidation, SampleDocumentsPass) {
    EXPECT_TRUE(passes(test::sampleCatalog()));
    EXPECT_TRUE(passes(test::sampleUnsignedCatalog()));
    EXPECT_TRUE(passes(test::sampleCatalog(), "https://media.example.com/"));
}

TEST(CatalogValidation, RefusesEveryBrokenRule) {
    const Case cases[] = {
        // Shape of every document.
        {"schema version 3", [](Json& d) { d["schemaVersion"] = 3; }},
        {"schema version 0", [](Json& d) { d["schemaVersion"] = 0; }},
        {"empty version", [](Json& d) { d["version"] = ""; }},
        {"empty asset map", [](Json& d) { d["assets"] = Json::object(); d.erase("wallpapers"); d.erase("home"); }},
        // The base URL.
        {"http", [](Json& d) { d["baseURL"] = "http://media.example.com/"; }},
        {"scheme in upper case", [](Json& d) { d["baseURL"] = "HTTPS://media.example.com/"; }},
        {"other scheme", [](Json& d) { d["baseURL"] = "ftp://media.example.com/"; }},
        {"no host", [](Json& d) { d["baseURL"] = "https:///"; }},
        {"no authority", [](Json& d) { d["baseURL"] = "https:media.example.com"; }},
        {"user name", [](Json& d) { d["baseURL"] = "https://user@media.example.com/"; }},
        {"user and password", [](Json& d) { d["baseURL"] = "https://user:secret@media.example.com/"; }},
        {"query", [](Json& d) { d["baseURL"] = "https://media.example.com/?edition=1"; }},
        {"empty query", [](Json& d) { d["baseURL"] = "https://media.example.com/?"; }},
        {"fragment", [](Json& d) { d["baseURL"] = "https://media.example.com/#top"; }},
        {"path", [](Json& d) { d["baseURL"] = "https://media.example.com/cdn/"; }},
        {"double slash path", [](Json& d) { d["baseURL"] = "https://media.example.com//"; }},
        // Unsigned documents carry no signed-only parts.
        {"v1 with sections", [](Json& d) { d["schemaVersion"] = 1; d.erase("nativeDesktop"); }},
        {"v1 with advisory", [](Json& d) { d["schemaVersion"] = 1; d.erase("home"); }},
        // Signed documents.
        {"v2 without sequence", [](Json& d) { d.erase("sequence"); }},
        {"v2 with sequence 0", [](Json& d) { d["sequence"] = 0; }},
        {"v2 with negative sequence", [](Json& d) { d["sequence"] = -4; }},
        {"retired id in the asset map", [](Json& d) { d["retired"] = Json::array({"99", "102"}); }},
        {"retired id twice", [](Json& d) { d["retired"] = Json::array({"99", "98", "99"}); }},
        {"21 sections", [](Json& d) { d["home"] = sections(21); }},
        {"two sections with one id", [](Json& d) { d["home"] = Json::array({section("a"), section("a")}); }},
        {"section with empty title", [](Json& d) { d["home"][0]["title"] = ""; }},
        {"section id with a colon", [](Json& d) { d["home"][0]["id"] = "summer:2026"; }},
        {"section without wallpapers", [](Json& d) { d["home"][0]["wallpaperIDs"] = Json::array(); }},
        {"advisory not well formed", [](Json& d) { d["nativeDesktop"]["blockedVersions"] = Json::array({"26.a"}); }},
        // The wallpaper records.
        {"one record too few", [](Json& d) { d["wallpapers"].erase(1); }},
        {"one record too many",
         [](Json& d) { d["wallpapers"].push_back(d["wallpapers"][1]); d["wallpapers"][2]["key"] = 103; }},
        {"two records with one id", [](Json& d) { d["wallpapers"][1]["key"] = 101; }},
        {"record without an entry", [](Json& d) { d["wallpapers"][1]["key"] = 103; }},
        {"record for an id written differently", [](Json& d) {
             d["assets"]["0102"] = d["assets"]["102"];
             d["assets"].erase("102");
         }},
        {"imported record", [](Json& d) { d["wallpapers"][0]["localFilename"] = "mine.mp4"; }},
        {"empty title", [](Json& d) { d["wallpapers"][0]["title"] = ""; }},
        {"title of 5,001 characters", [](Json& d) { d["wallpapers"][0]["title"] = std::string(5001, 'x'); }},
        {"width 0", [](Json& d) { d["wallpapers"][0]["resolutionWidth"] = 0; }},
        {"height 0", [](Json& d) { d["wallpapers"][1].erase("resolutionHeight"); }},
        {"file size one byte off", [](Json& d) { d["wallpapers"][1]["fileSize"] = 73'400'321; }},
        // The asset map's keys.
        {"empty key", [](Json& d) { renameSecondEntry(d, ""); }},
        {"key 0", [](Json& d) { renameSecondEntry(d, "0"); }},
        {"negative key", [](Json& d) { renameSecondEntry(d, "-102"); }},
        {"key with letters", [](Json& d) { renameSecondEntry(d, "102a"); }},
        {"key with a space", [](Json& d) { renameSecondEntry(d, " 102"); }},
        {"key of two signs", [](Json& d) { renameSecondEntry(d, "+-102"); }},
        {"key beyond 64 bits", [](Json& d) { renameSecondEntry(d, "9223372036854775808"); }},
        // The entries themselves.
        {"invalid preview", [](Json& d) { d["assets"]["101"]["preview"]["bytes"] = 0; }},
        {"invalid original", [](Json& d) { d["assets"]["102"]["original"]["sha256"] = test::sampleDigest(9); }},
        {"poster with a video extension", [](Json& d) { d["assets"]["102"]["poster"] = test::sampleAsset(5, "mp4", 102'400); }},
        {"original with an image extension",
         [](Json& d) { d["assets"]["102"]["original"] = test::sampleAsset(4, "heic", 73'400'320); }},
        {"preview with an image extension",
         [](Json& d) { d["assets"]["101"]["preview"] = test::sampleAsset(3, "webp", 3'145'728); }},
    };
    for (const auto& [name, change] : cases) {
        Json document = test::sampleCatalog();
        change(document);
        EXPECT_FALSE(passes(document)) << name;
    }
}

TEST(CatalogValidation, LimitsThatHold) {
    const Case cases[] = {
        {"20 sections", [](Json& d) { d["home"] = sections(20); }},
        {"no sections", [](Json& d) { d.erase("home"); }},
        {"no retired ids", [](Json& d) { d.erase("retired"); }},
        {"no records", [](Json& d) { d.erase("wallpapers"); }},
        {"title of 5,000 characters", [](Json& d) { d["wallpapers"][0]["title"] = std::string(5000, 'x'); }},
        {"title of 5,000 two-byte characters",
         [](Json& d) {
             std::string title;
             for (int i = 0; i < 5000; ++i) title += "\xC3\xA9";
             d["wallpapers"][0]["title"] = title;
         }},
        {"base URL without a path", [](Json& d) { d["baseURL"] = "https://media.example.com"; }},
        {"base URL with a port", [](Json& d) { d["baseURL"] = "https://media.example.com:8443/"; }},
        {"base URL with an IP literal", [](Json& d) { d["baseURL"] = "https://[2001:db8::1]/"; }},
        {"key with leading zeros", [](Json& d) { renameSecondEntry(d, "000102"); }},
        {"key with a plus sign", [](Json& d) { renameSecondEntry(d, "+102"); }},
        {"largest key", [](Json& d) { renameSecondEntry(d, "9223372036854775807"); }},
        {"v1 ignores sequence and retired ids",
         [](Json& d) {
             d["schemaVersion"] = 1;
             d.erase("home");
             d.erase("nativeDesktop");
             d["sequence"] = -1;
             d["retired"] = Json::array({"101", "101"});
         }},
    };
    for (const auto& [name, change] : cases) {
        Json document = test::sampleCatalog();
        change(document);
        EXPECT_TRUE(passes(document)) << name;
    }
}

TEST(CatalogValidation, TrustedOriginMustBeTheSameText) {
    EXPECT_TRUE(passes(test::sampleUnsignedCatalog(), "https://media.example.com/"));
    EXPECT_FALSE(passes(test::sampleUnsignedCatalog(), "https://media.example.com"));
    EXPECT_FALSE(passes(test::sampleUnsignedCatalog(), "https://media.example.com//"));
    EXPECT_FALSE(passes(test::sampleUnsignedCatalog(), "https://cdn.example.com/"));
}

TEST(CatalogValidation, SizeOfTheAssetMap) {
    MediaManifest manifest = MediaManifest::fromJson(test::sampleUnsignedCatalog());
    manifest.wallpapers.reset();
    const WallpaperAssets files = manifest.assets.at("101");
    manifest.assets.clear();
    for (std::size_t key = 1; key <= MediaManifest::maximumAssets; ++key) {
        manifest.assets.emplace_hint(manifest.assets.end(), std::to_string(key), files);
    }
    EXPECT_NO_THROW(manifest.validate(std::nullopt));
    manifest.assets.emplace("100001", files);
    EXPECT_THROW(manifest.validate(std::nullopt), DeliveryError);
}

TEST(CatalogValidation, EveryRunIsTimed) {
    auto& recorder = PerformanceRecorder::shared();
    recorder.reset();
    EXPECT_TRUE(passes(test::sampleCatalog()));
    Json broken = test::sampleCatalog();
    broken["sequence"] = 0;
    EXPECT_FALSE(passes(broken));

    const auto samples = recorder.samples(PerformanceSpan::catalogValidate);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(samples[0].succeeded);
    EXPECT_FALSE(samples[1].succeeded);
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.detail, "2026.1");
        EXPECT_EQ(sample.bytes, 2);
    }
}

}  // namespace
