#pragma once
// The report a check mode leaves in its data folder ("self-check.json", "delivery-check.json",
// "energy.json"): replaced, never written through a link or waited on at a FIFO.

#include <filesystem>
#include <string_view>

namespace vividra::checkReportFile {

// Replaces the entry `name` of `folder` (made first with its parents) with a file holding
// `text`: written beside it and renamed over it, so a link there is replaced (what it names is
// left alone) and a FIFO never holds the run. A failure (a folder at the name, a folder that
// cannot be made) leaves the name as it was and is ignored: the run goes on.
void replace(const std::filesystem::path& folder, std::string_view name, std::string_view text) noexcept;

}  // namespace vividra::checkReportFile
