/*
 * Joins the user's home folder with the fixed relative Documents path of the extension's
 * container.
 */
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

#include "Platform/FileSystem/Folders.hpp"

namespace vividra::ExtensionContainer {

std::filesystem::path documents() { return platform::folders::home() / documentsPath; }

}  // namespace vividra::ExtensionContainer
