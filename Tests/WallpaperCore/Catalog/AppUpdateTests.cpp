#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ErrorText.hpp"
#include "Support/SigningKey.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"

using namespace vividra;
using Bytes = std::vector<std::uint8_t>;
using Version = std::vector<std::int64_t>;

namespace {

Json sampleFeed() {
    return Json{{"schemaVersion", 1},
                {"latest",
                 {{"version", "2.4"},
                  {"build", 43},
                  {"minimumSystemVersion", "14.0"},
                  {"url", "https://downloads.example.com/Vividra-2.4.zip"},
                  {"sha256", std::string(64, 'a')},
                  {"bytes", 48'000'000},
                  {"notes", "Faster start."}}}};
}

class AppUpdateTest : public ::testing::Test {
protected:
    test::SigningKey key;

    AppUpdateFeed acceptSigned(const std::string& data) const {
        return AppUpdate::accept(data, key.sign(data), key.publicKey());
    }
    AppUpdateFeed acceptSigned(const Json& document) const { return acceptSigned(json::writeCompact(document)); }
};

template <class Body>
std::string failureText(Body body) {
    return test::errorText<AppUpdate::Failure>(body);
}

const std::string malformedText = "The update feed does not describe a usable release.";
const std::string badSignatureText = "The update feed's signature did not verify.";

TEST_F(AppUpdateTest, AcceptsASignedFeed) {
    const AppUpdateFeed feed = acceptSigned(sampleFeed());
    EXPECT_EQ(feed.latest.build, 43);
    EXPECT_EQ(feed.latest.url.string(), "https://downloads.example.com/Vividra-2.4.zip");
    EXPECT_EQ(feed.latest.notes, "Faster start.");
    EXPECT_EQ(AppUpdateFeed::fromJson(feed.toJson()), feed);

    Json withoutNotes = sampleFeed();
    withoutNotes["latest"].erase("notes");
    EXPECT_FALSE(acceptSigned(withoutNotes).latest.notes);
    EXPECT_FALSE(AppUpdateFeed::fromJson(withoutNotes).latest.toJson().contains("notes"));
}

TEST_F(AppUpdateTest, SchemaVersionMustBeOne) {
    for (const std::int64_t schema : {2, 0}) {
        Json document = sampleFeed();
        document["schemaVersion"] = schema;
        EXPECT_EQ(failureText([&] { acceptSigned(document); }),
                  "The update feed uses an unsupported format (version " + std::to_string(schema) + ").");
    }
    Json renamed = sampleFeed();
    renamed["schema"] = 1;
    renamed.erase("schemaVersion");
    EXPECT_THROW(acceptSigned(renamed), DecodeError);
}

TEST_F(AppUpdateTest, SignatureIsCheckedBeforeDecoding) {
    const std::string data = json::writeCompact(sampleFeed());
    EXPECT_EQ(failureText([&] { AppUpdate::accept(data, std::nullopt, key.publicKey()); }),
              "The update feed is not signed.");
    const std::string reindented = json::writePretty(sampleFeed());
    EXPECT_EQ(failureText([&] { AppUpdate::accept(reindented, key.sign(data), key.publicKey()); }), badSignatureText);
    EXPECT_EQ(failureText([&] { AppUpdate::accept(data, Bytes{}, key.publicKey()); }), badSignatureText);
    EXPECT_EQ(failureText([&] { AppUpdate::accept(data, key.sign(data), Bytes{}); }), badSignatureText);
    EXPECT_EQ(failureText([&] { AppUpdate::accept(data, key.sign(data), test::SigningKey().publicKey()); }),
              badSignatureText);
    // Bytes that are no JSON at all are never decoded without a valid signature.
    EXPECT_EQ(failureText([&] { AppUpdate::accept("{{{", std::nullopt, key.publicKey()); }),
              "The update feed is not signed.");
    EXPECT_EQ(failureText([&] { AppUpdate::accept("{{{", Bytes(64, 0), key.publicKey()); }), badSignatureText);
    EXPECT_THROW(acceptSigned(std::string("{{{")), DecodeError);
}

TEST_F(AppUpdateTest, DecodingFailuresPassThrough) {
    const std::function<void(Json&)> changes[] = {
        [](Json& d) { d["latest"].erase("build"); },
        [](Json& d) { d["latest"]["sha256"] = nullptr; },
        [](Json& d) { d["latest"]["bytes"] = "48000000"; },
        [](Json& d) { d["latest"]["url"] = "https://exa mple.com/"; },
        [](Json& d) { d["latest"]["url"] = 7; },
        [](Json& d) { d.erase("latest"); },
    };
    for (const auto& change : changes) {
        Json document = sampleFeed();
        change(document);
        EXPECT_THROW(acceptSigned(document), DecodeError) << document.dump();
    }
}

TEST_F(AppUpdateTest, ReleaseMustBeWellFormed) {
    const std::function<void(Json&)> refused[] = {
        [](Json& r) { r["build"] = 0; },
        [](Json& r) { r["bytes"] = 0; },
        [](Json& r) { r["bytes"] = 4'294'967'297; },
        [](Json& r) { r["sha256"] = std::string(63, 'a') + "A"; },
        [](Json& r) { r["sha256"] = std::string(63, 'a'); },
        [](Json& r) { r["url"] = "http://downloads.example.com/Vividra.zip"; },
        [](Json& r) { r["url"] = "HTTPS://downloads.example.com/Vividra.zip"; },
        [](Json& r) { r["url"] = "https://user@downloads.example.com/Vividra.zip"; },
        [](Json& r) { r["url"] = "https://user:secret@downloads.example.com/Vividra.zip"; },
        [](Json& r) { r["url"] = "https:///Vividra.zip"; },
        [](Json& r) { r["url"] = "downloads/Vividra.zip"; },
        [](Json& r) { r["version"] = ""; },
        [](Json& r) { r["version"] = std::string(65, 'v'); },
        [](Json& r) { r["notes"] = std::string(5'001, 'n'); },
        [](Json& r) { r["minimumSystemVersion"] = ""; },
    };
    for (const auto& change : refused) {
        Json document = sampleFeed();
        change(document["latest"]);
        EXPECT_EQ(failureText([&] { acceptSigned(document); }), malformedText) << document.dump();
    }
    const std::function<void(Json&)> limits[] = {
        [](Json& r) { r["bytes"] = 4'294'967'296; },
        [](Json& r) { r["bytes"] = 1; },
        [](Json& r) { r["notes"] = std::string(5'000, 'n'); },
        [](Json& r) {
            std::string notes;
            for (int i = 0; i < 5'000; ++i) notes += "e\xCC\x81";  // one character each
            r["notes"] = notes;
        },
        [](Json& r) { r["version"] = std::string(64, 'v'); },
        [](Json& r) { r["url"] = "https://downloads.example.com:8443/a?b#c"; },
    };
    for (const auto& change : limits) {
        Json document = sampleFeed();
        change(document["latest"]);
        EXPECT_NO_THROW(acceptSigned(document)) << document.dump();
    }
}

TEST(AppUpdateDecision, ComparesBuildsThenTheSystem) {
    const AppUpdateFeed feed = AppUpdateFeed::fromJson(sampleFeed());  // build 43, system 14.0
    EXPECT_EQ(AppUpdate::decide(feed, 43, Version{13, 0, 0}), AppUpdate::Decision::upToDate());
    EXPECT_EQ(AppUpdate::decide(feed, 44, Version{14, 0, 0}), AppUpdate::Decision::upToDate());
    EXPECT_EQ(AppUpdate::decide(feed, 42, Version{14, 0, 0}), AppUpdate::Decision::available(feed.latest));
    EXPECT_EQ(AppUpdate::decide(feed, 42, Version{13, 6, 9}), AppUpdate::Decision::requiresNewerSystem(feed.latest));
}

TEST(AppUpdateDecision, VersionComparison) {
    struct Case {
        const char* minimum;
        Version running;
        bool meets;
    };
    const Case cases[] = {
        {"14.0", {14, 0, 0}, true},
        {"14.2", {14, 1, 5}, false},
        {"15", {14, 7, 1}, false},
        {"13.5.1", {14, 0, 0}, true},
        {"14.0.1", {14, 0}, false},
        {"14.x", {14, 0, 0}, true},
        {"14.x", {13, 9, 9}, false},
        {"14..1", {14, 1}, true},
        {"14..1", {14, 0, 9}, false},
        {".14.", {14}, true},
        {"+14.-1", {14}, true},
        {"14.+-1", {14}, true},
        {"14.99999999999999999999", {14}, true},
        {" 14", {1}, true},
        {"", {0, 0, 0}, true},
        {"", {}, true},
        {"", {0, -1}, false},
        {"14.0.0.1", {14, 0, 0}, false},
    };
    for (const auto& [minimum, running, meets] : cases) {
        EXPECT_EQ(AppUpdate::meets(minimum, running), meets) << "\"" << minimum << "\"";
    }
}

}  // namespace
