#pragma once
// The signed update feed, which names the latest release of the application, and the
// decision whether the running build is up to date. Pure functions of their arguments.

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/Url.hpp"

namespace vividra {

struct AppUpdateFeed {
    struct Release {
        std::string version;               // shown to the user; 1 to 64 characters
        std::int64_t build = 0;            // what the decision compares; at least 1
        std::string minimumSystemVersion;  // dotted decimal numbers, such as "14.0"
        Url url;                           // https, a host, no user name or password
        std::string sha256;                // 64 lower-case hexadecimal digits
        std::int64_t bytes = 0;            // 1 to 2^32
        std::optional<std::string> notes;  // at most 5,000 characters

        static constexpr std::int64_t maximumBytes = 4'294'967'296;
        static constexpr std::size_t maximumVersionLength = 64;
        static constexpr std::size_t maximumNotesLength = 5'000;

        // The rules above (characters are user-perceived characters).
        bool isWellFormed() const;

        // Every key but "notes" required and not null; "url" any URL reference (its
        // form is a rule of isWellFormed). Throws DecodeError.
        static Release fromJson(const Json& object);
        Json toJson() const;

        bool operator==(const Release&) const = default;
    };

    std::int64_t schemaVersion = 1;
    Release latest;

    static AppUpdateFeed fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const AppUpdateFeed&) const = default;
};

namespace AppUpdate {

// The outcome of `decide`: a release newer than the running build that runs here
// (available), one that needs a newer system, or nothing newer (upToDate, no release).
struct Decision {
    enum class Kind { available, requiresNewerSystem, upToDate };

    Kind kind = Kind::upToDate;
    std::optional<AppUpdateFeed::Release> release;

    static Decision available(AppUpdateFeed::Release release) { return {Kind::available, std::move(release)}; }
    static Decision requiresNewerSystem(AppUpdateFeed::Release release) {
        return {Kind::requiresNewerSystem, std::move(release)};
    }
    static Decision upToDate() { return {Kind::upToDate, std::nullopt}; }

    bool operator==(const Decision&) const = default;
};

// A refused feed. `what()` is the user-facing text.
class Failure : public std::exception {
public:
    enum class Case { unsupportedSchema, missingSignature, badSignature, malformedRelease };

    static Failure unsupportedSchema(std::int64_t schemaVersion);
    static Failure missingSignature();
    static Failure badSignature();
    static Failure malformedRelease();

    Case kind() const noexcept { return kind_; }
    // The schema version read (unsupportedSchema); 0 otherwise.
    std::int64_t schemaVersion() const noexcept { return schemaVersion_; }

    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const Failure& other) const noexcept {
        return kind_ == other.kind_ && schemaVersion_ == other.schemaVersion_;
    }

private:
    Failure(Case kind, std::int64_t schemaVersion);

    Case kind_;
    std::int64_t schemaVersion_;
    std::string message_;
};

// Checks the detached signature over the exact bytes first (missingSignature when
// absent, badSignature for an unusable key or a signature that does not verify: such
// bytes are never decoded), then decodes (DecodeError passes through), then schema
// version 1 (unsupportedSchema) and a well-formed release (malformedRelease).
AppUpdateFeed accept(std::string_view data, const std::optional<std::vector<std::uint8_t>>& signature,
                     const std::vector<std::uint8_t>& publicKey);

// upToDate when `runningBuild` is not below the release's build; else available when
// `systemVersion` (major, minor, patch) meets its minimum system version; else
// requiresNewerSystem.
Decision decide(const AppUpdateFeed& feed, std::int64_t runningBuild, std::span<const std::int64_t> systemVersion);

// Whether `running` reaches the dotted version `minimum`: empty pieces are dropped, a
// piece that is no signed 64-bit decimal counts as 0, missing positions count as 0.
bool meets(std::string_view minimum, std::span<const std::int64_t> running);

}  // namespace AppUpdate

}  // namespace vividra
