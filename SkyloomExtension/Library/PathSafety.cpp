/*
 * Checks path pieces built from file contents. Entry ids go to the UUID check. A component must be
 * one non-dot name with no separator or control byte. Containment compares fully resolved absolute
 * texts, matching only at a whole-component boundary.
 */
#include "SkyloomExtension/Library/PathSafety.hpp"

#include <algorithm>
#include <system_error>

#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::extension::PathSafety {

namespace fs = std::filesystem;

bool isValidEntryID(std::string_view text) { return uuid::isValid(text); }

bool isSafeComponent(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return false;
    const bool unsafe = std::ranges::any_of(text, [](char c) {
        // The cast to unsigned keeps UTF-8 bytes of 128 and above from turning negative and
        // failing the below-32 test.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 32 || byte == 127;
    });
    if (unsafe) return false;
    return fs::path(text).filename() == fs::path(text);
}

namespace {

// The absolute, standardised path with every existing link resolved; empty on failure.
std::string resolved(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return {};
    // `weakly_canonical` resolves links along the existing prefix and normalises the rest
    // lexically. Trailing slashes are then trimmed so "/a/b/" equals "/a/b", keeping a lone "/".
    fs::path result = fs::weakly_canonical(absolute, error);
    if (error) return {};
    std::string text = result.string();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text;
}

}  // namespace

bool contained(const fs::path& url, const fs::path& root) {
    const std::string path = resolved(url);
    const std::string base = resolved(root);
    if (path.empty() || base.empty()) return false;
    if (path == base) return true;
    // The appended "/" keeps sibling names out. With root "/lib/videos", "/lib/videos/x" passes
    // while "/lib/videos2/x" fails. A root of "/" admits any absolute path.
    return path.starts_with(base == "/" ? base : base + "/");
}

}  // namespace vividra::extension::PathSafety
