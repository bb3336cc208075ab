// Attribute files under /sys.
#include "Platform/Power/Sysfs.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace vividra::platform::sysfs {

// An empty file fails getline and gives none, just like a missing one; getline drops the newline,
// and the loop trims trailing spaces and carriage returns.
std::optional<std::string> line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text)) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// from_chars accepts a leading '-' but not '+'. Any leftover character, as in "45 C", or a value
// that overflows int64 gives none.
std::optional<std::int64_t> integer(const std::filesystem::path& file) {
    const auto text = line(file);
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The error_code overload reports a missing or unreadable folder without throwing; sorting the
// paths gives name order, so BAT0 comes before BAT1.
std::optional<std::vector<std::filesystem::path>> entries(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator iterator(folder, error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> result;
    for (const auto& entry : iterator) result.push_back(entry.path());
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace vividra::platform::sysfs
