// Selecting the extension in a system wallpaper store of a temporary home folder. The
// agent restart tool is a fake written by the test, and the "agent" is a small process
// of the test that, when the tool asks it to restart, counts the restart and may put
// another store in place. Time is the test's: it moves on only once every tool started
// so far has ended (or hangs for good), so the tools' own running time never counts.
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/Logging/Log.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/PropertyList/PropertyList.hpp"
#include "Platform/System/Processes.hpp"
#include "Platform/System/SystemInfo.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Media/MediaFailure.hpp"
#include "Skyloom/Platform/Screens.hpp"
#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
namespace fs = std::filesystem;
namespace plist = platform::plist;
using NativeWallpaperSelection::Surface;

namespace {

constexpr const char* otherProvider = "com.example.wallpaper.landscapes";

plist::Dictionary record(const std::string& provider, std::string_view configuration) {
    const plist::Dictionary entry{
        {"Content", plist::Dictionary{{"Choices", plist::Array{plist::Dictionary{
                                                      {"Provider", provider},
                                                      {"Configuration", plist::Data{{configuration.begin(), configuration.end()}}},
                                                  }}}}},
    };
    return plist::Dictionary{{"Type", "individual"}, {"Desktop", entry}, {"Idle", entry}};
}

// A store that shows another provider's wallpaper everywhere.
std::string foreignStore() {
    return plist::writeBinary(plist::Dictionary{{"SystemDefault", record(otherProvider, "mountains")}});
}

platform::DisplayScreen screen(std::uint32_t number) {
    return platform::DisplayScreen{.name = "OUT-" + std::to_string(number), .number = number, .uuid = std::nullopt,
                                   .frame = {}};
}

std::string procText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}


class NativeDesktopSelectionTest : public ::testing::Test {
protected:
    NativeDesktopSelectionTest() {
        temp.write("agent", R"sh(cd "$(dirname "$0")"
while :; do
  if [ -e restart-request ]; then
    echo restarted >> restarts
    if [ -e replacement.plist ]; then cp replacement.plist "$1.new" && mv "$1.new" "$1"; fi
    rm -f restart-request
  fi
  sleep 0.01
done
)sh");
        writeTool("");
        agent_.emplace(platform::ChildProcess::launch("/bin/sh", {(temp / "agent").string(), store().string()}, false));
        fs::create_directories(store().parent_path());
        platform::files::writeAtomically(store(), oldBytes);
    }

    ~NativeDesktopSelectionTest() override {
        agent_->terminate();
        EXPECT_TRUE(test::runUntil([&] { return !agent_->isRunning(); }));
    }

    // The restart tool: records its arguments, runs `prelude`, asks the agent to restart
    // and ends once the agent has.
    void writeTool(const std::string& prelude) const {
        const fs::path tool = temp.write("killall", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$@\" >> arguments\n" +
                                                       prelude +
                                                       "\ntouch restart-request\n"
                                                       "while [ -e restart-request ]; do sleep 0.01; done\n");
        fs::permissions(tool, fs::perms::owner_all);
    }

    NativeDesktopService service() {
        NativeDesktopService::Environment environment{
            .screens = &screens,
            .home = temp / "home",
            .agentRestartTool = temp / "killall",
            .agentName = "WallpaperAgent",
            .systemVersion = [this] {
                if (onSystemVersion) onSystemVersion();
                return std::string("26.0.0");
            },
            .clock = &clock,
            .scheduler = &scheduler,
        };
        return NativeDesktopService(temp / "Documents", notifications, std::move(environment));
    }

