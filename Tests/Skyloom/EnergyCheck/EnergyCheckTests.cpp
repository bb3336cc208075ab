// The energy check's run on a real model over a fake machine: which states are measured,
// how they are judged, the notes, the printed table, "energy.json" and the result.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/EnergyCheck/EnergyCheck.hpp"
#include "Skyloom/EnergyCheck/EnergyTestDoubles.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/PlantedEntries.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;
using test::FakeMachine;

// Each test sets arguments, catalog and machine state first, then calls run or runWithoutReport,
// which builds the model and drives EnergyCheck::run on the FakeMachine's manual scheduler until
// it finishes.
class EnergyCheckRun : public ::testing::Test, public test::ModelFixture {
protected:
    // Holds what one run produced: the check's result, every printed piece joined in order, and
    // the report parsed from disk.
    struct Outcome {
        bool passed = false;
        std::string printed;
        Json report;
    };

    // Parses "energy.json" from the data folder after the run. Tests where that path may be a
    // folder use runWithoutReport instead.
    Outcome run() {
        Outcome outcome = runWithoutReport();
        outcome.report = json::parse(platform::files::read(data / "energy.json"));
        return outcome;
    }

    Outcome runWithoutReport() {
        // The model is built here, at each run, so the arguments and catalog a test sets before
        // calling run are already in place.
        model = makeModel();
        Outcome outcome;
        // The print callback can write into the local outcome by reference because completeOn
        // returns only once the check's task has finished.
        EnergyCheck::Environment environment{
            .sampling = machine.sampling(),
            .print = [&outcome](std::string_view text) { outcome.printed += text; },
        };
        // The scheduler moves on 1 s only while the check waits, so the expected end times below
        // are the sums of its waits. The window callback just counts calls, so a test can see
        // whether the browsing state was prepared.
        outcome.passed = test::completeOn(
            machine.scheduler, EnergyCheck::run(*model, [this] { ++windowsOpened; }, std::move(environment)),
            std::chrono::seconds(1), beforeStep);
        return outcome;
    }

    // Gives "none" when the model has no hero, the same word the browsing note ends with in that
    // case.
    std::string heroText() const { return model->hero() ? model->hero()->title : "none"; }

    FakeMachine machine;
    std::unique_ptr<AppModel> model;
    int windowsOpened = 0;
    // Sees the run each time its clock moves on.
    std::function<void()> beforeStep;
};

TEST_F(EnergyCheckRun, MeasuresIdleWallpaperAndBrowsingAndJudgesEachAgainstItsBudget) {
    arguments = {"Vividra", "--energy", "--energy-seconds", "5"};
    // Only names beginning with "SkyloomExtension" count as extensions, so bash is never measured.
    machine.processes.add(3, "bash");
    machine.processes.add(20, "SkyloomExtension");
    machine.processes.add(21, "SkyloomExtension");
    machine.processes.add(FakeMachine::ownPid, "Vividra");
    machine.statistics.set(FakeMachine::ownPid, {.cpuPercent = 0.5, .wakeupsPerSecond = 0.2});
    // Within its CPU budget but over its wake-up budget.
    machine.statistics.set(20, {.cpuPercent = 10, .wakeupsPerSecond = 200});
    // Its 90% CPU never reaches the report. The wallpaper figures are pid 20's (10%, 200/s), and
    // pid 20 is the first extension in the listing.
    machine.statistics.set(21, {.cpuPercent = 90, .wakeupsPerSecond = 1});

    // The idle and browsing rows read the own process (0.5%, 0.2/s).
    const Outcome outcome = run();

    // 4 s to settle, three intervals of 5 s and 3 s before browsing.
    EXPECT_EQ(machine.scheduler.now(), 22s);
    EXPECT_FALSE(outcome.passed);
    EXPECT_FALSE(model->browserVisible()) << "only the window callback shows the browser again";
    // Opened once, when the browsing state is prepared.
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_EQ(model->page(), Page::home);

    const Json& report = outcome.report;
    EXPECT_EQ(report["seconds"], 5.0);
    EXPECT_EQ(report["hardware"], AppModel::hardwareModel());
    EXPECT_EQ(report["os"], NativeDesktopAvailability::currentSystemVersion());
    const Json& states = report["states"];
    ASSERT_EQ(states.size(), 3u);
    // The fields are name, passed, CPU %, idle wake-ups/s, CPU budget and wake-up budget.
    // Wallpaper is within CPU (10 ≤ 25) but over on wake-ups (200 > 150), so it alone fails.
    const std::vector<std::tuple<std::string, bool, double, double, double, double>> expected{
        {"idle", true, 0.5, 0.2, 1.0, 0.5},
        {"wallpaper", false, 10.0, 200.0, 25.0, 150.0},
        {"browsing", true, 0.5, 0.2, 40.0, 150.0},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto& [name, passed, cpu, wakeups, cpuBudget, wakeupBudget] = expected[index];
        const Json& state = states[index];
        EXPECT_EQ(state.size(), 8u);
        EXPECT_EQ(state["name"], name);
        EXPECT_EQ(state["passed"], passed) << name;
        EXPECT_NEAR(state["cpuPercent"].get<double>(), cpu, 1e-6) << name;
        EXPECT_NEAR(state["idleWakeupsPerSecond"].get<double>(), wakeups, 1e-9) << name;
        // The fake counters supply only user time and voluntary switches, so interrupt wake-ups
        // and energy stay at zero.
        EXPECT_EQ(state["interruptWakeupsPerSecond"], 0.0);
        EXPECT_EQ(state["milliwatts"], 0.0);
        EXPECT_EQ(state["cpuBudgetPercent"], cpuBudget);
        EXPECT_EQ(state["idleWakeupBudgetPerSecond"], wakeupBudget);
    }
    const std::string browsingNote = "browsing measured with the window visible=false, app active=";
    // There is no decoder note because no VTDecoder process is listed, and no missing-extension
    // note because one is.
    ASSERT_EQ(report["notes"].size(), 2u);
    EXPECT_TRUE(report["notes"][0].get<std::string>().starts_with(browsingNote));
    EXPECT_TRUE(report["notes"][0].get<std::string>().ends_with(", hero " + heroText()));
    EXPECT_EQ(report["notes"][1], EnergyCheck::compositingNote);

    const std::string& printed = outcome.printed;
    // The header gives the hardware and system version, and each state line starts with "ok" or
    // "FAIL", padded to the same width.
    EXPECT_TRUE(printed.starts_with("\nEnergy \u2014 " + AppModel::hardwareModel() + ", macOS " +
                                    NativeDesktopAvailability::currentSystemVersion() + "\n  ok   idle "))
        << printed;
    EXPECT_NE(printed.find("\n  FAIL wallpaper "), std::string::npos);
    EXPECT_NE(printed.find("\n  ok   browsing "), std::string::npos);
    EXPECT_NE(printed.find("\n  note  " + std::string(EnergyCheck::compositingNote) + "\n"), std::string::npos);
    // The summary counts passing states over measured ones: 2 of 3.
    EXPECT_TRUE(printed.ends_with("\n\n2/3 within budget\n\n")) << printed;
}

