#pragma once
// The extension's own user defaults (domain "vov.azizid.Adarevo.extension"), with the
// one kind of value the platform's store has and JSON lacks: dates.

#include <string_view>

#include "Platform/FileSystem/UserDefaults.hpp"

namespace vividra::extension::defaults {

inline constexpr std::string_view domain = "vov.azizid.Adarevo.extension";

// The store of the extension process: the platform's store for `domain`, made on first
// use, unless a test installed another one first.
platform::UserDefaults& standard();
// Replaces the process-wide store (nullptr restores the platform's); for tests.
void setStandard(platform::UserDefaults* store);

// A date is stored as {"date": <seconds since 2001-01-01 00:00:00 UTC>}, as property
// lists count. Reading keeps apart a missing value and one that is there but no date.
struct StoredDate {
    enum class Kind { none, notADate, date };
    Kind kind = Kind::none;
    double secondsSince1970 = 0;  // for `date`

    bool operator==(const StoredDate&) const = default;
};

StoredDate date(const platform::UserDefaults& store, std::string_view key);
// Throws nothing; a value that is not finite is not stored.
void setDate(platform::UserDefaults& store, std::string_view key, double secondsSince1970);

}  // namespace vividra::extension::defaults
