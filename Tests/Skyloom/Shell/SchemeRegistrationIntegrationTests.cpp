// The desktop entry of the bundle, installed for the user: a valid entry that runs the
// executable with the URLs, written only when it differs, and found by the desktop as the
// handler of "vividra" and "skyloom" URLs once the MIME cache is refreshed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/wait.h>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Shell/SchemeRegistration.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
namespace schemeRegistration = vividra::schemeRegistration;

const fs::path kBundledEntry = fs::path(VIVIDRA_BUNDLE_DIR) / "Contents/Resources/vov.azizid.Adarevo.desktop";

// Runs a tool with HOME and the XDG data folders inside `home` only; its standard output
// and exit code.
std::pair<std::string, int> run(const QString& program, const QStringList& arguments, const fs::path& home) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    environment.insert("XDG_DATA_DIRS", QString::fromStdString((home / "system").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30'000)) return {"(did not finish)", -1};
    return {process.readAll().toStdString(), process.exitCode()};
}

void waitFor(std::optional<vividra::platform::ChildProcess>& refresh) {
    ASSERT_TRUE(refresh.has_value()) << "no MIME cache refresh started";
    ASSERT_TRUE(test::runUntil([&] { return !refresh->isRunning(); }));
    EXPECT_EQ(refresh->terminationStatus(), 0);
}

TEST(SchemeRegistration, TheInstalledEntryRunsTheExecutableWithTheURLs) {
    const std::string bundled = vividra::platform::files::read(kBundledEntry);
    const std::string entry =
        schemeRegistration::installedEntry(bundled, "/Apps/My \"Best\" $Apps/Vividra.app/Contents/MacOS/Vividra");
    EXPECT_NE(entry.find("\nExec=\"/Apps/My \\\\\"Best\\\\\" \\\\$Apps/Vividra.app/Contents/MacOS/Vividra\" %U\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(entry.find("Exec=Vividra"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/vividra;x-scheme-handler/skyloom;\n"), std::string::npos);
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
}

TEST(SchemeRegistration, InstallsAValidEntryThatTheDesktopNamesAsTheSchemesHandler) {
    const test::TempDir home;
    const fs::path applications = home / "data/applications";
    // The desktop lists an entry only while its program exists.
    const fs::path executable = fs::path(VIVIDRA_BUNDLE_DIR) / "Contents/MacOS/Vividra";

    auto installation = schemeRegistration::install(kBundledEntry, executable, applications);
    EXPECT_TRUE(installation.written);
    waitFor(installation.refresh);
    const fs::path installed = applications / "vov.azizid.Adarevo.desktop";

    const auto [validation, valid] =
        run("desktop-file-validate", {QString::fromStdString(installed.string())}, home.path());
    EXPECT_EQ(valid, 0) << validation;
    EXPECT_EQ(validation.find("error"), std::string::npos) << validation;
    for (const char* scheme : {"x-scheme-handler/vividra", "x-scheme-handler/skyloom"}) {
        const auto [handlers, status] = run("gio", {"mime", scheme}, home.path());
        EXPECT_EQ(status, 0) << handlers;
        EXPECT_NE(handlers.find("vov.azizid.Adarevo.desktop"), std::string::npos) << scheme << ": " << handlers;
    }

    // The same entry again: nothing is written and nothing refreshed.
    const auto written = fs::last_write_time(installed);
    auto again = schemeRegistration::install(kBundledEntry, executable, applications);
    EXPECT_FALSE(again.written);
    EXPECT_FALSE(again.refresh.has_value());
    EXPECT_EQ(fs::last_write_time(installed), written);

    // The bundle moved: the entry follows the executable.
    auto moved = schemeRegistration::install(kBundledEntry, home / "Other/Vividra", applications);
    EXPECT_TRUE(moved.written);
    waitFor(moved.refresh);
    EXPECT_NE(vividra::platform::files::read(installed).find((home / "Other/Vividra").string()), std::string::npos);
}

}  // namespace
