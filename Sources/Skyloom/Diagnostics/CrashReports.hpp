#pragma once
// The reader of the crash reports that the system writes for the application: the
// newest of them become anonymised crash signatures for the diagnostics report, and
// the settings window shows how many there are. It only reads; it never creates,
// changes, moves or deletes a report.
//
// A report of executable `binary` is an entry directly in the reports folder whose
// name begins with `binary` + "-" and ends with ".ips" (both case-sensitive). Its
// content is UTF-8 text: a first line holding one JSON object (the header) and, after
// that line feed, a second JSON object (the body).
//
// Nothing here throws or logs: a folder that is missing or unreadable gives no reports,
// and a report that cannot be read is skipped.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "WallpaperCore/Diagnostics/Telemetry.hpp"

namespace vividra::CrashReports {

// "Library/Logs/DiagnosticReports" in the user's home folder, worked out once on first
// use and kept for the life of the process.
const std::filesystem::path& directory();

// The records of the newest `limit` reports of `binary` in `folder`, newest first (by
// modification time; an entry whose time cannot be read counts as the oldest). A
// report among them that cannot be read is skipped, not replaced by an older one.
std::vector<TelemetryCrash> recent(std::string_view binary, std::size_t limit,
                                   const std::filesystem::path& folder = directory());

// One report read into a record; none when the file is not a readable report.
// `binary` selects the frames of the application's own image.
std::optional<TelemetryCrash> crash(const std::filesystem::path& file, std::string_view binary);

// The number of reports of `binary` in `folder`.
std::size_t count(std::string_view binary, const std::filesystem::path& folder = directory());

}  // namespace vividra::CrashReports
