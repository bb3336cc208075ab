#pragma once
// An application delegate over the model fixture: the command line a test gives, a
// scratch temporary folder, check-mode entry points a test replaces, and termination and
// exit recorded instead of ending the test program (a normal termination still runs the
// termination handler, as the application's event loop does on its way out).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/Platform/TextScaling.hpp"
#include "Skyloom/Shell/AppDelegate.hpp"

namespace vividra::test {

class ShellFixture : public ModelFixture {
public:
    ShellFixture() { checkModes = CheckModes::standard(); }
    ~ShellFixture() { delegate.reset(); }

    AppDelegate::Environment delegateEnvironment() {
        AppDelegate::Environment shell;
        shell.arguments = commandLine;
        shell.dataFolderVariable = dataFolderVariable;
        shell.temporaryFolder = temporary.path();
        shell.applicationSupport = applicationSupport.path();
        shell.workingFolder = working.path();
        shell.bundle = bundle.get();
        shell.makeModel = [this](const std::filesystem::path&, const std::optional<std::filesystem::path>& folder,
                                 platform::Dialogs&, platform::UserDefaults* given) {
            givenDataFolder = folder;
            givenDefaults = given;
            arguments = commandLine;
            AppModel::Environment model = environment();
            if (given != nullptr) model.defaults = given;
            return std::make_unique<AppModel>(resources.path(), folder ? folder : std::optional(data.path()),
                                              std::move(model));
        };
        shell.dialogs = &dialogs;
        shell.checkModes = checkModes;
        shell.terminate = [this] {
            ++terminations;
            delegate->applicationWillTerminate();
        };
        shell.exitNow = [this](int status) { exits.push_back(status); };
        shell.windowSettingsFile = QString::fromStdString((settingsFolder / "windows.conf").string());
        shell.registerSchemes = [this] { ++schemeRegistrations; };
        shell.textScaling = &textScaling;
        return shell;
    }

    // A delegate holding a fresh launch span, launched.
    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>(Diagnostics::begin(PerformanceSpan::appLaunch, ""),
                                                 delegateEnvironment());
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    std::vector<std::string> commandLine{"Vividra"};
    std::optional<std::string> dataFolderVariable;
    CheckModes checkModes;
    TempDir temporary;
    // The user's Application Support folder of the delegate (its own data folders).
    TempDir applicationSupport;
    TempDir working;
    TempDir settingsFolder;
    platform::FakeTextScaling textScaling;

    std::unique_ptr<AppDelegate> delegate;
    std::optional<std::filesystem::path> givenDataFolder;
    // The settings store the delegate gave the model (none: the user's standard store).
    platform::UserDefaults* givenDefaults = nullptr;
    int terminations = 0;
    std::vector<int> exits;
    int schemeRegistrations = 0;
};

}  // namespace vividra::test
