// What one request to open URLs does: the application's schemes open the main window on
// the import panel or the Library page, file URLs are imported in their order, other URLs
// are ignored.
#include <gtest/gtest.h>

#include "Skyloom/Shell/OpenedUrls.hpp"

namespace {

using vividra::openedUrls::Plan;
using vividra::openedUrls::plan;

TEST(OpenedUrlsPlan, ChoosesWindowPanelAndFilesFromTheWholeRequest) {
    const struct {
        std::vector<std::string> urls;
        Plan plan;
    } cases[] = {
        {{}, {}},
        {{"vividra://library"}, {.openMain = true}},
        {{"skyloom://collections"}, {.openMain = true}},
        {{"vividra:"}, {.openMain = true}},
        {{"skyloom:add-video"}, {.openMain = true}},
        {{"vividra://add-video"}, {.openMain = true, .importPanel = true}},
        {{"skyloom://add-video/anything?x=1"}, {.openMain = true, .importPanel = true}},
        // Any URL of the request may carry the host once an application URL is present.
        {{"https://add-video/", "vividra://library"}, {.openMain = true, .importPanel = true}},
        // Schemes and hosts compare exactly.
        {{"VIVIDRA://library"}, {}},
        {{"vividra://Add-Video"}, {.openMain = true}},
        {{"https://example.com/a.png"}, {}},
        {{"add-video"}, {}},
        {{"not a url at all"}, {}},
        // Files, in order, with an application URL or without.
        {{"vividra://library", "file:///srv/a.png", "file://localhost/srv/b%20c.jpg"},
         {.openMain = true, .files = {"/srv/a.png", "/srv/b c.jpg"}}},
        {{"file:///srv/b.mov", "file:///srv/a.mov"}, {.files = {"/srv/b.mov", "/srv/a.mov"}}},
        // A file on another host is not on this computer.
        {{"file://server/srv/a.png"}, {}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(plan(row.urls), row.plan) << testing::PrintToString(row.urls);
    }
}

}  // namespace
