/*
 * Tests CrashReports, which finds crash reports named as the executable's name plus a dash and
 * ending in ".ips" directly in the home folder's DiagnosticReports folder, and reads each into a
 * TelemetryCrash. A report is a JSON header line followed by a JSON body. The header gives the
 * version and day; the body gives the exception, the termination reason and the faulting thread's
 * frames. count counts every matching file, readable or not. recent walks files newest first by
 * modification time, and its limit counts files, not records. The fixture points $HOME at a
 * temporary folder, and place writes reports there with chosen ages.
 */
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Skyloom/Diagnostics/CrashReports.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

using namespace vividra;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

// A temporary home folder, made the process's $HOME for the test's duration, with
// its crash-report folder.
class CrashReportsTest : public ::testing::Test {
protected:
    // Points $HOME at the temporary folder so that CrashReports::directory() and the redaction of
    // home paths resolve inside it.
    CrashReportsTest() { homeVariable_.set(home_.path()); }

    fs::path reports() const { return home_.path() / "Library/Logs/DiagnosticReports"; }

    // Writes a report `age` seconds old; "@HOME@" in the text stands for the home folder.
    fs::path place(std::string_view name, std::string text, int age = 0) const {
        // Replaces every six-character "@HOME@" with the home path, so fixtures can hold home
        // paths that reading must turn into "~".
        for (auto at = text.find("@HOME@"); at != std::string::npos; at = text.find("@HOME@", at)) {
            text.replace(at, 6, home_.path().string());
        }
        const fs::path file = home_.write(("Library/Logs/DiagnosticReports/" + std::string(name)), text);
        // Backdates the file by age seconds; recent orders by this time, not by name.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(age));
        return file;
    }

    std::optional<TelemetryCrash> read(const Json& header, const Json& body) const {
        // Writes the header as a single line and the body after the line feed, the shape a report
        // must have to be read.
        return CrashReports::crash(place("Vividra-probe.ips", header.dump() + "\n" + body.dump(2)), "Vividra");
    }

    test::TempDir home_;

private:
    const test::ScopedEnvironment homeVariable_{"HOME"};
};

// Gives appVersion "1.0-7" and, as the day, the first ten characters of the timestamp.
const Json plainHeader = Json{{"app_version", "1.0"}, {"build_version", "7"}, {"timestamp", "2024-01-02 03:04:05"}};

// Thread 0 is the faulting one, and the default usedImages has one image named after the
// executable, so imageIndex 0 resolves to it.
Json bodyWithFrames(Json frames, Json images = Json::array({Json{{"name", "Vividra"}}})) {
    return Json{{"faultingThread", 0}, {"threads", Json::array({Json{{"frames", std::move(frames)}}})},
                {"usedImages", std::move(images)}};
}

TEST_F(CrashReportsTest, ReadsTheNewestReadableReportsOfTheExecutableOnly) {
    place("Vividra-2024-05-01-100000.ips", test::readFixture("CrashReports/segfault.ips"), 300);
    place("Vividra-2024-06-12-235959.ips", test::readFixture("CrashReports/abort.ips"), 200);
    // Newest but unreadable: count includes it while recent yields no record for it.
    place("Vividra-2024-07-01-080000.ips", "this report was cut short", 100);  // newest, unreadable
    place("Vividra2-x.ips", test::readFixture("CrashReports/abort.ips"));
    place("vividra-y.ips", test::readFixture("CrashReports/abort.ips"));

    // Three: the two readable reports and the unreadable one; the other prefix and the lowercase
    // name do not match.
    EXPECT_EQ(CrashReports::count("Vividra", reports()), 3U);

    const auto crashes = CrashReports::recent("Vividra", 10, reports());
    ASSERT_EQ(crashes.size(), 2U);
    // The abort report, 200 seconds old, is newer than the segfault report, 300 seconds old, so it
    // comes first.
    EXPECT_EQ(crashes[0], (TelemetryCrash{.appVersion = "1.5-90",
                                          .exception = "EXC_CRASH",
                                          .reason = std::nullopt,
                                          .frames = {"Vividra DesktopEngine.commit()"},
                                          .day = "2024-06-12"}));
    // The reason and frames have home paths turned into "~".
    EXPECT_EQ(crashes[1], (TelemetryCrash{.appVersion = "1.4-87",
                                          .exception = "EXC_BAD_ACCESS",
                                          .reason = "Segmentation fault: 11 in ~/Applications/Vividra.app",
                                          .frames = {"Vividra MediaStore.resolve(~/Movies/clip.mov)",
                                                     "Vividra AppModel.apply in ~/src/AppModel.swift",
                                                     "Render VividraKit.render"},
                                          .day = "2024-05-01"}));

    AppSettings settings;
    settings.telemetryConsent = TelemetryConsent::granted;
    settings.telemetryInstallID = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    const auto envelope = Telemetry::report(settings, {{"launches", 3}}, {}, crashes, {"1.5", "90", "6.1.0", "unknown"});
    ASSERT_TRUE(envelope.has_value());
    // The envelope built from these crashes holds neither the home folder's name nor its path.
    EXPECT_THAT(Telemetry::forbiddenContent(*envelope, {"tester", home_.path().filename().string(), home_.path().string()}),
                IsEmpty());
}

