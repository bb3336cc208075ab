#pragma once
// Whether the system path may be used: the layout of the system wallpaper store that
// this build knows how to rewrite, and the availability decision with the catalogue's
// advisory, with the texts shown to the user. Pure values; nothing here fails.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/PropertyList/PropertyList.hpp"
#include "WallpaperCore/Catalog/NativeDesktopAdvisory.hpp"

namespace vividra {

namespace WallpaperStoreSchema {

// The top-level keys of the store this build knows.
const std::set<std::string, std::less<>>& knownKeys();
// The record "Type" texts this build knows.
const std::set<std::string, std::less<>>& knownRecordTypes();
// The text that stands for "none" in the store.
inline constexpr std::string_view nullPlaceholder = "$null";

class Verdict {
public:
    static Verdict supported() { return Verdict(std::nullopt); }
    static Verdict unknownLayout(std::string reason) { return Verdict(std::move(reason)); }

    bool isSupported() const { return !reason_; }
    // The reason of an unknown layout; absent when supported.
    const std::optional<std::string>& detail() const { return reason_; }

    bool operator==(const Verdict&) const = default;

private:
    explicit Verdict(std::optional<std::string> reason) : reason_(std::move(reason)) {}
    std::optional<std::string> reason_;
};

// Checks the store's layout; the first problem found, in a fixed order, is the reason.
// Keys of `permittedExtraKeys` are allowed at the top level and their values never looked at.
Verdict inspect(const platform::plist::Dictionary& store, const std::set<std::string>& permittedExtraKeys);

}  // namespace WallpaperStoreSchema

namespace NativeDesktopAvailability {

class State {
public:
    enum class Kind { blockedByAdvisory, unknownStoreLayout, available };

    static State blockedByAdvisory(std::string message) { return State(Kind::blockedByAdvisory, std::move(message)); }
    static State unknownStoreLayout(std::string reason) { return State(Kind::unknownStoreLayout, std::move(reason)); }
    static State available() { return State(Kind::available, {}); }

    Kind kind() const { return kind_; }
    // The advisory's message, or the store's reason.
    const std::string& text() const { return text_; }

    bool isAvailable() const { return kind_ == Kind::available; }
    // For logs and reports: "blocked by the published advisory", the store's reason, or nothing.
    std::optional<std::string> detail() const;
    // For the user: what happened and that the own renderer takes over; nothing when available.
    std::optional<std::string> guidance() const;

    bool operator==(const State&) const = default;

private:
    State(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// The version of the wallpaper platform this runs on, "major.minor.patch". On Linux the
// stand-in platform's version is a setting of the application (see systemInfo).
std::string currentSystemVersion();

// Without the store: blocked when a well-formed advisory blocks the version; an
// ill-formed advisory counts as none.
State state(std::string_view systemVersion, const std::optional<NativeDesktopAdvisory>& advisory);
// With the store: a blocked state first; else the store's layout decides, allowing the
// extra keys of a well-formed advisory.
State state(std::string_view systemVersion, const std::optional<NativeDesktopAdvisory>& advisory,
            const platform::plist::Dictionary& store);

}  // namespace NativeDesktopAvailability

}  // namespace vividra
