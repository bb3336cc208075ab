// Dates in the extension's user defaults: written in their own form, read back exactly,
// and a value that is there but no date kept apart from a missing one.
#include <limits>

#include <gtest/gtest.h>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "SkyloomExtension/Container/ExtensionDefaults.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
using extension::defaults::StoredDate;

TEST(ExtensionDefaultsTest, DatesReadBackAndOtherValuesAreNoDate) {
    platform::MemoryUserDefaults store;
    // A missing key reads as a value-initialised StoredDate, which is kept apart from the notADate
    // kind below.
    EXPECT_EQ(extension::defaults::date(store, "shuffleLastAdvance"), StoredDate{});

    extension::defaults::setDate(store, "shuffleLastAdvance", 1'772'358'067.25);
    EXPECT_EQ(extension::defaults::date(store, "shuffleLastAdvance"),
              (StoredDate{.kind = StoredDate::Kind::date, .secondsSince1970 = 1'772'358'067.25}));
    // The stored form is an object whose "date" is the value minus 978,307,200 seconds:
    // 1,772,358,067.25 is stored as 794,050,867.25.
    EXPECT_EQ(*store.object("shuffleLastAdvance"), (nlohmann::json{{"date", 1'772'358'067.25 - 978'307'200.0}}));

    // An infinite value is not written at all, so the key stays absent.
    extension::defaults::setDate(store, "other", std::numeric_limits<double>::infinity());
    EXPECT_FALSE(store.object("other"));

    // A bare string, a bare number, an empty object, a non-numeric "date" and an object with an
    // extra member are each present but read as notADate.
    for (const nlohmann::json& value : {nlohmann::json("2026-03-01"), nlohmann::json(12.5), nlohmann::json::object(),
                                        nlohmann::json{{"date", "soon"}}, nlohmann::json{{"date", 1}, {"extra", 2}}}) {
        store.set("shuffleLastAdvance", value);
        EXPECT_EQ(extension::defaults::date(store, "shuffleLastAdvance").kind, StoredDate::Kind::notADate) << value;
    }
}

TEST(ExtensionDefaultsTest, TheProcessStoreIsTheExtensionsDomainInTheConfigFolder) {
    const test::TempDir temp;
    test::ScopedEnvironment config("XDG_CONFIG_HOME");
    config.set(temp.path().string());
    // standard() writes to a file named after the extension's domain in the folder that
    // XDG_CONFIG_HOME points to.
    extension::defaults::standard().set("selectedVideoID", "11111111-1111-4111-8111-111111111111");
    EXPECT_TRUE(std::filesystem::exists(temp / "vov.azizid.Adarevo.extension.json"));

    platform::MemoryUserDefaults fake;
    // setStandard swaps in another store, and the test passes nullptr before the fake goes out of
    // scope.
    extension::defaults::setStandard(&fake);
    EXPECT_EQ(&extension::defaults::standard(), &fake);
    extension::defaults::setStandard(nullptr);
}
