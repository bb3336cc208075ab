/*
 * Two helpers for /proc text: read turns a filesystem_error into nullopt, and statusField scans a
 * "status" text line by line for one "<key>:" line.
 */
#include "Platform/System/ProcFiles.hpp"

#include <algorithm>

#include "Platform/FileSystem/Files.hpp"

namespace vividra::platform::procFiles {

std::optional<std::string> read(const std::filesystem::path& path) {
    try {
        // Only filesystem_error is caught; any other exception propagates.
        return files::read(path);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

std::optional<std::string_view> statusField(std::string_view status, std::string_view key) {
    std::size_t lineStart = 0;
    while (lineStart < status.size()) {
        const std::size_t lineEnd = std::min(status.find('\n', lineStart), status.size());
        std::string_view line = status.substr(lineStart, lineEnd - lineStart);
        // The colon must follow the key directly, so "Uid" does not match a line "Uidx:".
        if (line.starts_with(key) && line.substr(key.size()).starts_with(':')) {
            line.remove_prefix(key.size() + 1);
            const std::size_t value = line.find_first_not_of(" \t");
            // "VmRSS:\t 1234 kB" with key "VmRSS" gives "1234 kB"; the view points into `status`,
            // which must outlive it.
            return value == std::string_view::npos ? std::string_view() : line.substr(value);
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

}  // namespace vividra::platform::procFiles
