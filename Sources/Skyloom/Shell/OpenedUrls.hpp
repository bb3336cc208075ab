#pragma once
// What the application does with URLs it is asked to open: its own schemes ("vividra",
// "skyloom") open the main window on the import panel ("add-video") or the Library page;
// file URLs are imported in their order; anything else is ignored.

#include <filesystem>
#include <string>
#include <vector>

namespace vividra::openedUrls {

struct Plan {
    // At least one URL has the scheme "vividra" or "skyloom" (compared exactly).
    bool openMain = false;
    // With `openMain`: some URL has the host "add-video", so the import panel opens;
    // otherwise the Library page is shown.
    bool importPanel = false;
    // The local files of the file URLs, in the given order.
    std::vector<std::filesystem::path> files;

    bool operator==(const Plan&) const = default;
};

// The plan for one request carrying `urls` (URL texts). A text that is not a URL counts
// as a URL without a scheme. A file URL names a file on this computer: no host, or
// "localhost".
Plan plan(const std::vector<std::string>& urls);

}  // namespace vividra::openedUrls
