#pragma once
// The self-check's last step: the report "self-check.json" in the data folder, the same
// text on standard output, and the run's result.

#include <filesystem>
#include <functional>
#include <string>

#include "Skyloom/SelfCheck/CheckList.hpp"

namespace vividra {

namespace platform {
class AppBundle;
}

namespace SelfCheck {

inline constexpr const char* reportName = "self-check.json";

// "<CFBundleShortVersionString>-<CFBundleVersion>", "development" and "0" for a missing
// key, a value that is not text in its plain text form.
std::string buildText(const platform::AppBundle& bundle);
// The system's name and version and the kernel's: "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
std::string systemText();

// {"build", "checks", "failed", "os", "passed"}: every entry in recording order and the
// counts of passed and failed entries.
Json reportDocument(const CheckList& checks, const std::string& build, const std::string& os);

// Writes the document pretty-printed with sorted keys into `dataRoot` (made first with its
// parents), replacing what has the report's name (`checkReportFile::replace`; failures
// ignored), then hands the same text and one line feed to `print` (standard output when empty). A document the JSON writer
// refuses is neither written nor printed. Returns whether every entry passed.
bool finish(const std::filesystem::path& dataRoot, const CheckList& checks, const std::string& build,
            const std::string& os, const std::function<void(const std::string&)>& print = {});

}  // namespace SelfCheck
}  // namespace vividra
