/*
 * Loads, saves and queries the ledger of local files already hashed against the catalogue. load
 * decodes the JSON document and falls back to an empty ledger on any failure or on another schema,
 * while save encodes the entries compactly, escapes every solidus and replaces the file
 * atomically. state reads size and nanosecond modification time from one stat, and isVerified and
 * record compare or store that state under the standardized path key. record keeps the map within
 * capacity by evicting the oldest recordings.
 */
#include "WallpaperCore/Delivery/VerificationLedger.hpp"

#include <algorithm>
#include <vector>

#include <sys/stat.h>

#include "Platform/FileSystem/StandardPath.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// The compact text with every solidus escaped. A "/" can only occur inside a string of
// compact JSON, and "\/" is its escape there, so a plain replacement is exact.
std::string withEscapedSolidus(const std::string& text) {
    std::string escaped;
    // The extra eighth is only a guess for escapes; more solidi just let the string grow.
    escaped.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        // The backslash goes in before the solidus itself, so "a/b" becomes "a\/b".
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

VerificationLedger::Entry VerificationLedger::Entry::fromJson(const Json& object) {
    json::requireObject(object);
    return Entry{.sha256 = json::required<std::string>(object, "sha256"),
                 .bytes = json::required<std::int64_t>(object, "bytes"),
                 .modified = json::required<double>(object, "modified"),
                 .recorded = json::required<double>(object, "recorded")};
}

Json VerificationLedger::Entry::toJson() const {
    return Json{{"sha256", sha256},
                {"bytes", bytes},
                {"modified", json::number(modified)},
                {"recorded", json::number(recorded)}};
}

VerificationLedger::Document VerificationLedger::Document::fromJson(const Json& object) {
    json::requireObject(object);
    return Document{.schema = json::required<std::int64_t>(object, "schema"),
                    .entries = json::required<std::map<std::string, Entry>>(object, "entries")};
}

Json VerificationLedger::Document::toJson() const {
    Json encoded = Json::object();
    for (const auto& [key, entry] : entries) encoded[key] = entry.toJson();
    return Json{{"schema", schema}, {"entries", std::move(encoded)}};
}

std::string VerificationLedger::key(const fs::path& location) {
    return platform::standardizedPath(location).string();
}

VerificationLedger VerificationLedger::load(const fs::path& location) {
    try {
        Document document = Document::fromJson(json::parse(files::read(location)));
        // A document of another schema is discarded whole rather than read in part; the next save
        // writes schema 1.
        if (document.schema != schema) return {};
        return VerificationLedger{.entries = std::move(document.entries)};
    } catch (const std::exception&) {
        return {};
    }
}

void VerificationLedger::save(const fs::path& location) const {
    // Encoding and escaping finish before any folder or file is touched, so an EncodeError leaves
    // the disk as it was.
    const std::string bytes = withEscapedSolidus(json::writeCompact(Document{schema, entries}.toJson()));
    // A bare file name has no parent path, so no folder is created for it.
    if (location.has_parent_path()) fs::create_directories(location.parent_path());
    files::writeAtomically(location, bytes);
}

std::optional<VerificationLedger::FileState> VerificationLedger::state(const fs::path& location) {
    struct stat status {};
    if (::stat(location.c_str(), &status) != 0) return std::nullopt;
    // Nanoseconds fold into fractional seconds, e.g. 1,700,000,000 s and 500,000,000 ns give
    // 1,700,000,000.5; isVerified compares this double exactly, so both sides must come from this
    // same computation.
    return FileState{.bytes = static_cast<std::int64_t>(status.st_size),
                     .modified = static_cast<double>(status.st_mtim.tv_sec) +
                                 static_cast<double>(status.st_mtim.tv_nsec) / 1e9};
}

bool VerificationLedger::isVerified(const fs::path& location, const MediaAsset& asset,
                                    const std::optional<FileState>& state) const {
    // An empty ledger or a missing state answers false before the path is standardized.
    if (entries.empty() || !state) return false;
    const auto found = entries.find(key(location));
    if (found == entries.end()) return false;
    const Entry& entry = found->second;
    // Checking the size against the asset too rejects an entry whose file still matches but whose
    // catalogue asset now has another size.
    return entry.sha256 == asset.sha256 && entry.bytes == state->bytes && entry.bytes == asset.bytes &&
           entry.modified == state->modified;
}

void VerificationLedger::record(const fs::path& location, const MediaAsset& asset,
                                const std::optional<FileState>& state, double now) {
    if (!state) return;
    std::string name = key(location);
    if (!text::isValidUtf8(name)) return;
    entries.insert_or_assign(std::move(name), Entry{.sha256 = asset.sha256,
                                                    .bytes = state->bytes,
                                                    .modified = state->modified,
                                                    .recorded = now});
    // At or below capacity nothing is evicted, which is the usual case after one insertion.
    if (entries.size() <= capacity) return;

    // The excess with the oldest recordings leaves; equal times leave in any order.
    using Position = std::map<std::string, Entry>::iterator;
    std::vector<Position> positions;
    positions.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it) positions.push_back(it);
    // With 20,003 entries the excess is 3: nth_element moves the three earliest recorded times in
    // front of begin() + 3, and those three are erased.
    const auto excess = static_cast<std::ptrdiff_t>(entries.size() - capacity);
    std::nth_element(positions.begin(), positions.begin() + excess, positions.end(),
                     [](Position a, Position b) { return a->second.recorded < b->second.recorded; });
    // Erasing from a std::map invalidates only the erased iterator, so the positions still to be
    // erased stay valid.
    for (auto it = positions.begin(); it != positions.begin() + excess; ++it) entries.erase(*it);
}

void VerificationLedger::forget(const fs::path& location) { entries.erase(key(location)); }

void VerificationLedger::prune(const std::function<bool(const std::string& key)>& exists) {
    std::erase_if(entries, [&](const auto& item) { return !exists(item.first); });
}

}  // namespace vividra
