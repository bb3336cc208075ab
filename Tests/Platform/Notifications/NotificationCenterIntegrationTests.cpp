// Notifications between processes through the runtime folder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
using platform::NotificationCenter;
using namespace std::chrono_literals;

namespace {

// Names an observation received, in order, with a wait for a count.
class Received {
public:
    // Appends under the lock and wakes every waiter, so waitFor checks the count again.
    void add(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.push_back(name);
        changed_.notify_all();
    }
    // Returns false if fewer than count names arrived by the deadline; the predicate also covers
    // names that arrived before the wait began and spurious wakeups.
    bool waitFor(std::size_t count, std::chrono::milliseconds deadline = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return names_.size() >= count; });
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can inspect it while the observer keeps adding.
        return names_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
};

// Runs `body` in a child process and waits for it; true when it exited with 0.
template <typename Body>
bool inChildProcess(Body body) {
    const pid_t child = ::fork();
    // _exit skips the atexit handlers and static destructors copied from the parent; the body's
    // result becomes the exit code.
    if (child == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal is not WIFEXITED and so counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(NotificationCenterIntegration, ObserverHearsPostsOfAnotherProcessMadeAfterItSubscribed) {
    test::TempDir temp;
    const NotificationCenter center(temp / "notify");
    ASSERT_TRUE(center.post("vov.azizid.Adarevo.desktopChanged"));  // before anyone observes

    Received received;
    // Of the child's two posts only libraryChanged is observed, since stateChanged is not among
    // the names given here.
    const auto observation = center.observe({"vov.azizid.Adarevo.desktopChanged", "vov.azizid.Adarevo.libraryChanged"},
                                            [&](const std::string& name) { received.add(name); });
    ASSERT_TRUE(inChildProcess([&] {
        const NotificationCenter other(temp / "notify");
        return other.post("vov.azizid.Adarevo.stateChanged") && other.post("vov.azizid.Adarevo.libraryChanged");
    }));
    ASSERT_TRUE(received.waitFor(1));
    // A later post that the observer must see proves nothing else is still on its way.
    ASSERT_TRUE(center.post("vov.azizid.Adarevo.desktopChanged"));
    ASSERT_TRUE(received.waitFor(2));
    // The exact list proves that neither the post made before observe nor the unobserved
    // stateChanged was delivered.
    EXPECT_EQ(received.names(),
              (std::vector<std::string>{"vov.azizid.Adarevo.libraryChanged", "vov.azizid.Adarevo.desktopChanged"}));
}

TEST(NotificationCenterIntegration, RefusesNamesAndFilesThatAreNotNotifications) {
    test::TempDir temp;
    const NotificationCenter center(temp / "notify");
    // A valid name posts, so the notify folder exists for the link planted below.
    ASSERT_TRUE(center.post("made"));
    // Empty names, dot names, hidden names and names with a slash are refused: post reports false,
    // while observe throws.
    for (const char* name : {"", ".", "..", ".hidden", "a/b", "../escape"}) {
        EXPECT_FALSE(center.post(name)) << name;
        EXPECT_THROW(center.observe({name}, [](const std::string&) {}), std::invalid_argument) << name;
    }
    // A 201-character name is refused as too long.
    EXPECT_FALSE(center.post(std::string(201, 'n')));
    // The ../escape name did not create a file beside the notify folder.
    EXPECT_FALSE(std::filesystem::exists(temp / "escape"));

    // A symbolic link planted under a name is not written through.
    const auto target = temp.write("outside", "keep");
    std::filesystem::create_symlink(target, temp / "notify" / "planted");
    EXPECT_FALSE(center.post("planted"));
    std::error_code error;
    // The target still holds its four bytes, so the post neither wrote through the link nor
    // truncated the target.
    EXPECT_EQ(std::filesystem::file_size(target, error), 4u);

    // The folder is private to the user.
    struct stat status {};
    ASSERT_EQ(::stat((temp / "notify").c_str(), &status), 0);
    // Only the owner's read, write and search bits may be set.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(NotificationCenterIntegration, DefaultFolderFollowsTheRuntimeFolder) {
    test::ScopedEnvironment runtime("XDG_RUNTIME_DIR");
    runtime.set("/run/user/1234");
    // An absolute XDG_RUNTIME_DIR gets the vividra-notify folder directly inside it.
    EXPECT_EQ(NotificationCenter::defaultFolder(), "/run/user/1234/vividra-notify");
    runtime.set("relative");
    // A relative value is treated as unset, and the fallback name carries the user id, so each
    // user gets a folder of their own.
    EXPECT_EQ(NotificationCenter::defaultFolder().filename(), "vividra-notify-" + std::to_string(::getuid()));
    runtime.unset();
    EXPECT_EQ(NotificationCenter::defaultFolder().filename(), "vividra-notify-" + std::to_string(::getuid()));
}
