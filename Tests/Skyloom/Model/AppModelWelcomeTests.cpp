// The welcome sheet and the diagnostics consent: when the sheet shows, what consent
// changes create and remove, and the report built from it.
#include <gtest/gtest.h>

#include <filesystem>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

// The sheet shows only when the welcome is unseen, no --self-check or --render-views argument is
// given, and the bundle is not in preview mode.
TEST(AppModelWelcomeTest, TheSheetShowsOnlyAtAFirstNormalLaunch) {
    const struct {
        bool seen;
        std::vector<std::string> arguments;
        bool review;
        bool shows;
    } cases[] = {
        {false, {}, false, true},
        {true, {}, false, false},
        {false, {"Vividra", "--self-check"}, false, false},
        {false, {"Vividra", "--render-views"}, false, false},
        {false, {}, true, false},
    };
    for (const auto& c : cases) {
        ModelFixture fixture;
        fixture.arguments = c.arguments;
        if (c.review) fixture.setBundle({{"SkyloomPreviewMode", "<true/>"}});
        PersistentState saved;
        saved.hasSeenWelcome = c.seen;
        // The state is saved before makeModel so that the model loads hasSeenWelcome from disk.
        StateRepository(fixture.data.path()).save(saved);
        const auto model = fixture.makeModel();
        model->presentWelcomeIfNeeded();
        // The streamed values identify which case failed.
        EXPECT_EQ(model->welcomeVisible(), c.shows) << c.seen << c.review << c.arguments.size();
    }
}

TEST(AppModelWelcomeTest, FinishingRemembersTheWelcomeOnce) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    model->presentWelcomeIfNeeded();
    model->finishWelcome();
    EXPECT_FALSE(model->welcomeVisible());
    EXPECT_TRUE(ModelFixture::repositoryState(*model).hasSeenWelcome);

    // With the state file removed, a second finish must not recreate it: hasSeenWelcome is already
    // set, so nothing is saved again.
    fs::remove(model->repository().file());
    model->setWelcomeVisible(true);
    model->finishWelcome();
    EXPECT_FALSE(model->welcomeVisible());
    EXPECT_FALSE(fs::exists(model->repository().file())) << "a second finish saved again";
}

TEST(AppModelConsentTest, GrantingAndDecliningCreateAndRemoveTheIdentityAndCounters) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();

    model->setTelemetryConsent(TelemetryConsent::granted);
    const auto first = model->state().settings.telemetryInstallID;
    ASSERT_TRUE(first);
    // A 36-character, upper-case identifier; the comparison with Qt's upper-casing fails on any
    // lower-case letter.
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ(*first, QString::fromStdString(*first).toUpper().toStdString());
    EXPECT_EQ(model->toast(), "Diagnostics on — nothing is sent yet");
    model->count("launches");
    // A counted event reaches the state on disk at once, not only the state in memory.
    EXPECT_EQ(ModelFixture::repositoryState(*model).telemetryCounters.at("launches"), 1);

    // Declining clears the identifier and the counters both in memory and on disk, and records the
    // declined consent.
    model->setTelemetryConsent(TelemetryConsent::declined);
    EXPECT_FALSE(model->state().settings.telemetryInstallID);
    EXPECT_TRUE(model->state().telemetryCounters.empty());
    EXPECT_EQ(model->toast(), "Diagnostics off and cleared");
    const PersistentState onDisk = ModelFixture::repositoryState(*model);
    EXPECT_EQ(onDisk.settings.telemetryConsent, TelemetryConsent::declined);
    EXPECT_TRUE(onDisk.telemetryCounters.empty());

    model->setTelemetryConsent(TelemetryConsent::granted);
    ASSERT_TRUE(model->state().settings.telemetryInstallID);
    EXPECT_NE(model->state().settings.telemetryInstallID, first) << "a new grant needs a new identity";
}

TEST(AppModelConsentTest, TheSameConsentAgainChangesNothing) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // Setting the consent the model already has shows no toast and writes no state file.
    model->setTelemetryConsent(TelemetryConsent::unasked);
    EXPECT_FALSE(model->toast());
    EXPECT_FALSE(fs::exists(model->repository().file()));

    model->setTelemetryConsent(TelemetryConsent::declined);
    // A change to declined still toasts, even though there is no identifier or counter to clear.
    EXPECT_EQ(model->toast(), "Diagnostics off and cleared") << "even with nothing to clear";
}

TEST(AppModelConsentTest, TheIdentityIsRenewedOnlyWithConsent) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // Without consent a reset does nothing: no toast and no identifier.
    model->resetTelemetryIdentifier();
    EXPECT_FALSE(model->toast());
    EXPECT_FALSE(model->state().settings.telemetryInstallID);

    model->setTelemetryConsent(TelemetryConsent::granted);
    const auto before = model->state().settings.telemetryInstallID;
    model->resetTelemetryIdentifier();
    EXPECT_NE(model->state().settings.telemetryInstallID, before);
    EXPECT_EQ(model->toast(), "New diagnostics identifier");
    EXPECT_EQ(ModelFixture::repositoryState(*model).settings.telemetryInstallID,
              model->state().settings.telemetryInstallID);
}

TEST(AppModelConsentTest, TheReportNeedsConsentAndCarriesTheBuildAndTheCounters) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // No report exists until consent is granted.
    EXPECT_FALSE(model->telemetryEnvelope());

    model->setTelemetryConsent(TelemetryConsent::granted);
    model->count("searches_run");
    const auto report = model->telemetryEnvelope();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->schemaVersion, 1);
    EXPECT_EQ(report->installID, *model->state().settings.telemetryInstallID);
    // The fixture's bundle holds only an identifier key, so the version and the build both read as
    // "0".
    EXPECT_EQ(report->appVersion, "0") << "the test bundle has no version keys";
    EXPECT_EQ(report->appBuild, "0");
    EXPECT_EQ(report->systemVersion, NativeDesktopAvailability::currentSystemVersion());
    EXPECT_EQ(report->hardware, AppModel::hardwareModel());
    EXPECT_EQ(report->counters.at("searches_run"), 1);
    // Each recorded performance statistic becomes one span.
    EXPECT_EQ(report->spans.size(), PerformanceRecorder::shared().allStatistics().size());
    for (const TelemetrySpan& span : report->spans) EXPECT_LE(span.p50Milliseconds, span.p95Milliseconds) << span.name;

    // The new bundle is read only by models made after it; the earlier model keeps "0".
    fixture.setBundle({{"CFBundleShortVersionString", "<string>2.1</string>"}, {"CFBundleVersion", "<string>77</string>"}});
    const auto versioned = fixture.makeModel();
    versioned->setTelemetryConsent(TelemetryConsent::granted);
    EXPECT_EQ(versioned->telemetryEnvelope()->appVersion, "2.1");
    EXPECT_EQ(versioned->telemetryEnvelope()->appBuild, "77");
}
