#pragma once
// Reading the kernel's attribute files under /sys: one value per file, a line of text or
// a decimal integer, and the entries of a class folder in name order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vividra::platform::sysfs {

// The first line of `file` without its trailing blanks; none when it cannot be read.
std::optional<std::string> line(const std::filesystem::path& file);
// The whole first line of `file` as a decimal integer (a sign allowed); none otherwise.
std::optional<std::int64_t> integer(const std::filesystem::path& file);
// The entries of `folder` (devices of a class are links to folders), sorted by name; none
// when the folder cannot be read.
std::optional<std::vector<std::filesystem::path>> entries(const std::filesystem::path& folder);

}  // namespace vividra::platform::sysfs
