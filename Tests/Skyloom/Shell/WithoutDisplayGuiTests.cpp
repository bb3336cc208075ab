// The executable in its bundle on a machine without a display it can use (neither DISPLAY
// nor WAYLAND_DISPLAY, a DISPLAY nothing serves or whose server never answers, or
// WAYLAND_DISPLAY alone): the check modes run and report in their no-screen form, the
// normal launch says what is missing and ends with status 1; none of them aborts.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Support/LoopbackXServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/UnusedDisplay.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using vividra::Json;

struct Ended {
    bool ended = false;
    bool crashed = false;
    int status = -1;
    std::string output;
    std::string errors;
};

// A user's session of its own (home, XDG folders, temporary folder, no session bus) with
// no display server, or with only the display variables a test gives.
class WithoutDisplay : public testing::Test {
protected:
    using Variables = std::vector<std::pair<QString, QString>>;

    Ended launch(const QStringList& arguments, int limitMilliseconds, const Variables& display = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SKYLOOM_DATA_DIR",
                                 "AT_SPI_BUS_ADDRESS", "XAUTHORITY"})
            environment.remove(name);
        for (const auto& [name, value] : display) environment.insert(name, value);
        const auto set = [&](const char* name, const fs::path& value) {
            fs::create_directories(value);
            environment.insert(name, QString::fromStdString(value.string()));
        };
        set("HOME", home.path());
        set("XDG_DATA_HOME", home / "share");
        set("XDG_CONFIG_HOME", home / "config");
        set("XDG_CACHE_HOME", home / "cache");
        set("XDG_RUNTIME_DIR", home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        set("TMPDIR", home / "tmp");
        environment.insert("DBUS_SESSION_BUS_ADDRESS",
                           QString::fromStdString("unix:path=" + (home / "no-session-bus").string()));

        QProcess application;
        application.setProcessEnvironment(environment);
        application.start(QStringLiteral(VIVIDRA_BUNDLE_DIR "/Contents/MacOS/Vividra"), arguments);
        Ended run;
        if (!application.waitForStarted(30'000)) return run;
        run.ended = application.waitForFinished(limitMilliseconds);
        if (!run.ended) {
            application.kill();
            application.waitForFinished();
        }
        run.crashed = application.exitStatus() == QProcess::CrashExit;
        run.status = application.exitCode();
        run.output = application.readAllStandardOutput().toStdString();
        run.errors = application.readAllStandardError().toStdString();
        return run;
    }

    // Whether the user's own data folder got anything.
    bool ownDataFolderExists() const { return fs::exists(home / "share" / "Skyloom"); }

    // The JSON report a check mode printed, once it ended by itself without crashing.
    static std::optional<Json> printedReport(const Ended& run) {
        if (!run.ended || run.crashed) return std::nullopt;
        Json report = Json::parse(run.output, nullptr, false);
        if (!report.is_object()) return std::nullopt;
        return report;
    }

    // The self-check's report without its screen block, and its status from the report.
    void expectSelfCheckWithoutScreen(const Ended& run) const {
        const std::optional<Json> report = printedReport(run);
        ASSERT_TRUE(report) << run.output << run.errors;
        std::vector<std::string> names;
        for (const Json& check : report->at("checks")) names.push_back(check.at("name").get<std::string>());
        // The media block goes on with the imports right after probing the fixture.
        const auto probe = std::find(names.begin(), names.end(), "rain-original-media");
        ASSERT_NE(probe, names.end()) << run.output;
        ASSERT_NE(probe + 1, names.end());
        EXPECT_EQ(*(probe + 1), "import-original");
        for (const char* absent : {"video-sets-durable-system-wallpaper", "desktop-window", "desktop-player-playing",
                                   "steady-4k-playback-sample", "desktop-pause", "desktop-resume", "desktop-remove",
                                   "system-wallpaper-survives-player-stop"})
            EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
        EXPECT_EQ(run.status, report->at("failed").get<int>() > 0 ? 1 : 0) << run.output;
        EXPECT_FALSE(ownDataFolderExists());
    }

    // The cold benchmark's table with no display and the desktop part skipped.
    void expectColdBenchmarkWithoutDesktop(const Ended& run) const {
        ASSERT_TRUE(run.ended) << run.errors;
        ASSERT_FALSE(run.crashed) << run.errors;
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        EXPECT_TRUE(run.output.starts_with("Vividra benchmark\n")) << run.output;
        EXPECT_NE(run.output.find("\n  displays               0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\ndesktop.apply            skipped (no display to put the wallpaper on)\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("desktop restored"), std::string::npos) << run.output;
        EXPECT_FALSE(ownDataFolderExists());
    }

    test::TempDir home;
};

TEST_F(WithoutDisplay, TheNormalLaunchSaysWhatIsMissingAndEndsWithStatusOne) {
    const Ended run = launch({}, 60'000);
    ASSERT_TRUE(run.ended);
    EXPECT_FALSE(run.crashed) << run.errors;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "Vividra needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(ownDataFolderExists());
}

TEST_F(WithoutDisplay, TheSelfCheckReportsWithoutItsScreenBlock) {
    const Ended run = launch({"--self-check"}, 300'000);
    expectSelfCheckWithoutScreen(run);
}

TEST_F(WithoutDisplay, TheColdBenchmarkMeasuresAllButTheDesktop) {
    const Ended run = launch({"--benchmark-cold", "--benchmark-count", "2", "--benchmark-desktop"}, 300'000);
    expectColdBenchmarkWithoutDesktop(run);
}

TEST_F(WithoutDisplay, TheDeliveryCheckPrintsItsReport) {
    // Without its service the run ends on its first step; its report still comes.
    const Ended run = launch({"--delivery-check"}, 120'000);
    const std::optional<Json> report = printedReport(run);
    ASSERT_TRUE(report) << run.output << run.errors;
    EXPECT_EQ(run.status, report->at("failed").get<int>() > 0 ? 1 : 0) << run.output;
    EXPECT_FALSE(ownDataFolderExists());
}

// DISPLAY naming a display nothing serves (a closed forwarding, a server that ended) or one
// that never answers, or WAYLAND_DISPLAY alone, which this build cannot draw on: treated as
// no display, with one line first on stderr that names what could not be used.
class UnreachableDisplay : public WithoutDisplay {
protected:
    const QString display = QStringLiteral(":%1").arg(test::unusedDisplayNumber());
    const std::string unreachable = "the display \"" + display.toStdString() + "\" (DISPLAY) cannot be reached.";
    const std::string waylandAlone =
        "DISPLAY is not set, and the Wayland display \"wayland-0\" (WAYLAND_DISPLAY) cannot be used, as this build "
        "draws on X11 only.";
};

TEST_F(UnreachableDisplay, TheNormalLaunchNamesTheDisplayItCannotUseAndEndsWithStatusOne) {
    const struct {
        Variables variables;
        std::string line;
    } cases[] = {
        {{{"DISPLAY", display}}, "Vividra needs a display: " + unreachable + "\n"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "Vividra needs a display: " + waylandAlone + "\n"},
    };
    for (const auto& row : cases) {
        const Ended run = launch({}, 60'000, row.variables);
        ASSERT_TRUE(run.ended) << row.line;
        EXPECT_FALSE(run.crashed) << run.errors;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, row.line);
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(ownDataFolderExists());
    }
}

TEST_F(UnreachableDisplay, TheSelfCheckNamesTheDisplayOnceAndReportsWithoutItsScreenBlock) {
    const Ended run = launch({"--self-check"}, 300'000, {{"DISPLAY", display}});
    const std::string line = "The check runs without a screen: " + unreachable + "\n";
    EXPECT_TRUE(run.errors.starts_with(line)) << run.errors;
    EXPECT_EQ(run.errors.find(unreachable, line.size()), std::string::npos) << run.errors;
    EXPECT_FALSE(run.crashed);
    EXPECT_LT(run.status, 128);
    expectSelfCheckWithoutScreen(run);
}

TEST_F(UnreachableDisplay, TheColdBenchmarkWithOnlyAWaylandDisplayMeasuresAllButTheDesktop) {
    const Ended run = launch({"--benchmark-cold", "--benchmark-count", "2", "--benchmark-desktop"}, 300'000,
                             {{"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_TRUE(run.errors.starts_with("The check runs without a screen: " + waylandAlone + "\n")) << run.errors;
    expectColdBenchmarkWithoutDesktop(run);
}

TEST_F(UnreachableDisplay, TheColdBenchmarkUnderADisplayThatNeverAnswersRunsWithoutIt) {
    // The launch stops waiting at its bound; no part of the run tries the display again.
    const test::LoopbackXServer silent;
    const Ended run = launch({"--benchmark-cold", "--benchmark-count", "2", "--benchmark-desktop"}, 120'000,
                             {{"DISPLAY", QString::fromStdString(silent.display())}});
    EXPECT_TRUE(run.errors.starts_with("The check runs without a screen: the display \"" + silent.display() +
                                       "\" (DISPLAY) cannot be reached.\n"))
        << run.errors;
    expectColdBenchmarkWithoutDesktop(run);
}

}  // namespace
