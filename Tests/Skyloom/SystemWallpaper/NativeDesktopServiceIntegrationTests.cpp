// A process killed while it commits never leaves a partial document.
#include <atomic>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;

// A forked child publishes 2000-display documents in an endless loop; the parent kills it with
// SIGKILL mid-stream and checks that the document on disk still decodes as a whole, with all 2000
// assignments.
TEST(NativeDesktopServiceIntegration, KillingAWriterMidCommitLeavesAWholeDocument) {
    test::TempDir temp;
    platform::NotificationCenter notifications(temp / "notify");
    // Each commit by the child posts this notification, so the count tells the parent that writes
    // are under way.
    std::atomic<int> commits{0};
    const auto observation = notifications.observe({std::string(NativeDesktopConfiguration::notification)},
                                                   [&](const std::string&) { ++commits; });

    const pid_t writer = ::fork();
    if (writer == 0) {
        // Large documents make the window inside a write wide.
        NativeDesktopService service(temp / "Documents", notifications);
        // The child never leaves this loop; only the SIGKILL below ends it.
        for (long round = 0;; ++round) {
            std::vector<std::string> displays;
            for (int d = 0; d < 2000; ++d) displays.push_back("display-" + std::to_string(d));
            // Every round writes all 2000 displays, so any whole document has 2000 assignments,
            // whichever round it came from. The flag alternates so each round's document differs
            // from the one before it.
            service.publish("video-" + std::to_string(round), displays, AppSettings{}, round % 2 == 0);
        }
    }
    // Waiting for 20 commits makes the kill land inside the write loop, not before the first
    // write.
    const bool committing = test::runUntil([&] { return commits.load() >= 20; });
    ::kill(writer, SIGKILL);
    // The child is reaped before the file is read, so no write can still be running.
    int status = 0;
    ::waitpid(writer, &status, 0);
    // This is asserted only after the kill and wait, so a timed-out wait never leaves the child
    // running.
    ASSERT_TRUE(committing);

    const auto document = NativeDesktopConfiguration::decode(
        platform::files::read(temp / "Documents" / NativeDesktopConfiguration::filename));
    EXPECT_EQ(document.assignments.size(), 2000u);
}
