// The autostart entry: what it starts, how the path is quoted, and what counts as on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/System/LoginItem.hpp"
#include "Platform/System/Processes.hpp"
#include "Support/TempDir.hpp"

using namespace vividra::platform;
using vividra::test::TempDir;
namespace fs = std::filesystem;

TEST(LoginItemTest, TheExecutableIsOneQuotedArgumentWhateverItsName) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/Vividra.app/Contents/MacOS/Vividra", R"("/opt/Vividra.app/Contents/MacOS/Vividra")"},
        {"/home/a b/Vividra", R"("/home/a b/Vividra")"},
        {"/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")"},
        {"/x/a\"b", R"("/x/a\\"b")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"/x/100%u", R"("/x/100%%u")"},
        {"/x/a\nExec=evil", R"("/x/a\nExec=evil")"},
    };
    // The expected values are as written to the entry file. The path is double-quoted, and $,
    // backquote and double quote each get two backslashes while a backslash becomes four, since
    // Exec quoting and then string escaping each add a level. % is doubled, and a newline becomes
    // backslash n, so it cannot start a new key line.
    for (const auto& c : cases) EXPECT_EQ(AutostartLoginItem::execValue(c.path), c.exec) << c.path;
}

TEST(LoginItemTest, RegisteringWritesAnEntryThatRunsTheApplication) {
    TempDir temp;
    // The autostart folder is passed in, so the entry goes under a temporary folder.
    AutostartLoginItem item("vov.azizid.Adarevo", "/opt/Vividra.app/Contents/MacOS/Vividra", temp / "autostart");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    // The entry is the identifier plus .desktop in the given folder.
    EXPECT_EQ(item.entryPath(), temp / "autostart" / "vov.azizid.Adarevo.desktop");
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_NO_THROW(item.unregisterItem()) << "an absent entry is already off";
}

TEST(LoginItemTest, AnEntryTurnedOffOrRunningSomethingElseIsNotEnabled) {
    TempDir temp;
    AutostartLoginItem item("vov.azizid.Adarevo", "/opt/Vividra", temp.path());
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=\"/opt/Vividra\"\n";
    // Hidden=true and X-GNOME-Autostart-enabled=false each switch an entry off, and an Exec naming
    // another program is not this item, so all three read as notRegistered.
    for (const std::string& bytes : {entry + "Hidden=true\n", entry + "X-GNOME-Autostart-enabled=false\n",
                                     std::string("[Desktop Entry]\nExec=\"/opt/Other\"\n")}) {
        files::writeAtomically(item.entryPath(), bytes);
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered) << bytes;
    }
    files::writeAtomically(item.entryPath(), entry);
    // A hand-written entry reads as enabled, so status goes by the file's contents and not by a
    // past registerItem call.
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    // An empty executable path gives notFound, and registering then throws.
    AutostartLoginItem unbundled("vov.azizid.Adarevo", fs::path(), temp.path());
    EXPECT_EQ(unbundled.status(), LoginItemStatus::notFound);
    EXPECT_ANY_THROW(unbundled.registerItem());
}

TEST(LoginItemTest, TheEntryIsAValidDesktopEntry) {
    TempDir temp;
    // A space and a $ in the path give the validator quoting to check.
    AutostartLoginItem item("vov.azizid.Adarevo", temp / "Vivid $ra.app/Contents/MacOS/Vividra", temp.path());
    item.registerItem();
    auto validator = ChildProcess::launch("/usr/bin/desktop-file-validate", {item.entryPath().string()}, true);
    while (validator.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Once the validator exits, status 0 means it accepted the entry; its standard error explains
    // any failure.
    EXPECT_EQ(validator.terminationStatus(), 0) << validator.standardError();
}
