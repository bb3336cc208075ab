#pragma once
// The memory of local files already checked against the catalogue's SHA-256: a file
// is trusted again without hashing while its size and modification time are those it
// had when it was recorded. A plain value; its owner (the asset downloader) keeps the
// one copy of the process and writes it to "verified-assets.json".
//
// Every operation that takes a location keys it by its standardized path
// (platform::standardizedPath), so two spellings of one file share an entry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"

namespace vividra {

struct VerificationLedger {
    struct Entry {
        std::string sha256;        // the catalogue digest the file was verified against
        std::int64_t bytes = 0;    // the file's size when recorded
        double modified = 0.0;     // the file's modification time when recorded, seconds since 1970
        double recorded = 0.0;     // the time of recording, seconds since 1970

        // Every key required; other keys ignored. Throws DecodeError.
        static Entry fromJson(const Json& object);
        // Throws EncodeError for a non-finite time.
        Json toJson() const;

        bool operator==(const Entry&) const = default;
    };

    // A file's size and content modification time now.
    struct FileState {
        std::int64_t bytes = 0;
        double modified = 0.0;

        bool operator==(const FileState&) const = default;
    };

    // The top level of the file.
    struct Document {
        std::int64_t schema = 0;
        std::map<std::string, Entry> entries;

        static Document fromJson(const Json& object);
        Json toJson() const;
    };

    static constexpr std::string_view fileName = "verified-assets.json";
    // The only format version read and the one written.
    static constexpr std::int64_t schema = 1;
    // The most entries `record` leaves.
    static constexpr std::size_t capacity = 20'000;

    // Standardized path text -> entry.
    std::map<std::string, Entry> entries;

    std::size_t count() const { return entries.size(); }

    // The key of a location: the text of its standardized path.
    static std::string key(const std::filesystem::path& location);

    // Never fails: a missing or unreadable file, invalid JSON, a missing key, a value of
    // the wrong type or a schema other than 1 all give an empty ledger. A file with more
    // than `capacity` entries is kept whole.
    static VerificationLedger load(const std::filesystem::path& location);

    // Creates the folder (with its parents), then replaces the file atomically with the
    // compact document; every "/" in a text is written as "\/". Throws the first failure
    // (std::filesystem::filesystem_error, EncodeError); the file then stays as it was.
    void save(const std::filesystem::path& location) const;

    // Size and modification time from one stat(); none when it fails.
    static std::optional<FileState> state(const std::filesystem::path& location);

    // True exactly when an entry exists under the location's key, `state` is present,
    // and the entry's digest equals the asset's (case-sensitive), its size equals both
    // the state's and the asset's, and its modification time equals the state's exactly.
    bool isVerified(const std::filesystem::path& location, const MediaAsset& asset,
                    const std::optional<FileState>& state) const;

    // With a state, stores {asset digest, state size, state time, now} under the key,
    // then drops the entries with the oldest `recorded` times beyond `capacity`. Without
    // a state, or for a path whose text is not UTF-8 (it could never be written), nothing
    // changes.
    void record(const std::filesystem::path& location, const MediaAsset& asset,
                const std::optional<FileState>& state, double now);

    // Removes the entry of the location; a missing entry is no error.
    void forget(const std::filesystem::path& location);

    // Removes every entry whose key `exists` reports as gone; asks once per entry.
    void prune(const std::function<bool(const std::string& key)>& exists);

    bool operator==(const VerificationLedger&) const = default;
};

}  // namespace vividra
