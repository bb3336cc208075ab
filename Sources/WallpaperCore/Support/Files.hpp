#pragma once
// Whole-file reading and atomic replacement live in the platform layer (the
// user-defaults store shares them); the core uses them as `files::`.

#include "Platform/FileSystem/Files.hpp"

namespace vividra {
namespace files = platform::files;
}  // namespace vividra
