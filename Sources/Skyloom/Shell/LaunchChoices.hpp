#pragma once
// What the command line of the application chooses at launch: the run mode (a check mode
// or the normal launch), the scratch data folder of the check modes that need one, and
// the URLs and files a launch was given to open.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vividra::launch {

// In the order the launch tests them; the first present argument wins.
enum class Mode { renderViews, benchmark, deliveryCheck, energy, selfCheck, normal };

// The mode the arguments choose. Arguments are compared whole and case-sensitively:
// "--render-views", "--benchmark" or "--benchmark-cold", "--delivery-check", "--energy",
// "--self-check", tested in that order; none of them is the normal launch.
Mode mode(const std::vector<std::string>& arguments);

// Whether any argument is "--self-check", "--delivery-check" or "--benchmark-cold": the
// modes that run on a scratch data folder.
bool usesScratchDataFolder(const std::vector<std::string>& arguments);

// The data folder the launch hands to the model: for a scratch-folder mode the value of
// SKYLOOM_DATA_DIR unchanged when the variable is set (`variable`), else
// "<temporary>/Skyloom-Check-<UUID>" with a new upper-case UUID from `newUuid`; none
// otherwise (the model chooses). Neither creates nor checks anything.
std::optional<std::filesystem::path> dataFolder(const std::vector<std::string>& arguments,
                                                const std::optional<std::string>& variable,
                                                const std::filesystem::path& temporary,
                                                const std::function<std::string()>& newUuid);

// The URLs a launch was given to open, from the arguments after the program's own name:
// options (beginning with "-") are skipped; an argument with a URL scheme of two or more
// letters ("vividra://library", "file:///x.png") is kept as written; anything else is a
// file path, made absolute against `workingFolder` and written as a "file://" URL.
std::vector<std::string> openedItems(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingFolder);

}  // namespace vividra::launch