TEST_F(EnergyCheckRun, WithoutAnExtensionMeasuresTwoStatesAndNotesTheDecoders) {
    arguments = {"Vividra", "--energy", "--energy-seconds", "5"};
    machine.processes.add(30, "VTDecoderXPCService");
    machine.statistics.set(FakeMachine::ownPid, {.cpuPercent = 0.5, .wakeupsPerSecond = 0.2});
    // Busier while idle than while browsing: none of it is the browsing's.
    machine.statistics.set(30, {.cpuPercent = 3, .wakeupsPerSecond = 2, .until = 12});
    machine.statistics.set(31, {.cpuPercent = 2, .wakeupsPerSecond = 2, .from = 12});
    machine.processes.add(31, "VTDecoderXPCService");

    const Outcome outcome = run();

    // 4 s settle, 5 s idle, 3 s, then 5 s browsing. There is no wallpaper state without an
    // extension.
    EXPECT_EQ(machine.scheduler.now(), 17s);
    EXPECT_TRUE(outcome.passed);
    const Json& states = outcome.report["states"];
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["name"], "idle");
    EXPECT_EQ(states[1]["name"], "browsing");
    const Json& notes = outcome.report["notes"];
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], EnergyCheck::noExtensionNote);
    EXPECT_TRUE(notes[1].get<std::string>().starts_with("browsing measured with the window visible="));
    // Ours is browsing minus idle, held at zero: 2.00 − 3.00 gives 0.00.
    EXPECT_EQ(notes[2], "video decode runs in VTDecoderXPCService, not in this process: 2.00% CPU while browsing "
                        "against 3.00% while idle, so about 0.00% of it is ours");
    EXPECT_EQ(notes[3], EnergyCheck::compositingNote);
    EXPECT_TRUE(outcome.printed.ends_with("\n  note  " + std::string(EnergyCheck::compositingNote) +
                                          "\n\n2/2 within budget\n\n"))
        << outcome.printed;
}

// No interval is given, so the 20 s default applies: 4 + 20 + 20 + 3 + 20 = 67 s. The own process
// has no counters, and the listed extension has none either.
TEST_F(EnergyCheckRun, NoCountersAtAllMeasureNothingAndFail) {
    setCatalog({});
    machine.processes.add(20, "SkyloomExtension");  // whose counters cannot be read

    const Outcome outcome = run();

    // The default interval: 4 s, idle, wallpaper, 3 s, browsing.
    EXPECT_EQ(machine.scheduler.now(), 67s);
    // Measuring nothing fails even though the summary reads 0/0.
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.report["states"], Json::array());
    EXPECT_EQ(outcome.report["seconds"], 20.0);
    const Json& notes = outcome.report["notes"];
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], EnergyCheck::idleUnavailableNote);
    EXPECT_TRUE(notes[1].get<std::string>().ends_with(", hero none")) << notes[1];
    EXPECT_EQ(notes[2], EnergyCheck::compositingNote);
    EXPECT_TRUE(outcome.printed.ends_with("\n\n0/0 within budget\n\n")) << outcome.printed;
    EXPECT_EQ(outcome.printed.find("  ok"), std::string::npos);
    EXPECT_EQ(outcome.printed.find("  FAIL"), std::string::npos);
}

