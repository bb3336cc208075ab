#pragma once
// Writing the reflected structure of a value of the wallpaper framework into the
// extension's log: a header line per value and one line per child, nested a few levels.

#include <string_view>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::extension {

// Logs "[label] type=<type> children=<n>", then per child "  .<label> = <description, at
// most 200 characters>", descending into children that have children of their own (texts,
// bytes and URLs excepted) while `depth` lasts, two indent levels deeper each time.
void dumpMirror(ExtensionLog& log, const kit::Value& value, std::string_view label = "root", int depth = 3,
                int indent = 0);
// The same into the shared log.
void dumpMirror(const kit::Value& value, std::string_view label = "root", int depth = 3, int indent = 0);

}  // namespace vividra::extension
