// The executable in its bundle: it starts on the test's X display with a data folder of
// the test's, and SIGTERM or SIGINT end it cleanly with exit code 0; a check run they cut
// short ends with the signal's status and a report that says so.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Skyloom/Shell/CheckDataFolder.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace {

namespace test = vividra::test;

// True once the process catches `signal` (its handler is installed): the caught-signal
// mask in /proc/<pid>/status.
bool catches(qint64 pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal - 1)) & 1ULL;
    }
    return false;
}

class ApplicationTest : public testing::TestWithParam<int> {};

TEST_P(ApplicationTest, StartsFromTheBundleAndEndsCleanlyOnATerminationSignal) {
    test::TempDir data;
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SKYLOOM_DATA_DIR", QString::fromStdString(data.path().string()));
    environment.insert("HOME", QString::fromStdString(data.path().string()));
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start(QStringLiteral(VIVIDRA_BUNDLE_DIR "/Contents/MacOS/Vividra"), {});
    ASSERT_TRUE(application.waitForStarted(30'000)) << application.errorString().toStdString();

    ASSERT_TRUE(test::runUntil([&] { return catches(application.processId(), GetParam()); }))
        << "the application never installed its termination handler";
    ::kill(static_cast<pid_t>(application.processId()), GetParam());
    ASSERT_TRUE(application.waitForFinished(30'000)) << "the application did not end";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ApplicationTest, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

TEST(ApplicationCheckRunTest, SIGTERMDuringTheSelfCheckEndsItWithStatus143AndAFailedReport) {
    test::TempDir home;
    const std::filesystem::path data = home / "check";
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SKYLOOM_DATA_DIR", QString::fromStdString(data.string()));
    environment.insert("HOME", QString::fromStdString(home.path().string()));
    environment.insert("TMPDIR", QString::fromStdString(home.path().string()));
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start(QStringLiteral(VIVIDRA_BUNDLE_DIR "/Contents/MacOS/Vividra"), {QStringLiteral("--self-check")});
    ASSERT_TRUE(application.waitForStarted(30'000)) << application.errorString().toStdString();

    // The guard marks the run's folder in the same turn that starts the mode.
    ASSERT_TRUE(test::runUntil([&] {
        return catches(application.processId(), SIGTERM) &&
               std::filesystem::exists(data / vividra::checkDataFolder::markerName);
    })) << "the self-check never started";
    ::kill(static_cast<pid_t>(application.processId()), SIGTERM);
    ASSERT_TRUE(application.waitForFinished(60'000)) << "the self-check did not end";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 143);

    std::ifstream file(data / "self-check.json");
    std::stringstream text;
    text << file.rdbuf();
    const vividra::Json report = vividra::json::parse(text.str());
    ASSERT_FALSE(report["checks"].empty());
    EXPECT_EQ(report["checks"].back()["name"], "run-interrupted");
    EXPECT_EQ(report["checks"].back()["pass"], false);
    EXPECT_GE(report["failed"].get<int>(), 1);
    // The report is also what the run printed.
    EXPECT_EQ(application.readAllStandardOutput().toStdString(), text.str() + "\n");
}

}  // namespace
