/*
 * Makes a fresh folder under the system temporary directory, named with a random UUID, and removes
 * it with all it holds on destruction; write puts files inside it, making their folders, and
 * fixture resolves paths under the fixtures folder fixed at build time.
 */
#include "Support/TempDir.hpp"

#include <fstream>
#include <stdexcept>

#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::test {

namespace fs = std::filesystem;

TempDir::TempDir() : path_(fs::temp_directory_path() / ("vividra-test-" + uuid::random())) {
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Gives the owner full rights on the folder itself first, in case a test took them away;
    // errors are ignored.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

fs::path TempDir::write(std::string_view relative, std::string_view bytes) const {
    const fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write test file " + target.string());
    return target;
}

fs::path fixture(std::string_view relative) { return fs::path(VIVIDRA_FIXTURES_DIR) / relative; }

std::string readFixture(std::string_view relative) { return files::read(fixture(relative)); }

}  // namespace vividra::test
