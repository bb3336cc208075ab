/*
 * Tests the user-defaults stores. The in-memory store is used to check how each stored JSON value
 * reads back as a boolean and as text. The file-backed store keeps one JSON file per domain: a
 * store is reopened to see what reached disk, and broken files are planted to show they read as
 * empty and stay untouched. The last test points XDG_CONFIG_HOME at chosen folders to check where
 * a domain's file lies and which domain names are refused.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/Folders.hpp"
#include "Platform/FileSystem/UserDefaults.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
using namespace vividra::platform;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One table row: a stored value with the boolean and the text the store must read back; a nullopt
// text means the value has no text form.
struct Reading {
    Json stored;
    bool boolean;
    std::optional<std::string> text;
};

TEST(UserDefaults, ValuesReadAsBooleanAndAsText) {
    // A number reads true only when its whole part is not zero: 0.5 gives false and -1.25 gives
    // true. A string reads true for yes or true in any case, or when it starts with a nonzero
    // number after blanks, as " 12abc" does; "-0" and "on" read false. Arrays, objects and null
    // read false and have no text.
    const Reading cases[] = {
        {true, true, "1"},
        {false, false, "0"},
        {0, false, "0"},
        {7, true, "7"},
        {-2, true, "-2"},
        {1.0, true, "1"},
        {0.5, false, "0.5"},
        {-1.25, true, "-1.25"},
        {"YES", true, "YES"},
        {"true", true, "true"},
        {"True", true, "True"},
        {"no", false, "no"},
        {"FALSE", false, "FALSE"},
        {"1", true, "1"},
        {" 12abc", true, " 12abc"},
        {"-0", false, "-0"},
        {"0", false, "0"},
        {"on", false, "on"},
        {"", false, ""},
        {Json::array({true}), false, std::nullopt},
        {Json::object({{"a", 1}}), false, std::nullopt},
        {nullptr, false, std::nullopt},
    };
    // One store serves every row, so each set must replace the previous row's value under the same
    // key.
    MemoryUserDefaults defaults;
    for (const auto& reading : cases) {
        defaults.set("key", reading.stored);
        EXPECT_EQ(defaults.boolean("key"), reading.boolean) << reading.stored.dump();
        EXPECT_EQ(defaults.string("key"), reading.text) << reading.stored.dump();
    }
    // A key never set reads false and has neither text nor an object.
    EXPECT_FALSE(defaults.boolean("absent"));
    EXPECT_EQ(defaults.string("absent"), std::nullopt);
    EXPECT_EQ(defaults.object("absent"), std::nullopt);
}

TEST(JsonFileUserDefaults, KeepsValuesInItsFileAcrossInstances) {
    test::TempDir dir;
    // The config folder does not exist yet, so the first write must create it for the file to be
    // read back below.
    const fs::path file = dir / "config" / "vov.azizid.Adarevo.json";
    {
        JsonFileUserDefaults defaults(file);
        EXPECT_EQ(defaults.object("LibraryPath"), std::nullopt);
        defaults.removeObject("LibraryPath");
        EXPECT_FALSE(fs::exists(file));  // removing nothing writes nothing
        defaults.set("LibraryPath", "/media/Skyloom Library");
        defaults.set("OriginalPreviewQuality", true);
    }
    // The first store is gone by now, so whatever this one reads comes from the file alone.
    JsonFileUserDefaults reopened(file);
    EXPECT_EQ(reopened.string("LibraryPath"), "/media/Skyloom Library");
    EXPECT_TRUE(reopened.boolean("OriginalPreviewQuality"));
    reopened.removeObject("OriginalPreviewQuality");
    // After the removal the file holds exactly the remaining key, so removing a key rewrites the
    // whole file.
    EXPECT_EQ(Json::parse(files::read(file)), Json::parse(R"({"LibraryPath": "/media/Skyloom Library"})"));
}

TEST(JsonFileUserDefaults, AFileThatIsNotAJsonObjectReadsEmptyAndIsNeverOverwritten) {
    test::TempDir dir;
    // A document nested a million deep would overflow the stack once copied.
    const std::string deep = "{\"LibraryPath\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
    // Each content fails to be a JSON object in its own way: a truncated object, an array, an
    // empty file, and nesting far too deep to accept.
    for (const std::string& content : {std::string("{\"LibraryPath\": "), std::string("[1, 2]"), std::string(), deep}) {
        const fs::path file = dir.write("broken.json", content);
        JsonFileUserDefaults defaults(file);
        EXPECT_EQ(defaults.object("LibraryPath"), std::nullopt) << content.substr(0, 40);
        // A set on such a store must leave the bytes as they were, so a file the store could not
        // understand is never replaced by one holding only the new key.
        defaults.set("LibraryPath", "/x");
        EXPECT_EQ(files::read(file), content) << content.substr(0, 40);
    }
}

TEST(JsonFileUserDefaults, OneFilePerDomainInTheXdgConfigFolder) {
    const test::ScopedEnvironment config("XDG_CONFIG_HOME");
    config.set("/tmp/xdg-config");
    // With an absolute XDG_CONFIG_HOME, the file is the domain plus .json directly inside that
    // folder.
    EXPECT_EQ(JsonFileUserDefaults::fileFor("vov.azizid.Adarevo"), fs::path("/tmp/xdg-config/vov.azizid.Adarevo.json"));
    config.set("relative/config");  // not absolute: ignored
    // The relative value gives the same folder as an unset variable would.
    EXPECT_EQ(folders::configHome(), folders::home() / ".config");
    config.unset();
    EXPECT_EQ(JsonFileUserDefaults::fileFor("x"), folders::home() / ".config" / "x.json");

    // The running program's store: this test program has no bundle identifier, so its
    // domain is the executable's name.
    test::TempDir dir;
    config.set(dir.path());
    // The process-wide store must be file-backed; the ASSERT stops the test before a failed cast
    // is dereferenced.
    const auto* standard = dynamic_cast<const JsonFileUserDefaults*>(&standardUserDefaults());
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->file(), dir / (std::filesystem::read_symlink("/proc/self/exe").filename().string() + ".json"));

    // Empty names and names that are, or contain, path steps would put the file at the folder
    // itself or outside it, so fileFor throws for them.
    for (const char* domain : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_THROW(JsonFileUserDefaults::fileFor(domain), std::invalid_argument) << domain;
    }
}

}  // namespace
