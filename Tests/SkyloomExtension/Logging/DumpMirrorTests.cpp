// The reflected structure of framework values in the extension's log: header and child
// lines, their indentation per level, texts cut to 200 characters and not descended into,
// and the depth limit.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Logging/DumpMirror.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;

namespace {

// Reads the log back with each line's timestamp prefix removed, keeping only what follows the
// first "] ".
std::vector<std::string> messages(const extension::ExtensionLog& log) {
    std::vector<std::string> result;
    std::istringstream in(platform::files::read(log.logURL()));
    for (std::string line; std::getline(in, line);) result.push_back(line.substr(line.find("] ") + 2));
    return result;
}

// Every object built here has the description "<object>", which is what its parent's child line
// shows for it.
kit::Value object(std::string className, std::vector<kit::Field> fields) {
    return kit::Value::object(kit::Object{.className = std::move(className),
                                          .description = "<object>",
                                          .fields = std::move(fields)});
}

}  // namespace

TEST(DumpMirrorTest, LogsEachLevelIndentedAndCutsLongTexts) {
    const test::TempDir temp;
    const platform::ManualClock clock;
    extension::ExtensionLog log(temp.path(), clock);
    // 250 characters long, so the dump is expected to cut it to 200.
    const std::string longTitle(250, 'a');
    // Only the part of the class name after the dot appears in the header line.
    const kit::Value value = object(
        "WallpaperExtensionKit.WEKSettingsViewModel",
        {{"title", kit::Value::text(longTitle)},
         {"display", kit::Value::unsigned32(7)},
         {std::nullopt, kit::Value::boolean(true)},
         {"items", kit::Value::list({kit::Value::text("one"), kit::Value::size(1920, 1080)})},
         {"inner", object("Inner", {{"deeper", object("Deeper", {{"leaf", kit::Value::signed64(1)}})}})}});

    // With the default arguments the dump descends through all three nested levels, down to the
    // .leaf line.
    extension::dumpMirror(log, value);
    EXPECT_EQ(messages(log), (std::vector<std::string>{
                                 "[root] type=WEKSettingsViewModel children=5",
                                 "  .title = " + std::string(200, 'a'),
                                 "  .display = 7",
                                 "  .? = true",
                                 "  .items = [one, (1920.0, 1080.0)]",
                                 "    [items] type=list children=2",
                                 "      .? = one",
                                 "      .? = (1920.0, 1080.0)",
                                 "  .inner = <object>",
                                 "    [inner] type=Inner children=1",
                                 "      .deeper = <object>",
                                 "        [deeper] type=Deeper children=1",
                                 "          .leaf = 1",
                             }));

    // At depth 1 the nested values show their headers only; indents start where asked.
    extension::ExtensionLog shallow(temp / "Shallow", clock);
    // With the last two arguments at 1, the dump starts one indent level in (two spaces) and stops
    // after the header of Deeper: its .leaf line is not written.
    extension::dumpMirror(shallow, value.asObject()->fields[4].value.get(), "inner", 1, 1);
    EXPECT_EQ(messages(shallow), (std::vector<std::string>{
                                     "  [inner] type=Inner children=1",
                                     "    .deeper = <object>",
                                     "      [deeper] type=Deeper children=1",
                                 }));
}
