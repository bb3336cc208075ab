#pragma once
// A file of a given size that takes no room on disk (sparse), last written at a given time:
// downloads as the size and eviction rules count them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace vividra::test {

// Makes `file` (and its folder) `bytes` long, last written `date` seconds after 1970.
inline std::filesystem::path sparseFile(const std::filesystem::path& file, std::int64_t bytes,
                                        double date = 1'600'000'000) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file).close();
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(bytes));
    const auto since = std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(date));
    std::filesystem::last_write_time(file,
                                     std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(since)));
    return file;
}

}  // namespace vividra::test
