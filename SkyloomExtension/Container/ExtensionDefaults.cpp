/*
 * Picks the test-installed store over the platform's file-backed one, and converts dates between
 * seconds since 1970 in the API and a one-key object counted from 2001 in storage.
 */
#include "SkyloomExtension/Container/ExtensionDefaults.hpp"

#include <atomic>
#include <cmath>

#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

namespace vividra::extension::defaults {

namespace {
std::atomic<platform::UserDefaults*> installed{nullptr};
}

platform::UserDefaults& standard() {
    // Checked on every call, so setStandard takes effect at once, even after the platform store
    // was made.
    if (platform::UserDefaults* store = installed.load()) return *store;
    static auto* store = new platform::JsonFileUserDefaults(platform::JsonFileUserDefaults::fileFor(domain));
    return *store;
}

void setStandard(platform::UserDefaults* store) { installed.store(store); }

StoredDate date(const platform::UserDefaults& store, std::string_view key) {
    const auto value = store.object(key);
    if (!value) return {};
    // Only an object whose single key is "date" counts; {"date": 5, "x": 1}, {"date": "x"} or a
    // bare number read as notADate.
    if (value->is_object() && value->size() == 1 && value->contains("date")) {
        const auto& seconds = (*value)["date"];
        if (seconds.is_number() && std::isfinite(seconds.get<double>())) {
            return {.kind = StoredDate::Kind::date, .secondsSince1970 = seconds.get<double>() + referenceDateOffset};
        }
    }
    return {.kind = StoredDate::Kind::notADate};
}

void setDate(platform::UserDefaults& store, std::string_view key, double secondsSince1970) {
    const double since2001 = secondsSince1970 - referenceDateOffset;
    if (!std::isfinite(since2001)) return;
    store.set(key, nlohmann::json{{"date", since2001}});
}

}  // namespace vividra::extension::defaults
