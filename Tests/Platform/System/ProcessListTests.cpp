// The processes of the calling user by id and name, over a folder laid out like /proc
// and over the system's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Platform/System/ProcessList.hpp"
#include "Support/TempDir.hpp"

using namespace vividra::platform;
using vividra::test::TempDir;

namespace {

namespace fs = std::filesystem;

// The user the fake processes belong to by default and the user the list is built for; a status
// file with any other uid marks a process of someone else.
constexpr uid_t ownUser = 1000;

// A /proc-like tree: one folder per process with the files the list reads.
class FakeProc {
public:
    // A process of `user`; each of `exe`, `cmdline` and `comm` is left out when empty.
    void add(int pid, const std::string& exe, const std::string& cmdline, const std::string& comm,
             uid_t user = ownUser) const {
        // The status file goes first: create_symlink needs the pid folder to exist already. Its
        // Uid line gives `user` as both the real and the effective id.
        const std::string folder = std::to_string(pid);
        root.write(folder + "/status", "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + std::to_string(user) +
                                           "\t" + std::to_string(user) + "\t0\t0\nGid:\t0\t0\t0\t0\n");
        // Only the link text matters, so the target need not exist; a " (deleted)" suffix is
        // stored the same way.
        if (!exe.empty()) fs::create_symlink(exe, root / (folder + "/exe"));
        // Written as given, so embedded NUL separators between arguments are kept.
        if (!cmdline.empty()) root.write(folder + "/cmdline", cmdline);
        // The trailing newline matches how the kernel writes comm.
        if (!comm.empty()) root.write(folder + "/comm", comm + "\n");
    }
    // Rooted at the temporary folder instead of /proc.
    LinuxProcessList list() const { return LinuxProcessList(root.path(), ownUser); }

    TempDir root;
};

TEST(ProcessList, NamesAProcessByItsExecutableElseItsFirstArgumentElseItsCommand) {
    // The last component is 16 characters long, and the comm values below are the same name cut
    // one character short. Only the executable link gives the full name.
    const std::string bundled = "/opt/Vividra.app/Contents/Extensions/SkyloomExtension.appex/Contents/MacOS/SkyloomExtension";
    // 40 bytes, longer than the 32-byte name limit the expected result is cut to.
    const std::string longName(40, 'n');
    struct Case {
        const char* what;
        std::string exe, cmdline, comm;
        std::optional<std::string> name;
    };
    // For the first and third cases the explicit lengths (14 and 20) keep the embedded NUL. In the
    // third case the name is the last path component of the text before that NUL.
    const std::vector<Case> cases{
        {"the executable's last component", bundled, std::string("renamed\0--flag", 14), "SkyloomExtensio",
         "SkyloomExtension"},
        {"an executable replaced since it started", bundled + " (deleted)", "", "", "SkyloomExtension"},
        {"the first argument when the executable cannot be read", "", std::string("/usr/bin/helper\0/x/y", 20), "comm",
         "helper"},
        {"the command as the last resort", "", "", "SkyloomExtensio", "SkyloomExtensio"},
        {"an executable name cut to 32 bytes", "/bin/" + longName, "", "", std::string(32, 'n')},
        {"a process with nothing to name it by", "", "", "", std::nullopt},
    };
    FakeProc proc;
    int pid = 100;
    // The pre-increment gives the cases pids 101 to 106 in order.
    for (const Case& c : cases) proc.add(++pid, c.exe, c.cmdline, c.comm);
    const LinuxProcessList list = proc.list();
    // Reset so the second loop asks for the same pids the first loop created.
    pid = 100;
    for (const Case& c : cases) EXPECT_EQ(list.name(++pid), c.name) << c.what;
    // No folder 999 was made, so there is nothing to read.
    EXPECT_EQ(list.name(999), std::nullopt) << "a process that is gone";
}

TEST(ProcessList, ListsOnlyTheUsersOwnProcessesAndOnlyNumericEntries) {
    FakeProc proc;
    proc.add(7, "/bin/mine", "", "");
    // Owned by ownUser + 1, so it must be left out.
    proc.add(8, "/bin/theirs", "", "", ownUser + 1);
    proc.add(9, "/bin/mine-too", "", "");
    // A non-numeric folder is skipped even though its uid matches.
    proc.root.write("self/status", "Uid:\t1000\t1000\t1000\t1000\n");
    // A folder named 0 is left out too, though it is numeric and owned by the user.
    proc.root.write("0/status", "Uid:\t1000\t1000\t1000\t1000\n");
    // A folder without a status file stands for a process that ended while the folder was listed,
    // and it is skipped.
    proc.root.write("12/cmdline", "no status: ended meanwhile");

    std::vector<std::int32_t> ids = proc.list().ids();
    // Directory order is unspecified, so sort before comparing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{7, 9}));
    // A root that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(LinuxProcessList(proc.root / "missing", ownUser).ids().empty());
}

TEST(ProcessList, FindsTheCallingProcessInTheSystemsList) {
    const LinuxProcessList& list = LinuxProcessList::shared();
    const std::vector<std::int32_t> ids = list.ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), ::getpid()), ids.end());
    // /proc/self/exe resolves to the test binary itself.
    const std::string executable = fs::read_symlink("/proc/self/exe").filename().string();
    // The expected name is cut to the same limit the list applies.
    EXPECT_EQ(list.name(::getpid()), executable.substr(0, LinuxProcessList::nameLimit));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "/proc lists processes by id";
}

}  // namespace
