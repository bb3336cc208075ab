/*
 * Tests the logging layer. A Logger tags each message with a subsystem, a category and a level and
 * hands a LogEntry to the installed sink. A LogCapture installs a recording sink for its lifetime
 * and puts back the previous one afterwards, and formatLogLine turns one entry into one line of
 * text. Further tests check the default sink on standard error and check that a Signposter hands
 * out distinct nonzero identifiers to many threads at once.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Logging/Log.hpp"

using namespace vividra::platform;

namespace {

TEST(Log, LoggersWriteTheirSubsystemCategoryAndLevelToTheInstalledSink) {
    LogCapture capture;
    const Logger logger("vov.azizid.Adarevo", "Media");
    logger.debug("d");
    logger.info("i");
    logger.notice("n");
    logger.error("e");
    logger.fault("f");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "vov.azizid.Adarevo Media debug d",
                                   "vov.azizid.Adarevo Media info i",
                                   "vov.azizid.Adarevo Media notice n",
                                   "vov.azizid.Adarevo Media error e",
                                   "vov.azizid.Adarevo Media fault f",
                               }));
    // entries keeps the structured fields, while lines holds the formatted text.
    EXPECT_EQ(capture.entries().front(), (LogEntry{"vov.azizid.Adarevo", "Media", LogLevel::debug, "d"}));
}

TEST(Log, OneEntryIsAlwaysOneLine) {
    const LogEntry entry{"s", "App", LogLevel::notice, "two\nlines\r and\ta \x1b escape"};
    // Newline, carriage return and the escape byte become visible escapes while the tab is kept,
    // so one message can never split into two lines of output.
    EXPECT_EQ(formatLogLine(entry), "s App notice two\\nlines\\r and\ta \\x1b escape");
}

TEST(Log, CapturesNestAndRestoreTheSinkBeforeThem) {
    const Logger logger("s", "App");
    LogCapture outer;
    {
        // This capture accepts info and above, so debug is off and the refused message reaches
        // neither capture.
        LogCapture inner(LogLevel::info);
        EXPECT_FALSE(logger.isEnabled(LogLevel::debug));
        EXPECT_TRUE(logger.isEnabled(LogLevel::info));
        logger.debug("refused");
        logger.info("inner");
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"s App info inner"});
    }
    // Leaving the inner scope puts back the outer capture, which accepts debug.
    EXPECT_TRUE(logger.isEnabled(LogLevel::debug));
    logger.notice("outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"s App notice outer"});
}

TEST(Log, TheDefaultSinkWritesLinesToStandardError) {
    int pipeEnds[2];
    // Standard error points at the pipe's write end only while logging. The extra write end is
    // closed at once, so the read loop below sees end of file once standard error is restored.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    // A null sink selects the default sink, which writes to standard error.
    Log::setSink(nullptr);
    const Logger logger("vov.azizid.Adarevo", "Desktop");
    logger.notice("first");
    logger.debug("second\nline");
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    std::string output;
    char buffer[256];
    // read returns 0 only after every write end is closed; the two short lines fit in the pipe's
    // buffer, so the writer never blocked.
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    EXPECT_EQ(output,
              "vov.azizid.Adarevo Desktop notice first\n"
              "vov.azizid.Adarevo Desktop debug second\\nline\n");
}

TEST(Log, SignpostIdentifiersAreUniqueAcrossThreads) {
    Signposter signposter("s", "Performance");
    // Each of eight threads fills its own vector with 1000 identifiers, so the vectors need no
    // lock; the jthreads join at the end of the block, before the results are read.
    std::vector<std::vector<std::uint64_t>> perThread(8);
    {
        std::vector<std::jthread> threads;
        for (auto& ids : perThread) {
            threads.emplace_back([&] {
                for (int index = 0; index < 1000; ++index) ids.push_back(signposter.makeSignpostID());
            });
        }
    }
    std::set<std::uint64_t> all;
    for (const auto& ids : perThread) all.insert(ids.begin(), ids.end());
    // 8000 distinct values means no identifier was handed out twice, and 0 is never one of them.
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(all.count(0), 0u);
}

}  // namespace