TEST_F(CrashReportsTest, TheDirectoryIsInTheHomeFolder) {
    // With no folder given, the directory follows $HOME.
    EXPECT_EQ(CrashReports::directory(), reports());
    place("Vividra-a.ips", test::readFixture("CrashReports/abort.ips"));
    EXPECT_EQ(CrashReports::count("Vividra"), 1U);
    EXPECT_EQ(CrashReports::recent("Vividra", 10).size(), 1U);
}

TEST_F(CrashReportsTest, AMissingFolderHasNoReports) {
    EXPECT_THAT(CrashReports::recent("Vividra", 10, reports()), IsEmpty());
    EXPECT_EQ(CrashReports::count("Vividra", reports()), 0U);
}

TEST_F(CrashReportsTest, OnlyExactNamesInTheFolderItselfAreReports) {
    const std::string report = test::readFixture("CrashReports/abort.ips");
    // Each name breaks one rule: case, extension, the dash after the name, the folder level, or a
    // leading character.
    for (const char* name : {"VIVIDRA-a.ips", "Vividra-b.IPS", "Vividra2-c.ips", "Vividra-d.ips.bak", "Vividra.ips",
                             "Vividra_e.ips", "sub/Vividra-f.ips", "xVividra-g.ips"}) {
        place(name, report);
    }
    EXPECT_EQ(CrashReports::count("Vividra", reports()), 0U);
    EXPECT_THAT(CrashReports::recent("Vividra", 10, reports()), IsEmpty());

    // Nothing after the dash still matches.
    place("Vividra-.ips", report);
    EXPECT_EQ(CrashReports::count("Vividra", reports()), 1U);
    EXPECT_EQ(CrashReports::recent("Vividra", 10, reports()).size(), 1U);
}

TEST_F(CrashReportsTest, TheLimitCountsReportsNotRecords) {
    const std::string readable = test::readFixture("CrashReports/abort.ips");
    place("Vividra-old1.ips", readable, 500);
    place("Vividra-old2.ips", readable, 400);
    for (const char* name : {"Vividra-bad1.ips", "Vividra-bad2.ips", "Vividra-bad3.ips"}) {
        // A single line with no body makes the report unreadable.
        place(name, "{}", 10);  // one line: no body
    }
    EXPECT_THAT(CrashReports::recent("Vividra", 0, reports()), IsEmpty());
    // The three newest files are the unreadable ones, so a limit of 3 is used up with no record.
    EXPECT_THAT(CrashReports::recent("Vividra", 3, reports()), IsEmpty());
    // The fourth file is old2, readable, giving one record.
    EXPECT_EQ(CrashReports::recent("Vividra", 4, reports()).size(), 1U);
    EXPECT_EQ(CrashReports::recent("Vividra", 100, reports()).size(), 2U);
    EXPECT_EQ(CrashReports::count("Vividra", reports()), 5U);
}

