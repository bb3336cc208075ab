#pragma once
// How values are written in the extension's log lines: Booleans as "true" or "false",
// numbers as the shortest decimal text that reads back as the same value, always with a
// fractional digit ("1.0", "0.5").

#include <fmt/format.h>

#include <string>

namespace vividra::extension::logText {

inline const char* boolean(bool value) { return value ? "true" : "false"; }

template <typename Number>
std::string decimal(Number value) {
    std::string written = fmt::format("{}", value);
    if (written.find_first_of(".eEn") == std::string::npos) written += ".0";
    return written;
}

}  // namespace vividra::extension::logText
