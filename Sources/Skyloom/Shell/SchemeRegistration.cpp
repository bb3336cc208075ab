/*
 * Writes the application's desktop entry into the applications folder. `installedEntry` copies the
 * bundled entry line by line and replaces any "Exec=" line. `install` compares the result with
 * what is already installed, writes it atomically only when they differ, and then starts the cache
 * tool when it can be found. A caller may keep the returned child process to wait for the refresh.
 */
#include "Skyloom/Shell/SchemeRegistration.hpp"

#include <QStandardPaths>
#include <QString>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/Folders.hpp"
#include "Platform/System/LoginItem.hpp"

namespace vividra::schemeRegistration {

namespace fs = std::filesystem;

std::string installedEntry(std::string_view bundled, const fs::path& executable) {
    std::string entry;
    std::size_t start = 0;
    while (start < bundled.size()) {
        // A last line without a newline ends at the text's end.
        const std::size_t end = std::min(bundled.find('\n', start), bundled.size());
        const std::string_view line = bundled.substr(start, end - start);
        if (line.starts_with("Exec=")) {
            entry += "Exec=" + platform::AutostartLoginItem::execValue(executable) + " %U";
        } else {
            entry += line;
        }
        // A newline follows every line, so the result always ends with one even when `bundled`
        // does not.
        entry += '\n';
        start = end + 1;
    }
    return entry;
}

fs::path applicationsFolder() { return platform::folders::dataHome() / "applications"; }

Installation install(const fs::path& bundledEntry, const fs::path& executable, const fs::path& applications) {
    const std::string wanted = installedEntry(platform::files::read(bundledEntry), executable);
    const fs::path target = applications / std::string(entryName);
    // An installed file that cannot be read stays empty, compares unequal, and is rewritten.
    std::optional<std::string> current;
    try {
        current = platform::files::read(target);
    } catch (const std::exception&) {
    }
    Installation installation;
    // An identical file means no write and no cache refresh.
    if (current == wanted) return installation;
    fs::create_directories(applications);
    platform::files::writeAtomically(target, wanted);
    installation.written = true;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!tool.isEmpty()) {
        installation.refresh.emplace(
            platform::ChildProcess::launch(tool.toStdString(), {applications.string()}, /*captureStandardError*/ false));
    }
    return installation;
}

}  // namespace vividra::schemeRegistration
