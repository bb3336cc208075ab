// The extension's log file: line form, rotation at the size limit with two older
// generations, the verbose switch read once, and lines from many threads while the file
// rotates over and over.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FileSystem/FileDescriptor.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
namespace fs = std::filesystem;
using extension::ExtensionLog;

namespace {

// A missing file reads as an empty string, so a generation that was never written compares equal
// to "".
std::string contents(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return {};
    return platform::files::read(file);
}

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> result;
    std::istringstream in(contents(file));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

class ExtensionLogTest : public ::testing::Test {
protected:
    fs::path documents() const { return temp / "Documents"; }
    // Generation 0 is the current file extension.log; generation n is extension.n.log.
    fs::path log(int generation = 0) const {
        return documents() / (generation == 0 ? "extension.log" : "extension." + std::to_string(generation) + ".log");
    }

    test::TempDir temp;
    platform::ManualClock clock{1'772'358'067.25};  // 2026-03-01T09:41:07.250Z
};

}  // namespace

TEST_F(ExtensionLogTest, WritesOneStampedLinePerMessageAndCreatesTheFolder) {
    // Constructing the log creates its folder; the file itself is expected only once something is
    // written.
    ExtensionLog extensionLog(documents(), clock);
    EXPECT_TRUE(fs::is_directory(documents()));
    EXPECT_EQ(extensionLog.logURL(), log());
    extensionLog.write("[VideoLibrary] Removed: A");
    // 0.250 + 0.0009 = 0.2509 seconds, so the stamp stays at .250.
    clock.advance(0.0009);  // milliseconds are cut, not rounded
    // A newline inside a message is written as is: one write can span two physical lines, followed
    // by a single trailing newline.
    extensionLog.write("two\nphysical lines");
    EXPECT_EQ(contents(log()),
              "[2026-03-01T09:41:07.250Z] [VideoLibrary] Removed: A\n"
              "[2026-03-01T09:41:07.250Z] two\nphysical lines\n");

    EXPECT_EQ(extension::logTimestamp(0.0), "1970-01-01T00:00:00.000Z");
    // The .999 fraction is kept as is and not carried into the next second.
    EXPECT_EQ(extension::logTimestamp(951'782'400.999), "2000-02-29T00:00:00.999Z");
}

TEST_F(ExtensionLogTest, RotatesBeforeTheLineThatFindsTheFileAtTheLimit) {
    // Every line written below has this exact length, so the file size is a whole number of lines.
    const std::string line = "[2026-03-01T09:41:07.250Z] 0123456789\n";
    const auto size = static_cast<std::int64_t>(line.size());
    struct Case {
        std::int64_t limit;
        std::size_t linesBeforeRotation;
    };
    // Limit 2·size: the third write finds the file at the limit and rotates, giving 2 and 2. Limit
    // 2·size+1: the fourth write finds 3·size and rotates, giving 3 and 1. Limit 2·size−1: the
    // third write finds 2·size, over the limit, giving 2 and 2.
    for (const Case c : {Case{2 * size, 2}, Case{2 * size + 1, 3}, Case{2 * size - 1, 2}}) {
        SCOPED_TRACE(c.limit);
        // Each case starts from an empty folder so earlier generations do not count.
        fs::remove_all(documents());
        ExtensionLog extensionLog(documents(), clock, c.limit);
        for (int i = 0; i < 4; ++i) extensionLog.write("0123456789");
        EXPECT_EQ(lines(log(1)).size(), c.linesBeforeRotation);
        EXPECT_EQ(lines(log()).size(), 4 - c.linesBeforeRotation);
    }
}

TEST_F(ExtensionLogTest, RotationShiftsTheGenerationsAndDropsStrayOnes) {
    fs::create_directories(documents());
    // 101 bytes, already past the limit of 50 used below.
    platform::files::writeAtomically(log(), std::string(100, 'c') + "\n");
    platform::files::writeAtomically(log(1), "first\n");
    platform::files::writeAtomically(log(2), "second\n");
    platform::files::writeAtomically(log(4), "stray\n");
    platform::files::writeAtomically(documents() / "extension.9.log", "not ours\n");

    ExtensionLog extensionLog(documents(), clock, 50);
    extensionLog.write("opens and appends");  // the first line only opens the file
    // The earlier file's line plus the new one, although the file was already over the limit.
    EXPECT_EQ(lines(log()).size(), 2u);
    // This write finds the file over the limit: the current file becomes .1, the old .1 becomes
    // .2, and the old .2 ("second") is dropped.
    extensionLog.write("new file");
    extensionLog.write("appended");

    EXPECT_EQ(lines(log()), (std::vector<std::string>{"[2026-03-01T09:41:07.250Z] new file",
                                                       "[2026-03-01T09:41:07.250Z] appended"}));
    EXPECT_EQ(lines(log(1)).front(), std::string(100, 'c'));
    EXPECT_EQ(contents(log(2)), "first\n");
    // Rotation is expected to remove extension.4.log while leaving extension.9.log in place.
    EXPECT_FALSE(fs::exists(log(4)));
    EXPECT_TRUE(fs::exists(documents() / "extension.9.log"));
}

TEST_F(ExtensionLogTest, AnUnopenableLogIsReplacedByAFreshFileThatLaterLinesAppendTo) {
    // A dangling link cannot be opened without creating: the empty file replaces it.
    fs::create_directories(documents());
    // The link points into a folder that does not exist.
    fs::create_symlink(temp / "missing" / "target.log", log());
    ExtensionLog extensionLog(documents(), clock);
    extensionLog.write("one");
    extensionLog.write("two");
    EXPECT_FALSE(fs::is_symlink(log()));
    EXPECT_EQ(lines(log()).size(), 2u);

    // A folder in its place cannot be replaced at all: nothing is written, nothing fails.
    const fs::path blocked = temp / "Blocked";
    fs::create_directories(blocked / "extension.log");
    ExtensionLog refused(blocked, clock);
    // The write is dropped without an exception, and the folder is left standing.
    refused.write("dropped");
    EXPECT_TRUE(fs::is_directory(blocked / "extension.log"));
}

TEST_F(ExtensionLogTest, VerboseModeIsDecidedAtTheFirstTraceAndBuildsTextsOnlyThen) {
    // Counts how often the message is built, which shows whether trace called the lambda at all.
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::string("  [teardown] grace fired");
    };
    {
        ExtensionLog quiet(documents(), clock);
        quiet.trace(message);
        // The switch file appears only after the first trace, so this log stays quiet for the rest
        // of its life.
        platform::files::writeAtomically(documents() / "VERBOSE_LOG", "");
        quiet.trace(message);
        EXPECT_FALSE(quiet.verboseLoggingEnabled());
        EXPECT_EQ(built, 0);
        EXPECT_EQ(contents(log()), "");
    }
    ExtensionLog verbose(documents(), clock);  // the next start of the extension
    verbose.trace(message);
    // Removing the switch after the first trace does not turn verbose logging off either.
    fs::remove(documents() / "VERBOSE_LOG");
    verbose.trace(message);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(lines(log()).size(), 2u);

