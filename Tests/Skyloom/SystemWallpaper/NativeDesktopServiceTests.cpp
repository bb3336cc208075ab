// The native desktop service against real files in a temporary Documents folder.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

using Assignments = std::map<std::string, std::string>;

// A Documents folder, a private notification folder and a count of "desktopChanged".
class NativeDesktopServiceTest : public ::testing::Test {
protected:
    NativeDesktopServiceTest() {
        observation_ = notifications.observe({std::string(NativeDesktopConfiguration::notification), "flush"},
                                             [this](const std::string& name) {
                                                 if (name == "flush") ++flushes_;
                                                 else ++posted_;
                                             });
    }

    fs::path documents() const { return temp / "Documents"; }
    fs::path document() const { return documents() / "skyloom-desktop.json"; }

    void store(const NativeDesktopConfiguration& configuration) const {
        temp.write("Documents/skyloom-desktop.json", configuration.encoded());
    }
    NativeDesktopConfiguration stored() const {
        return NativeDesktopConfiguration::decode(platform::files::read(document()));
    }
    // "desktopChanged" posts so far: every post before the flush has been seen.
    int posted() {
        const int expected = flushes_ + 1;
        notifications.post("flush");
        EXPECT_TRUE(test::runUntil([&] { return flushes_.load() >= expected; }));
        return posted_.load();
    }

    NativeDesktopService makeService() { return NativeDesktopService(documents(), notifications); }

    test::TempDir temp;
    platform::NotificationCenter notifications{temp / "notify"};

private:
    std::atomic<int> posted_{0};
    std::atomic<int> flushes_{0};
    std::unique_ptr<platform::NotificationCenter::Observation> observation_;
};

NativeDesktopConfiguration withAssignments(Assignments assignments) {
    NativeDesktopConfiguration configuration;
    configuration.assignments = std::move(assignments);
    return configuration;
}

}  // namespace

TEST_F(NativeDesktopServiceTest, PublishKeepsTheOtherDisplaysAndPostsOnce) {
    store(withAssignments({{"A", "P"}}));
    NativeDesktopService service(documents(), notifications);
    EXPECT_TRUE(service.configuration().assignments.empty());  // creating reads nothing

    test::await(service.prepare());
    EXPECT_EQ(service.configuration().assignments, (Assignments{{"A", "P"}}));

    AppSettings settings;
    settings.speed = 0.75F;
    settings.pauseBattery = true;
    service.publish("Q", {"B"}, settings, true);
    const NativeDesktopConfiguration written = stored();
    EXPECT_EQ(written.assignments, (Assignments{{"A", "P"}, {"B", "Q"}}));
    EXPECT_TRUE(written.enabled);
    EXPECT_TRUE(written.paused);
    EXPECT_EQ(written.speed, 0.75);
    EXPECT_TRUE(written.pauseBattery);
    EXPECT_EQ(service.configuration(), written);
    EXPECT_EQ(posted(), 1);

    // The same publish again still writes and posts.
    service.publish("Q", {"B"}, settings, true);
    EXPECT_EQ(posted(), 2);
}

TEST_F(NativeDesktopServiceTest, SyncWritesOnlyChangesAndOnlyWithAssignments) {
    NativeDesktopService empty = makeService();
    test::await(empty.prepare());
    empty.sync(AppSettings{}, true);
    EXPECT_FALSE(fs::exists(document()));
    EXPECT_EQ(posted(), 0);

    store(withAssignments({{"A", "P"}}));
    NativeDesktopService service = makeService();
    AppSettings settings;
    settings.nativeDesktopEnabled = false;
    service.sync(settings, false);  // first use reads the document
    EXPECT_FALSE(stored().enabled);
    service.sync(settings, false);
    EXPECT_EQ(posted(), 1);

    settings.nativeDesktopEnabled.reset();  // unset counts as on
    service.sync(settings, false);
    EXPECT_TRUE(stored().enabled);
    EXPECT_EQ(posted(), 2);
}

TEST_F(NativeDesktopServiceTest, AFailedWriteChangesNothingAndPostsNothing) {
    store(withAssignments({{"A", "P"}}));
    const std::string before = platform::files::read(document());
    NativeDesktopService service = makeService();
    AppSettings settings;
    settings.speed = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(service.sync(settings, false), EncodeError);
    EXPECT_EQ(platform::files::read(document()), before);
    EXPECT_EQ(service.configuration(), withAssignments({{"A", "P"}}));
    EXPECT_EQ(posted(), 0);

    // A Documents folder that cannot be made: the same, and the next sync tries again.
    temp.write("Blocked", "a file where a folder should be");
    NativeDesktopService blocked(temp / "Blocked" / "Documents", notifications);
    EXPECT_THROW(blocked.publish("Q", {"B"}, AppSettings{}, false), fs::filesystem_error);
    EXPECT_TRUE(blocked.configuration().assignments.empty());
    EXPECT_EQ(posted(), 0);
}