TEST_F(EnergyCheckRun, AStopDuringAMeasurementReplacesTheReportWithOneThatMeasuredNothing) {
    arguments = {"Vividra", "--energy", "--energy-seconds", "5"};
    machine.processes.add(20, "SkyloomExtension");
    machine.statistics.set(FakeMachine::ownPid, {.cpuPercent = 0.5, .wakeupsPerSecond = 0.2});
    machine.statistics.set(20, {.cpuPercent = 10, .wakeupsPerSecond = 1});
    // An earlier run's report, all within budget.
    data.write("energy.json", R"({"hardware":"x","notes":[],"os":"15.0.0","seconds":5.0,"states":[{"name":"idle",)"
                              R"("passed":true}]})");
    // The idle state was measured whole (4 s to settle, 5 s); the stop comes 2 s into the
    // wallpaper's 5 s.
    beforeStep = [this] {
        // 11 s is 4 s settle, 5 s idle and 2 s into wallpaper. The stop_requested check makes the
        // stop happen only once.
        if (machine.scheduler.now() < 11s || machine.stop.stop_requested()) return;
        machine.stop.request_stop();
        // The run goes on at once from the wait the stop ended.
        test::runOneTurn();
    };

    const Outcome outcome = run();

    EXPECT_FALSE(outcome.passed);
    EXPECT_LT(machine.scheduler.now(), 14s) << "the measurement in progress ended at the stop";
    EXPECT_EQ(windowsOpened, 0) << "the browsing state was not prepared";
    // The states are empty although idle was measured whole: a stopped run reports no states at
    // all.
    EXPECT_EQ(outcome.report["states"], Json::array());
    // There is no browsing note, since browsing was never prepared.
    EXPECT_EQ(outcome.report["notes"], Json({std::string(EnergyCheck::cancelledNote), std::string(EnergyCheck::compositingNote)}));
    EXPECT_EQ(outcome.report["seconds"], 5.0);
    EXPECT_EQ(outcome.printed.find("  ok"), std::string::npos) << outcome.printed;
    EXPECT_TRUE(outcome.printed.ends_with("\n  note  " + std::string(EnergyCheck::cancelledNote) + "\n  note  " +
                                          std::string(EnergyCheck::compositingNote) + "\n\n0/0 within budget\n\n"))
        << outcome.printed;
}

// This runs once for every kind of entry planted at the report's path. runWithoutReport is used
// because a folder cannot be parsed as a report.
TEST_F(EnergyCheckRun, AnEntryAtTheReportsNameIsReplacedNeverWrittenThroughOrWaitedOn) {
    setCatalog({});
    for (const test::Planted kind : test::everyPlanted) {
        SCOPED_TRACE(test::describe(kind));
        // Clears the last kind's entry so each kind is planted at a fresh path.
        std::filesystem::remove_all(data / "energy.json");
        test::PlantedEntries planted;
        planted.plant(data / "energy.json", kind);
        const Outcome outcome = runWithoutReport();
        EXPECT_TRUE(outcome.printed.ends_with("within budget\n\n")) << outcome.printed;
        // The tree outside is unchanged, so nothing was written through the planted entry.
        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        EXPECT_FALSE(planted.waitedOn());
        // A folder is left in place. Every other kind ends up as a plain file holding a report
        // with no states.
        if (kind == test::Planted::folder) {
            EXPECT_TRUE(std::filesystem::is_directory(data / "energy.json"));
        } else {
            ASSERT_TRUE(test::isPlainFile(data / "energy.json"));
            EXPECT_EQ(json::parse(platform::files::read(data / "energy.json"))["states"], Json::array());
        }
    }
}

TEST(EnergyCheck, TheDecoderNoteNeverClaimsLessThanNothing) {
    struct Case {
        double browsing, idle;
        const char* ours;
    };
    // Ours is browsing minus idle, never below zero: 5.5 − 2.25 = 3.25, and 1.0 − 2.0 gives 0.00.
    // A NaN browsing figure also gives 0.00.
    for (const Case& c : std::vector<Case>{{5.5, 0.0, "5.50"}, {5.5, 2.25, "3.25"}, {1.0, 2.0, "0.00"},
                                           {std::nan(""), 1.0, "0.00"}}) {
        const std::string note = EnergyCheck::decoderNote(c.browsing, c.idle);
        EXPECT_TRUE(note.ends_with(std::string("so about ") + c.ours + "% of it is ours")) << note;
    }
    // The note shows visibility and activity as true/false, then the hero's title.
    EXPECT_EQ(EnergyCheck::browsingNote(true, false, std::string("Aurora")),
              "browsing measured with the window visible=true, app active=false, hero Aurora");
}

}  // namespace
}  // namespace vividra