    // The diagnostic switches are checked on each call by the file's presence; its contents do not
    // matter.
    EXPECT_FALSE(extension::diagnosticSwitch::isPresent(documents(), extension::diagnosticSwitch::colorDiagnostics));
    platform::files::writeAtomically(documents() / "COLOR_DIAG", "anything");
    EXPECT_TRUE(extension::diagnosticSwitch::isPresent(documents(), extension::diagnosticSwitch::colorDiagnostics));
}

// Eight threads log while the file crosses its limit many times; meanwhile the test opens
// files of its own, which take the numbers of descriptors that rotations close. Every line
// must land whole and stamped in the log, none in the test's files.
TEST_F(ExtensionLogTest, ManyThreadsLogWhileTheFileRotatesAndEveryLineStaysWholeInTheLog) {
    constexpr int threads = 8;
    constexpr int perThread = 1000;
    const std::string padding(60, 'x');
    // Each line is roughly 105 bytes, so 8000 of them fill this 8 KiB limit about a hundred times.
    ExtensionLog extensionLog(documents(), clock, 8 * 1024);

    std::atomic<bool> done{false};
    std::vector<fs::path> ownFiles;
    // Opens and discards files until `done`, keeping at most eight in its vector and cycling
    // through 64 names, so descriptor numbers are freed and taken again throughout the run.
    std::jthread opener([&] {
        std::vector<platform::FileDescriptor> open;
        for (int i = 0; !done.load(); ++i) {
            const fs::path file = temp / ("own-" + std::to_string(i % 64));
            open.emplace_back(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
            if (open.size() > 8) open.erase(open.begin());
        }
    });
    {
        // The jthreads join at the end of this block, so every write has finished before `done` is
        // set.
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    extensionLog.write("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding);
                }
            });
        }
    }
    done = true;
    opener.join();

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(documents())) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    // However many rotations happened, only the current file and two older generations remain.
    EXPECT_EQ(names, (std::vector<std::string>{"extension.1.log", "extension.2.log", "extension.log"}));

    // The clock never moves, so every stamp is the same; regex_match demands the whole line, so a
    // torn or merged line fails.
    const std::regex whole(R"(\[2026-03-01T09:41:07\.250Z\] thread [0-7] line \d+ x{60})");
    for (int generation = 0; generation < 3; ++generation) {
        const auto written = lines(log(generation));
        EXPECT_FALSE(written.empty());
        for (const auto& line : written) ASSERT_TRUE(std::regex_match(line, whole)) << line;
        // Every file ends on a newline, so none was left with a partial last line.
        EXPECT_EQ(contents(log(generation)).back(), '\n');
    }
    for (int i = 0; i < 64; ++i) {
        const fs::path file = temp / ("own-" + std::to_string(i));
        // Any of the test's own files that exists must still be empty: no log line went into them.
        if (fs::exists(file)) EXPECT_EQ(fs::file_size(file), 0u) << file;
    }
}