TEST_F(NativeDesktopServiceTest, AnUnreadableDocumentIsIgnoredAndReplacedWhole) {
    const char* unreadable[] = {
        "not json",
        R"({"assignments":{"A":"P"},"enabled":true,"paused":false,"speed":1,"pauseLowPower":false,"pauseBattery":false})",
    };
    for (const char* content : unreadable) {
        temp.write("Documents/skyloom-desktop.json", content);
        NativeDesktopService service = makeService();
        test::await(service.prepare());
        EXPECT_TRUE(service.configuration().assignments.empty()) << content;
        service.publish("Q", {"B"}, AppSettings{}, false);
        EXPECT_EQ(stored(), withAssignments({{"B", "Q"}})) << content;
    }
}

TEST_F(NativeDesktopServiceTest, UnassignWritesEvenWithoutAnEntry) {
    store(withAssignments({{"A", "P"}, {"B", "Q"}}));
    NativeDesktopService service = makeService();
    service.unassign("A");
    EXPECT_EQ(stored().assignments, (Assignments{{"B", "Q"}}));
    // Two posts of one name in a row may reach an observer as one: count each apart.
    EXPECT_EQ(posted(), 1);
    service.unassign("Z");
    EXPECT_EQ(stored().assignments, (Assignments{{"B", "Q"}}));
    EXPECT_EQ(posted(), 2);
}

TEST_F(NativeDesktopServiceTest, ALateReadNeverOverwritesANewerCommit) {
    store(withAssignments({{"A", "P"}}));
    NativeDesktopService service = makeService();
    auto preparing = service.prepare();  // reads on a worker; adopts on a later event-loop turn
    service.publish("Q", {"B"}, AppSettings{}, false);
    test::await(std::move(preparing));
    EXPECT_EQ(service.configuration().assignments, (Assignments{{"A", "P"}, {"B", "Q"}}));

    // prepare after the first read does nothing, even when the file changed since.
    store(withAssignments({{"Z", "Y"}}));
    test::await(service.prepare());
    EXPECT_EQ(service.configuration().assignments, (Assignments{{"A", "P"}, {"B", "Q"}}));
}

TEST(NativeDesktopServiceDefaults, DocumentsAreTheExtensionContainerInTheHomeFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    NativeDesktopService service;
    EXPECT_EQ(service.documentPath(),
              fs::path(home) / "Library/Containers/vov.azizid.Adarevo.extension/Data/Documents/skyloom-desktop.json");
}

// The extension writes the container too. A link planted in place of the document is
// an unreadable document: its target's assignments never reach the model, and the next
// publish replaces the link with a document of its own, leaving the target as it was. A
// document far beyond its bound (a sparse file) is refused without being read.
TEST_F(NativeDesktopServiceTest, ALinkOrAHugeDocumentIsUnreadable) {
    test::TempDir elsewhere;
    const std::string outside = withAssignments({{"A", "OUTSIDE"}}).encoded();
    const fs::path target = elsewhere.write("planted.json", outside);
    fs::create_directories(documents());
    fs::create_symlink(target, document());

    NativeDesktopService linked(documents(), notifications);
    test::await(linked.prepare());
    EXPECT_TRUE(linked.configuration().assignments.empty());
    linked.publish("Q", {"B"}, AppSettings{}, false);
    EXPECT_FALSE(fs::is_symlink(document()));
    EXPECT_EQ(stored().assignments, (Assignments{{"B", "Q"}}));
    EXPECT_EQ(platform::files::read(target), outside);

    fs::remove(document());
    {
        const platform::FileDescriptor file(::open(document().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(file.isOpen());
        ASSERT_EQ(::pwrite(file.get(), outside.data(), outside.size(), 0), static_cast<ssize_t>(outside.size()));
        ASSERT_EQ(::ftruncate(file.get(), std::int64_t{1} << 40), 0);
    }
    const auto bytesRead = [] {
        const std::string io = platform::files::read("/proc/self/io", 4096);
        return std::stoll(io.substr(io.find("rchar: ") + 7));
    };
    const long long before = bytesRead();
    NativeDesktopService huge(documents(), notifications);
    test::await(huge.prepare());
    EXPECT_TRUE(huge.configuration().assignments.empty());
    EXPECT_LT(bytesRead() - before, 1 << 20);
}