    fs::path store() const { return temp / "home" / NativeDesktopService::storePath; }
    fs::path backups() const { return temp / "home" / NativeDesktopService::backupsPath; }
    std::vector<std::string> backupContents() const {
        std::vector<std::string> contents;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(backups(), error)) {
            contents.push_back(platform::files::read(entry.path()));
        }
        return contents;
    }
    int agentRestarts() const {
        const std::string text = procText((temp / "restarts").string());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // Whether every tool the service started has ended, or hangs in `sleep` for good:
    // only then does the test's time move on.
    bool toolsSettled() const {
        std::istringstream children(procText("/proc/self/task/" + std::to_string(::getpid()) + "/children"));
        for (pid_t pid = 0; children >> pid;) {
            if (pid == agent_->pid()) continue;
            const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
            const auto state = stat.rfind(") ");
            if (stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z')) continue;
            const std::string command = procText("/proc/" + std::to_string(pid) + "/cmdline");
            if (command.starts_with(std::string("sleep\0", 6))) continue;
            return false;
        }
        return true;
    }

    // Moves the test's time on by one pause, once the tools have settled.
    void step() {
        ASSERT_TRUE(test::runUntil([&] { return toolsSettled(); }));
        clock.advance(0.1);
        scheduler.advance(std::chrono::milliseconds(100));
    }

    // Runs `task` to its end and returns its error (none on success).
    std::exception_ptr run(QCoro::Task<void> task) {
        bool finished = false;
        std::exception_ptr error;
        auto driver = test::collect(std::move(task), &finished, &error);
        for (int pauses = 0; !finished && pauses < 1000; ++pauses) {
            if (!test::runUntil([&] { return finished || scheduler.pending() > 0; })) break;
            if (!finished) step();
        }
        EXPECT_TRUE(finished);
        return error;
    }

    std::exception_ptr select(NativeDesktopService& service, std::vector<platform::DisplayScreen> targets,
                              std::optional<NativeDesktopAdvisory> advisory = std::nullopt) {
        return run(service.select(Surface::desktop, "skyloom-desktop", std::move(targets), std::move(advisory)));
    }

    std::string read() const { return platform::files::read(store()); }
    std::string arguments() const { return procText((temp / "arguments").string()); }
    int toolRuns() const {
        const std::string text = arguments();
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    test::TempDir temp;
    const std::string oldBytes = foreignStore();
    platform::FakeScreens screens{{screen(1), screen(2)}};
    platform::ManualClock clock{1'000'000'000.0, 10.0};
    platform::ManualScheduler scheduler;
    platform::NotificationCenter notifications{temp / "notify"};
    std::function<void()> onSystemVersion;

private:
    std::optional<platform::ChildProcess> agent_;
};

}  // namespace

TEST_F(NativeDesktopSelectionTest, SelectsTheChoiceOnTheTargetsAndKeepsABackupOfEachOldStore) {
    NativeDesktopService native = service();
    EXPECT_EQ(native.configuredDisplays({screen(1), screen(2)}), std::set<std::string>{});

    EXPECT_EQ(test::exceptionText(select(native, {screen(1)})), "no error");
    EXPECT_EQ(native.configuredDisplays({screen(1), screen(2)}), std::set<std::string>{"display-1"});
    EXPECT_EQ(backupContents(), std::vector<std::string>{oldBytes});
    EXPECT_EQ(agentRestarts(), 1);
    EXPECT_EQ(arguments(), "-u " + platform::systemInfo::userName() + " WallpaperAgent\n");
    // The store is written in the binary form, dated by the clock.
    const std::string written = read();
    EXPECT_TRUE(written.starts_with("bplist00"));
    const auto document = plist::parseDictionary(written);
    ASSERT_TRUE(document);
    const auto& desktop = *plist::find<plist::Dictionary>(
        *plist::find<plist::Dictionary>(*plist::find<plist::Dictionary>(*document, "Displays"), "display-1"), "Desktop");
    EXPECT_EQ(desktop.at("LastSet"), plist::Value(plist::Date{1'000'000'000.0 - 978'307'200.0}));

    // All connected displays: the system-wide record too.
    EXPECT_EQ(test::exceptionText(select(native, {screen(2), screen(1)})), "no error");
    EXPECT_EQ(native.configuredDisplays({screen(1), screen(2), screen(3)}),
              (std::set<std::string>{"display-1", "display-2", "display-3"}));
    EXPECT_EQ(backupContents().size(), 2u);
    EXPECT_EQ(agentRestarts(), 2);
}

TEST_F(NativeDesktopSelectionTest, AnAgentThatShowsAnotherChoiceFailsTheSelectionAndKeepsItsStore) {
    // The agent puts another program's store in place when it restarts.
    const std::string agentsStore = plist::writeBinary(plist::Dictionary{
        {"SystemDefault", record(otherProvider, "mountains")},
        {"Displays", plist::Dictionary{{"display-1", record(otherProvider, "lake")}}},
    });
    platform::files::writeAtomically(temp / "replacement.plist", agentsStore);
    NativeDesktopService native = service();
    EXPECT_EQ(test::exceptionText(select(native, {screen(1)})), NativeDesktopService::selectionReplacedText);
    // Not the bytes this call wrote: they stay, and the agent already shows them.
    EXPECT_EQ(read(), agentsStore);
    EXPECT_EQ(agentRestarts(), 1);
    EXPECT_EQ(native.configuredDisplays({screen(1), screen(2)}), std::set<std::string>{});
}

TEST_F(NativeDesktopSelectionTest, AFailureAfterTheWritePutsTheOldStoreBackAndRestartsTheAgentAgain) {
    // The first restart hangs (and is ended after its time limit); the one after the
    // restore works.
    writeTool("if [ ! -e hung-once ]; then touch hung-once; exec sleep 600; fi");
    NativeDesktopService native = service();
    EXPECT_EQ(test::exceptionText(select(native, {screen(1)})), NativeDesktopService::agentUnrefreshedText);
    EXPECT_EQ(read(), oldBytes);
    EXPECT_EQ(agentRestarts(), 1);
    EXPECT_EQ(toolRuns(), 2);
    // At least 5 s of the test's time passed before the tool was given up.
    EXPECT_GE(scheduler.now(), std::chrono::seconds(5));

    // When the second restart hangs too, the selection's error stays, and so do the old bytes.
    writeTool("exec sleep 600");
    EXPECT_EQ(test::exceptionText(select(native, {screen(1)})), NativeDesktopService::agentUnrefreshedText);
    EXPECT_EQ(read(), oldBytes);
    EXPECT_EQ(agentRestarts(), 1);
    EXPECT_EQ(native.configuredDisplays({screen(1)}), std::set<std::string>{});
}

TEST_F(NativeDesktopSelectionTest, CancellingWhileTheAgentSettlesPutsTheOldStoreBack) {
    NativeDesktopService native = service();
    std::stop_source stop;
    bool finished = false;
    std::exception_ptr error;
    auto driver = test::collect(native.select(Surface::desktop, "skyloom-desktop", {screen(1)}, std::nullopt, stop.get_token()),
                          &finished, &error);
    // The agent has restarted and the tool has ended: the look after the next pause
    // finds it ended, and the settling pause begins.
    ASSERT_TRUE(test::runUntil([&] { return agentRestarts() == 1 && toolsSettled() && scheduler.pending() > 0; }));
    step();
    ASSERT_TRUE(test::runUntil([&] { return finished || scheduler.pending() > 0; }));
    ASSERT_FALSE(finished);
    stop.request_stop();
    ASSERT_TRUE(test::runUntil([&] { return finished || scheduler.pending() > 0; }));
    while (!finished) {
        step();
        ASSERT_TRUE(test::runUntil([&] { return finished || scheduler.pending() > 0; }));
    }
    EXPECT_THROW(std::rethrow_exception(error), platform::Cancelled);
    EXPECT_EQ(read(), oldBytes);
    EXPECT_EQ(agentRestarts(), 2);
}

TEST_F(NativeDesktopSelectionTest, AStoreChangedWhileApplyingIsNotOverwritten) {
    // Another program writes the store after it was read (while the availability is decided).
    const std::string othersBytes = plist::writeBinary(plist::Dictionary{{"SystemDefault", record(otherProvider, "sea")}});
    onSystemVersion = [&] { platform::files::writeAtomically(store(), othersBytes); };
    NativeDesktopService native = service();
    EXPECT_EQ(test::exceptionText(select(native, {screen(1)})),
              "The wallpaper selection changed while applying. Please try Apply again.");
    EXPECT_EQ(read(), othersBytes);
    EXPECT_EQ(backupContents(), std::vector<std::string>{oldBytes});
    EXPECT_EQ(arguments(), "");
}

TEST_F(NativeDesktopSelectionTest, ADeclinedSystemPathIsLoggedAndReportedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string store;
        std::optional<NativeDesktopAdvisory> advisory;
        std::string logged;
        std::string message;
    };
    const NativeDesktopAdvisory blocking{.blockedVersions = {"26"}, .permittedStoreKeys = std::nullopt,
                                         .message = std::string("Paused for this release.")};
    const std::vector<Case> cases{
        {"blocked by the advisory", oldBytes, blocking, "native desktop declined: blocked by the published advisory",
         "Paused for this release. Vividra will animate your desktop with its own renderer instead."},
        {"unknown store layout",
         plist::writeBinary(plist::Dictionary{{"SystemDefault", record(otherProvider, "m")}, {"Extra", "x"}}),
         std::nullopt, "native desktop declined: unknown top-level key 'Extra'",
         "This version of macOS stores its wallpaper settings in a layout Vividra does not recognise, so it has "
         "left them untouched. Vividra will animate your desktop with its own renderer instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::files::writeAtomically(store(), c.store);
        NativeDesktopService native = service();
        int declined = 0;
        native.onDeclined = [&] { ++declined; };
        platform::LogCapture capture;
        const std::exception_ptr error = select(native, {screen(1)}, c.advisory);
        EXPECT_EQ(test::exceptionText(error), c.message);
        EXPECT_THROW(std::rethrow_exception(error), NativeDesktopUnavailable);
        EXPECT_EQ(declined, 1);
        std::vector<std::string> logged;
        for (const platform::LogEntry& entry : capture.entries()) {
            if (entry.category == "Delivery") logged.push_back(entry.message);
        }
        EXPECT_EQ(logged, std::vector<std::string>{c.logged});
        EXPECT_EQ(read(), c.store);
        EXPECT_FALSE(fs::exists(backups()));
    }
}

TEST_F(NativeDesktopSelectionTest, StoresThatCannotBeRewrittenAreRefusedBeforeAnyBackup) {
    const std::string unsupported =
        "macOS wallpaper settings use an unsupported layout. Your existing selection was preserved.";
    struct Case {
        const char* what;
        std::string store;
        std::vector<platform::DisplayScreen> targets;
    };
    const std::vector<Case> cases{
        {"a list at the top", plist::writeBinary(plist::Array{"x"}), {screen(1)}},
        {"no targets", oldBytes, {}},
        {"a target that is not connected", oldBytes, {screen(3)}},
    };
    NativeDesktopService native = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::files::writeAtomically(store(), c.store);
        const std::exception_ptr error = select(native, c.targets);
        EXPECT_EQ(test::exceptionText(error), unsupported);
        EXPECT_THROW(std::rethrow_exception(error), NativeWallpaperSelection::Failure);
        EXPECT_EQ(read(), c.store);
    }

    // No store at all: the read error, and no display served; nothing is created.
    fs::remove(store());
    EXPECT_THROW(std::rethrow_exception(select(native, {screen(1)})), fs::filesystem_error);
    EXPECT_EQ(native.configuredDisplays({screen(1)}), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(store()));
    EXPECT_FALSE(fs::exists(backups()));
    EXPECT_EQ(arguments(), "");
}

// A store far beyond the property-list bound (a sparse file) is unreadable: nothing is
// served and its bytes are never read.
TEST_F(NativeDesktopSelectionTest, AStoreBeyondItsBoundIsRefusedUnread) {
    {
        const platform::FileDescriptor file(::open(store().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        ASSERT_TRUE(file.isOpen());
        ASSERT_EQ(::ftruncate(file.get(), std::int64_t{1} << 40), 0);
    }
    const auto bytesRead = [] {
        const std::string io = platform::files::read("/proc/self/io", 4096);
        return std::stoll(io.substr(io.find("rchar: ") + 7));
    };
    NativeDesktopService native = service();
    const long long before = bytesRead();
    EXPECT_EQ(native.configuredDisplays({screen(1), screen(2)}), std::set<std::string>{});
    EXPECT_LT(bytesRead() - before, 1 << 20);
}
