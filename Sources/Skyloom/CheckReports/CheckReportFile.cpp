/*
 * Opens the folder, creating it, and has its handle replace the entry atomically, swallowing any
 * standard exception so the run continues.
 */
#include "Skyloom/CheckReports/CheckReportFile.hpp"

#include <exception>

#include "Platform/FileSystem/FolderHandle.hpp"

namespace vividra::checkReportFile {

void replace(const std::filesystem::path& folder, std::string_view name, std::string_view text) noexcept {
    try {
        platform::FolderHandle::open(folder, /*create*/ true).writeAtomically(name, text);
    } catch (const std::exception&) {
    }
}

}  // namespace vividra::checkReportFile
