// The settings view-model request over a socket pair with the fake agent, read back as the
// agent reads it: the library's videos built afresh for every request while the lifecycle
// queue is busy, and the empty response when the conversion fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>

#include "SkyloomExtension/Host/AcquisitionFixture.hpp"
#include "SkyloomExtension/Host/HandlerFixture.hpp"
#include "SkyloomExtension/Settings/SettingsFixture.hpp"

namespace vividra::extension {
namespace {

using acquisitionTest::replyError;
using acquisitionTest::replyObject;
using handlerTest::Link;
using settingsTest::itemIDs;
using settingsTest::readViewModels;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* provide = "provideSettingsViewModelsWithContentTypes:reply:";

class LifecycleRequestsSettings : public handlerTest::HandlerFixture {
protected:
    // Adds a copy of the program's clip named `name`, a second after the one before; its id.
    std::string addVideo(const std::string& name) {
        scheduler.advance(std::chrono::seconds(1));
        return library.addVideo(settingsTest::clip(), name).value();
    }
    // The first `failures` lookups of a framework class find none.
    void failClassLookups(int failures) {
        settings.lookUpClass = [this, failures](std::string_view name) -> const kit::ClassInfo* {
            return lookups++ < failures ? nullptr : handlerTest::frameworkClass(name);
        };
    }
    // Asks once more on `link`: the reply count then proves that no second reply was sent.
    static std::size_t repliesAfterOneMoreCall(Link& link) {
        EXPECT_TRUE(link.call("pauseDownloadFor:reply:", {kit::Value::none()}).ok());
        return link.agent->replies().size();
    }

    std::atomic<int> lookups{0};
};

TEST_F(LifecycleRequestsSettings, TheLibrarysVideosAreBuiltAfreshForEachRequestWhileTheLifecycleQueueIsBusy) {
    const std::string sea = addVideo("Sea");
    const std::string dunes = addVideo("Dunes");
    // The request is a task: a lifecycle queue held by a surface request does not hold it.
    std::promise<void> release;
    lifecycle.async([released = release.get_future().share()] { released.wait(); });
    const kit::CallResult result = call(provide, {kit::agentRequests::contentTypes()});
    release.set_value();

    ASSERT_TRUE(result.ok()) << result.error().what();
    EXPECT_FALSE(replyError(result));
    const auto object = replyObject(result);
    ASSERT_TRUE(object);
    const SettingsViewModels models = readViewModels(*object);
    EXPECT_THAT(itemIDs(models.screenSaver), ElementsAre(sea, dunes, "shuffle-all"));
    EXPECT_THAT(itemIDs(models.desktop), ElementsAre("skyloom-desktop"));
    ASSERT_TRUE(models.screenSaver && !models.screenSaver->groups.empty());
    EXPECT_EQ(models.screenSaver->groups[0].items[1].localizedName, "Dunes");
    EXPECT_TRUE(handler->didServeMethod());
    EXPECT_EQ(lines("=== PROVIDE SETTINGS VIEW MODELS ==="), 1);
    EXPECT_EQ(lines("  [Settings] Remapped to WallpaperSettingsViewModelsXPC"), 1);
    EXPECT_EQ(repliesAfterOneMoreCall(first), 2u);

    // A video added since shows at the next request, on any connection.
    const std::string forest = addVideo("Forest");
    Link& other = connect();
    const auto again = replyObject(other.call(provide, {kit::agentRequests::contentTypes()}));
    ASSERT_TRUE(again);
    EXPECT_THAT(itemIDs(readViewModels(*again).screenSaver), ElementsAre(sea, dunes, forest, "shuffle-all"));
    EXPECT_EQ(lines("  [Settings] Build failed, using empty fallback"), 0);
    EXPECT_THAT(first.agent->faults(), IsEmpty());
    EXPECT_THAT(other.agent->faults(), IsEmpty());
}

TEST_F(LifecycleRequestsSettings, AFailedBuildIsAnsweredWithTheEmptyResponseAndNoError) {
    addVideo("Sea");
    struct Case {
        const char* what;
        int failedLookups;
        bool emptyResponseConverts;
    };
    const Case cases[] = {
        {"only the build's conversion fails", 1, true},
        {"the framework class is missing", std::numeric_limits<int>::max(), false},
    };
    int fallbacks = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        lookups = 0;
        failClassLookups(test.failedLookups);
        const int missing = count("  [Remap] WallpaperSettingsViewModelsXPC class not found");
        Link& link = connect();
        // The content types are not read.
        const kit::CallResult result = link.call(provide, {kit::Value::none()});

        ASSERT_TRUE(result.ok()) << result.error().what();
        EXPECT_FALSE(replyError(result));
        EXPECT_EQ(lines("  [Settings] Build failed, using empty fallback"), ++fallbacks);
        EXPECT_EQ(lines("  [Settings] Remapped to WallpaperSettingsViewModelsXPC"), 0);
        EXPECT_EQ(count("  [Remap] WallpaperSettingsViewModelsXPC class not found") - missing,
                  test.emptyResponseConverts ? 1 : 2);
        const auto object = replyObject(result);
        ASSERT_EQ(object.has_value(), test.emptyResponseConverts);
        if (object) {
            const SettingsViewModels models = readViewModels(*object);
            ASSERT_TRUE(models.desktop);
            EXPECT_THAT(models.desktop->groups, IsEmpty());
            EXPECT_FALSE(models.screenSaver);
        }
        EXPECT_TRUE(link.handler->didServeMethod());
        EXPECT_EQ(repliesAfterOneMoreCall(link), 2u);
        EXPECT_THAT(link.agent->faults(), IsEmpty());
    }
}

}  // namespace
}  // namespace vividra::extension