TEST_F(CrashReportsTest, RecentIsNewestFirst) {
    const Json body = Json{{"exception", Json{{"type", "T"}}}};
    for (const auto& [name, age] : {std::pair{"Vividra-1.ips", 30}, {"Vividra-2.ips", 10}, {"Vividra-3.ips", 20}}) {
        // The timestamp is the stem, shorter than ten characters, so each day is the whole stem
        // and shows the order; ages 10, 20 and 30 give 2, 3, 1, cut to two.
        place(name, Json{{"timestamp", fs::path(name).stem().string()}}.dump() + "\n" + body.dump(), age);
    }
    std::vector<std::string> days;
    for (const auto& crash : CrashReports::recent("Vividra", 2, reports())) days.push_back(crash.day);
    EXPECT_THAT(days, ElementsAre("Vividra-2", "Vividra-3"));
}

TEST_F(CrashReportsTest, UnreadableFilesGiveNoRecord) {
    EXPECT_EQ(CrashReports::crash(reports() / "Vividra-missing.ips", "Vividra"), std::nullopt);
    // A folder with a report's name is not read as a report.
    fs::create_directories(reports() / "Vividra-folder.ips");
    EXPECT_EQ(CrashReports::crash(reports() / "Vividra-folder.ips", "Vividra"), std::nullopt);

    const std::string body = R"({"exception": {"type": "T"}})";
    for (const std::string& text : {
             std::string(R"({"app_version": "1"})"),                  // one line only
             std::string(R"({"app_version": "1"})") + "\n",           // nothing after the line feed
             std::string("[1, 2]\n") + body,                          // header not an object
             std::string("{}\n[") + body + "]",                       // body not an object
             std::string("{\"app_version\": \"\xFF\"}\n") + body,     // not UTF-8
             std::string("{}\n{\"faultingThread\": 1e400}"),          // not JSON a reader can hold
         }) {
        EXPECT_EQ(CrashReports::crash(place("Vividra-x.ips", text), "Vividra"), std::nullopt) << text;
    }
    // Blank lines between the header and body, and a trailing line feed, still read.
    EXPECT_TRUE(CrashReports::crash(place("Vividra-x.ips", "{}\n\n" + body + "\n"), "Vividra").has_value());
}

TEST_F(CrashReportsTest, HeaderFieldsAndTheirFallbacks) {
    struct Case {
        Json header;
        std::string appVersion;
        std::string day;
    };
    // The version is "app_version-build_version", with "?" for a missing or non-string part; the
    // day is the timestamp's first ten characters, all of a shorter string, or empty when it is
    // missing or not a string.
    const std::vector<Case> cases{
        {plainHeader, "1.0-7", "2024-01-02"},
        {Json{{"app_version", "1.0"}}, "1.0-?", ""},
        {Json::object(), "?-?", ""},
        {Json{{"app_version", 1}, {"build_version", nullptr}, {"timestamp", 5}}, "?-?", ""},
        {Json{{"timestamp", "2024-1-2"}}, "?-?", "2024-1-2"},
        {Json{{"timestamp", "2024-01-02"}}, "?-?", "2024-01-02"},
        {Json{{"timestamp", "2024-01-0\u0301" "2 x"}}, "?-?", "2024-01-0\u0301" "2"},  // ten characters, not bytes
    };
    for (const auto& c : cases) {
        const auto crash = read(c.header, Json::object());
        ASSERT_TRUE(crash.has_value()) << c.header;
        EXPECT_EQ(crash->appVersion, c.appVersion) << c.header;
        EXPECT_EQ(crash->day, c.day) << c.header;
    }
}

