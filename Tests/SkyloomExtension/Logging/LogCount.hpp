#pragma once
// How often the extension's log holds a text, 0 while there is no log file yet: the
// extension's tests count their log lines with it.

#include <filesystem>
#include <string_view>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::test {

inline int logCount(const extension::ExtensionLog& log, std::string_view text) {
    if (!std::filesystem::exists(log.logURL())) return 0;
    return occurrences(readBytes(log.logURL()), text);
}

}  // namespace vividra::test
