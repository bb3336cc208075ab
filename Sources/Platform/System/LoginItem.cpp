/*
 * Manages the XDG autostart desktop entry that starts the application at login. main builds one
 * item from the bundle's identifier, with a fallback, and from the bundle's executable, which is
 * empty when the application is unbundled; the entry goes in "autostart" under the configuration
 * home. registerItem writes the text entry() composes, and status reads that file back and
 * compares its Exec value with execValue of the same executable, so both sides depend on the same
 * escaping. FakeLoginItem counts calls and simulates results for tests.
 */
#include "Platform/System/LoginItem.hpp"

#include <system_error>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/Folders.hpp"
#include "Platform/System/AppBundle.hpp"

namespace vividra::platform {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and carriage returns from both ends; an all-blank text gives an empty
// string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::string identifier, fs::path executable, fs::path autostartFolder)
    : identifier_(std::move(identifier)), executable_(std::move(executable)), folder_(std::move(autostartFolder)) {}

AutostartLoginItem& AutostartLoginItem::main() {
    static AutostartLoginItem item = [] {
        const AppBundle& bundle = AppBundle::main();
        // An unbundled application gets an empty executable, which makes status report notFound
        // and registerItem throw.
        return AutostartLoginItem(bundle.identifier().value_or("vov.azizid.Adarevo"),
                                  bundle.isBundled() ? bundle.executable() : fs::path(),
                                  folders::configHome() / "autostart");
    }();
    return item;
}

std::string AutostartLoginItem::execValue(const fs::path& executable) {
    // Inside double quotes the format reserves '"', '`', '$' and '\', each escaped with
    // a backslash; '%' starts a field code and is doubled. The value as a whole is then
    // a string value, whose own escaping doubles every backslash.
    std::string quoted = "\"";
    // First stage, quoting for the Exec syntax: for example, /opt/a$b%c becomes "/opt/a\$b%%c"
    // with its quotes.
    for (const char c : executable.native()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // Second stage, string-value escaping: the example becomes "/opt/a\\$b%%c", and any newline,
    // tab or carriage return becomes a two-character escape, so the value stays on one line.
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else if (c == '\t') {
            value += "\\t";
        } else if (c == '\r') {
            value += "\\r";
        } else {
            value += c;
        }
    }
    return value;
}

std::string AutostartLoginItem::entry() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vividra\n"
           "Exec=" +
           execValue(executable_) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus AutostartLoginItem::status() const {
    // Without an executable, the item is notFound before any file is read.
    if (executable_.empty()) return LoginItemStatus::notFound;
    std::string bytes;
    try {
        // Any failure to read the entry counts as not registered.
        bytes = files::read(entryPath());
    } catch (const std::exception&) {
        return LoginItemStatus::notRegistered;
    }
    bool runsUs = false;
    bool off = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // A final line with no newline ends at the text's end; start then passes size() and the
        // loop stops.
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::string_view line(bytes.data() + start, end - start);
        start = end + 1;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        // runsUs is reassigned on every Exec line, so only the last Exec line decides.
        if (key == "Exec") runsUs = value == execValue(executable_);
        // A Hidden or disabled flag anywhere turns the item off, whatever its position relative to
        // Exec.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            off = true;
        }
    }
    return runsUs && !off ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void AutostartLoginItem::registerItem() {
    if (executable_.empty()) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                                     "The application is not installed as a bundle");
    // The folder must exist before the atomic write can place the file.
    fs::create_directories(folder_);
    files::writeAtomically(entryPath(), entry());
}

void AutostartLoginItem::unregisterItem() {
    std::error_code error;
    // Removing an absent entry is not an error, so unregistering twice succeeds.
    fs::remove(entryPath(), error);
    if (error) throw fs::filesystem_error("Could not remove the login item", entryPath(), error);
}

void FakeLoginItem::registerItem() {
    // Calls are counted even when they fail.
    ++calls;
    if (failing) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted), "login item");
    // On failure the throw comes first, so current keeps its earlier value.
    current = afterRegister;
}

void FakeLoginItem::unregisterItem() {
    ++calls;
    if (failing) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted), "login item");
    current = LoginItemStatus::notRegistered;
}

}  // namespace vividra::platform