TEST_F(CrashReportsTest, ExceptionAndReason) {
    struct Case {
        Json body;
        std::string exception;
        std::optional<std::string> reason;
    };
    // The exception is the string type, else the string signal, else "unknown", including when
    // exception is not an object.
    const std::vector<Case> cases{
        {Json{{"exception", Json{{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}}}}, "EXC_BAD_ACCESS", std::nullopt},
        {Json{{"exception", Json{{"signal", "SIGABRT"}}}}, "SIGABRT", std::nullopt},
        {Json{{"exception", Json{{"type", 5}, {"signal", "SIGBUS"}}}}, "SIGBUS", std::nullopt},
        {Json{{"exception", Json{{"codes", "0x1"}}}}, "unknown", std::nullopt},
        {Json{{"exception", "EXC_CRASH"}}, "unknown", std::nullopt},
        {Json{{"termination", Json{{"indicator", "Abort trap: 6 at /Users/pat/x"}}}}, "unknown", "Abort trap: 6 at ~/x"},
        {Json{{"termination", Json{{"code", 6}}}}, "unknown", std::nullopt},
        {Json{{"termination", "killed"}}, "unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto crash = read(plainHeader, c.body);
        ASSERT_TRUE(crash.has_value()) << c.body;
        EXPECT_EQ(crash->exception, c.exception) << c.body;
        EXPECT_EQ(crash->reason, c.reason) << c.body;
    }
}

TEST_F(CrashReportsTest, FramesComeFromTheFaultingThreadAndOurImage) {
    // The third image has a path but no name.
    const Json images = Json::array({Json{{"name", "Vividra"}}, Json{{"name", "libc.so"}}, Json{{"path", "/x"}}});
    const Json frames = Json::array({
        Json{{"imageIndex", 0}, {"symbol", "first"}},
        Json{{"imageIndex", 1}, {"symbol", "memcpy"}},          // another image
        Json{{"imageIndex", 0}},                                // no symbol
        Json{{"imageIndex", 3}, {"symbol", "Vividra.far"}},     // outside usedImages
        Json{{"imageIndex", -1}, {"symbol", "Vividra.neg"}},
        Json{{"symbol", "Vividra.noImage"}},
        Json{{"imageIndex", 2}, {"symbol", "Vividra.unnamed"}},  // image without a name
        Json{{"imageIndex", 1.0}, {"symbol", "Vividra.cb"}},
    });
    auto crash = read(plainHeader, bodyWithFrames(frames, images));
    ASSERT_TRUE(crash.has_value());
    // memcpy in libc.so is dropped while Vividra.cb in the same image is kept, so a frame
    // qualifies by its image's name or by a symbol naming the executable; it also needs a symbol
    // and an index into usedImages, 1.0 counting as 1, and an image without a name gives an empty
    // prefix.
    EXPECT_THAT(crash->frames, ElementsAre("Vividra first", " Vividra.unnamed", "libc.so Vividra.cb"));

    // Without "usedImages" no frame has an image.
    Json body = bodyWithFrames(frames, images);
    body.erase("usedImages");
    // Without usedImages no index resolves, so every frame is dropped.
    EXPECT_THAT(read(plainHeader, body)->frames, IsEmpty());

    Json many = Json::array();
    for (int i = 0; i < 30; ++i) many.push_back(Json{{"imageIndex", 0}, {"symbol", "f" + std::to_string(i)}});
    crash = read(plainHeader, bodyWithFrames(many));
    // Thirty qualifying frames are cut to the first twenty, in order.
    ASSERT_EQ(crash->frames.size(), 20U);
    EXPECT_EQ(crash->frames.front(), "Vividra f0");
    EXPECT_EQ(crash->frames.back(), "Vividra f19");
}

TEST_F(CrashReportsTest, AFaultingThreadThatCannotBeFoundGivesARecordWithoutFrames) {
    const Json frames = Json::array({Json{{"imageIndex", 0}, {"symbol", "main"}}});
    // Out of range, negative, a string, or null: the faulting thread is not found, yet the record
    // is still made.
    for (const Json& faulting : {Json(1), Json(-1), Json("0"), Json(nullptr)}) {
        Json body = bodyWithFrames(frames);
        body["faultingThread"] = faulting;
        const auto crash = read(plainHeader, body);
        ASSERT_TRUE(crash.has_value()) << faulting;
        EXPECT_THAT(crash->frames, IsEmpty()) << faulting;
    }
    Json withoutFrames = bodyWithFrames(frames);
    // A thread with no frames array also gives no frames.
    withoutFrames["threads"][0].erase("frames");
    EXPECT_THAT(read(plainHeader, withoutFrames)->frames, IsEmpty());
}

}  // namespace
