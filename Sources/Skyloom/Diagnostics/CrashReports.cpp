/*
 * Reads crash reports of one binary from DiagnosticReports under the home folder into
 * TelemetryCrash records. Each report is a file named "<binary>-….ips" holding a JSON header line
 * followed by a JSON body. recent lists matching entries, orders them newest first by modification
 * time, keeps up to `limit` and parses each with crash, dropping any that fail. count only counts
 * matching names. Parsing tolerates bad input: members of the wrong JSON type count as missing,
 * and an unreadable, non-UTF-8 or unparsable file yields no record.
 */
#include "Skyloom/Diagnostics/CrashReports.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "Platform/FileSystem/Folders.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra::CrashReports {

namespace fs = std::filesystem;

const fs::path& directory() {
    static const fs::path folder = platform::folders::home() / "Library" / "Logs" / "DiagnosticReports";
    return folder;
}

namespace {

bool isReportName(std::string_view name, std::string_view binary) {
    // The binary name must be followed directly by '-'. For binary "app", "app-1.ips" matches,
    // while "app.ips" and "apps-1.ips" do not.
    return name.starts_with(binary) && name.substr(binary.size()).starts_with('-') && name.ends_with(".ips");
}

// The folder's report entries of `binary`; none when the folder cannot be listed.
std::optional<std::vector<fs::directory_entry>> reportEntries(const fs::path& folder, std::string_view binary) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    std::vector<fs::directory_entry> reports;
    // The loop ends at the first error, whether it comes from opening or from advancing. Any error
    // discards the partial list.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        if (isReportName(entry->path().filename().native(), binary)) reports.push_back(*entry);
    }
    if (error) return std::nullopt;
    return reports;
}

// A member of the JSON type the reader expects; any other type counts as missing.
template <typename T>
std::optional<T> member(const Json& object, std::string_view key) {
    try {
        return json::optional<T>(object, key);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

const Json* objectMember(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// An array all of whose elements are objects.
const Json* objectArrayMember(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return nullptr;
    // all_of is true for an empty array, so an empty array is returned rather than null.
    const bool allObjects = std::ranges::all_of(*found, [](const Json& item) { return item.is_object(); });
    return allObjects ? &*found : nullptr;
}

// "<image name> <symbol>" for each frame of the faulting thread that names an image
// and a symbol, in the thread's order.
std::vector<std::string> faultingFrameTexts(const Json& body) {
    const Json* threads = objectArrayMember(body, "threads");
    const auto faulting = member<std::int64_t>(body, "faultingThread");
    // A missing, negative or out-of-range faulting thread index gives no frames. cmp_greater_equal
    // compares the signed index with the unsigned size without conversion surprises.
    if (threads == nullptr || !faulting || *faulting < 0 || std::cmp_greater_equal(*faulting, threads->size())) {
        return {};
    }
    const Json* frames = objectArrayMember((*threads)[static_cast<std::size_t>(*faulting)], "frames");
    if (frames == nullptr) return {};
    const Json* images = objectArrayMember(body, "usedImages");
    const std::size_t imageCount = images == nullptr ? 0 : images->size();

    std::vector<std::string> texts;
    for (const Json& frame : *frames) {
        const auto imageIndex = member<std::int64_t>(frame, "imageIndex");
        // Without usedImages, imageCount is 0 and every frame is skipped here, so `images` is
        // never dereferenced while null.
        if (!imageIndex || *imageIndex < 0 || std::cmp_greater_equal(*imageIndex, imageCount)) continue;
        const auto symbol = member<std::string>(frame, "symbol");
        if (!symbol) continue;
        const Json& image = (*images)[static_cast<std::size_t>(*imageIndex)];
        // An image without a name still yields a text, beginning with a space before the symbol.
        texts.push_back(member<std::string>(image, "name").value_or("") + " " + *symbol);
    }
    return texts;
}

}  // namespace

std::optional<TelemetryCrash> crash(const fs::path& file, std::string_view binary) {
    // Only regular files: reading a pipe or device placed in the folder could block.
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    std::string content;
    try {
        content = files::read(file);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    if (!text::isValidUtf8(content)) return std::nullopt;
    const auto lineEnd = content.find('\n');
    // The header is everything before the first newline; a file with no newline has no body and
    // gives no record.
    if (lineEnd == std::string::npos) return std::nullopt;

    Json header;
    Json body;
    try {
        header = json::parse(std::string_view(content).substr(0, lineEnd));
        body = json::parse(std::string_view(content).substr(lineEnd + 1));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    if (!header.is_object() || !body.is_object()) return std::nullopt;

    TelemetryCrash record;
    // A missing part becomes "?", so a header with only app_version gives "<app_version>-?" and
    // one with neither gives "?-?".
    record.appVersion = member<std::string>(header, "app_version").value_or("?") + "-" +
                        member<std::string>(header, "build_version").value_or("?");
    record.exception = "unknown";
    // The exception type is preferred, then the signal, and "unknown" stays when neither is a
    // string.
    if (const Json* exception = objectMember(body, "exception")) {
        if (auto type = member<std::string>(*exception, "type")) {
            record.exception = std::move(*type);
        } else if (auto signal = member<std::string>(*exception, "signal")) {
            record.exception = std::move(*signal);
        }
    }
    if (const Json* termination = objectMember(body, "termination")) {
        if (const auto indicator = member<std::string>(*termination, "indicator")) {
            record.reason = Telemetry::scrubPaths(*indicator);
        }
    }
    record.frames = Telemetry::ourFrames(faultingFrameTexts(body), binary);
    const auto timestamp = member<std::string>(header, "timestamp");
    // The day is the timestamp's first 10 characters as text::prefixCharacters takes them, or
    // empty when there is no timestamp.
    record.day = timestamp ? std::string(text::prefixCharacters(*timestamp, 10)) : std::string();
    return record;
}

std::vector<TelemetryCrash> recent(std::string_view binary, std::size_t limit, const fs::path& folder) {
    // A limit of 0 returns before the folder is even listed.
    if (limit == 0) return {};
    auto entries = reportEntries(folder, binary);
    if (!entries) return {};

    struct Dated {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Dated> dated;
    dated.reserve(entries->size());
    for (const auto& entry : *entries) {
        std::error_code error;
        const auto modified = fs::last_write_time(entry.path(), error);
        // A file whose modification time cannot be read gets the minimum time and so sorts last.
        dated.push_back({entry.path(), error ? fs::file_time_type::min() : modified});
    }
    // Sorted newest first. The stable sort keeps directory order among equal times.
    std::ranges::stable_sort(dated, std::ranges::greater{}, &Dated::modified);
    // The limit is applied before parsing, so fewer than `limit` records come back when some
    // reports fail to parse.
    if (dated.size() > limit) dated.resize(limit);

    std::vector<TelemetryCrash> records;
    for (const auto& report : dated) {
        if (auto record = crash(report.path, binary)) records.push_back(std::move(*record));
    }
    return records;
}

std::size_t count(std::string_view binary, const fs::path& folder) {
    // Counts matching names only, whether or not the files would parse; an unlistable folder
    // counts as 0.
    const auto entries = reportEntries(folder, binary);
    return entries ? entries->size() : 0;
}

}  // namespace vividra::CrashReports
