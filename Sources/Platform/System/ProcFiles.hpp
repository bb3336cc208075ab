#pragma once
// Reading the per-process files of /proc: a file that is gone reads as nothing (its
// process ended), and a "status" file is looked up by field name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vividra::platform::procFiles {

// The whole file, or none when it cannot be read (the process ended, no permission).
std::optional<std::string> read(const std::filesystem::path& path);

// The value of the line "<key>:" of a "status" text, without the blanks after the colon
// (the rest of the line, so "Uid:" gives all four ids); none without such a line.
std::optional<std::string_view> statusField(std::string_view status, std::string_view key);

}  // namespace vividra::platform::procFiles
