// The launch: from the event loop's start to the main window or a running check mode.
#include "Skyloom/Shell/AppDelegate.hpp"

#include <QCoreApplication>
#include <QMenu>
#include <QQuickView>
#include <QSystemTrayIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Platform/FileSystem/Folders.hpp"
#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Shell/CheckDataFolder.hpp"
#include "Skyloom/Shell/MainMenu.hpp"
#include "Skyloom/Shell/SchemeRegistration.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace fs = std::filesystem;

// Collects everything the delegate reads from the process (arguments, variables, folders, the
// bundle and the ways to make the model and end the process) into one value that the delegate uses
// instead of the process.
AppDelegateEnvironment AppDelegateEnvironment::process() {
    AppDelegateEnvironment environment;
    for (const QString& argument : QCoreApplication::arguments()) environment.arguments.push_back(argument.toStdString());
    // An empty SKYLOOM_DATA_DIR counts as unset.
    if (const char* value = std::getenv("SKYLOOM_DATA_DIR"); value != nullptr && *value != '\0') {
        environment.dataFolderVariable = std::string(value);
    }
    std::error_code error;
    // The error_code overloads keep a failure from throwing. A missing temporary folder falls back
    // to "/tmp", while a failed current_path leaves workingFolder empty.
    environment.temporaryFolder = fs::temp_directory_path(error);
    if (error) environment.temporaryFolder = "/tmp";
    environment.workingFolder = fs::current_path(error);
    environment.applicationSupport = platform::folders::dataHome();
    environment.bundle = &platform::AppBundle::main();
    // Each call builds a new model from the given resources and data folder; the defaults pointer
    // is passed through as given and is null when the launch supplies none.
    environment.makeModel = [](const fs::path& resources, const std::optional<fs::path>& data,
                               platform::Dialogs& modelDialogs, platform::UserDefaults* defaults) {
        AppModelEnvironment modelEnvironment;
        modelEnvironment.dialogs = &modelDialogs;
        modelEnvironment.defaults = defaults;
        return std::make_unique<AppModel>(resources, data, std::move(modelEnvironment));
    };
    environment.checkModes = CheckModes::standard();
    // terminate asks the event loop to end normally. exitNow flushes both standard streams and
    // then ends the process at once through _Exit, skipping destructors and atexit handlers.
    environment.terminate = [] { QCoreApplication::quit(); };
    environment.exitNow = [](int status) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    };
    environment.windowSettingsFile =
        QString::fromStdString((platform::folders::configHome() / "vov.azizid.Adarevo.conf").string());
    // Only a bundled build registers its URL schemes; a failure is logged and the launch carries
    // on.
    environment.registerSchemes = [] {
        const platform::AppBundle& running = platform::AppBundle::main();
        if (!running.isBundled()) return;
        try {
            schemeRegistration::install(running.resourceFolder() / std::string(schemeRegistration::entryName),
                                        running.executable(), schemeRegistration::applicationsFolder());
        } catch (const std::exception& failure) {
            Diagnostics::app().error(std::string("could not register the URL schemes: ") + failure.what());
        }
    };
    return environment;
}

// qtDialogs_ is made only when the environment brings no dialogs, and dialogs_ then refers to it.
// That reference relies on qtDialogs_ being declared before dialogs_.
AppDelegate::AppDelegate(ActiveSpan launchSpan, Environment environment)
    : environment_(std::move(environment)),
      qtDialogs_(environment_.dialogs ? nullptr : std::make_unique<platform::QtDialogs>()),
      dialogs_(environment_.dialogs ? *environment_.dialogs : *qtDialogs_),
      launchSpan_(launchSpan) {}

AppDelegate::~AppDelegate() {
    // The look observer is removed while the model still exists.
    if (model_ && lookObserver_) model_->appearance().removeObserver(*lookObserver_);
    statusItem_.reset();
    statusMenu_.reset();
    // The menu's window list is emptied before the windows below are destroyed.
    if (mainMenu_) mainMenu_->setWindows({});
    // The windows show the model and the main menu: they go first.
    settingsWindow_.reset();
    mainWindow_.reset();
    mainMenu_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    const std::vector<std::string>& arguments = environment_.arguments;
    // 1. The data folder: a guarded one for the checks that rewrite theirs, with settings in
    //    memory (the model's migration moves legacy keys out of its store); for the checks on
    //    the ordinary folder the one SKYLOOM_DATA_DIR names when they can use it (never the
    //    model's fallback to the user's own); else the model's choice.
    std::optional<fs::path> data;
    // A scratch check always gets a prepared folder. An ordinary check gets one only when
    // SKYLOOM_DATA_DIR is set; otherwise data stays empty and the model chooses.
    if (const auto check = launch::scratchCheck(arguments)) {
        const checkDataFolder::Outcome prepared = checkDataFolder::prepare({
            .mode = std::string(*check),
            .variable = environment_.dataFolderVariable ? std::optional<fs::path>(*environment_.dataFolderVariable)
                                                        : std::nullopt,
            .temporary = environment_.temporaryFolder,
            .applicationSupport = environment_.applicationSupport,
            .newUuid = [] { return uuid::random(); },
        });
        // A refused folder prints the refusal and ends the process with status 1 before any model
        // exists.
        if (!prepared.folder) {
            std::fprintf(stderr, "%s\n", prepared.refusal.c_str());
            environment_.exitNow(1);
            return;
        }
        data = prepared.folder;
        // Only scratch checks get in-memory settings; otherwise checkDefaults_ stays null, and
        // that null is what makeModel receives.
        checkDefaults_ = std::make_unique<platform::MemoryUserDefaults>();
    } else if (const auto ordinary = launch::ordinaryCheck(arguments); ordinary && environment_.dataFolderVariable) {
        const checkDataFolder::Outcome named =
            checkDataFolder::ordinary(*ordinary, fs::path(*environment_.dataFolderVariable));
        if (!named.folder) {
            std::fprintf(stderr, "%s\n", named.refusal.c_str());
            environment_.exitNow(1);
            return;
        }
        data = named.folder;
    }
    // 2. The resources of the bundle, else of the current folder.
    const platform::AppBundle* bundle = environment_.bundle;
    // Without a bundle, resources are read relative to the working folder ".".
    const fs::path resources = bundle != nullptr && bundle->isBundled() ? bundle->resourceFolder() : fs::path(".");
    // 3. The one model.
    model_ = environment_.makeModel(resources, data, dialogs_, checkDefaults_.get());
    viewContext_ = std::make_unique<ViewContext>(*model_, environment_.textScaling);
    viewContext_->attach(engine_);
    // 4. The callbacks, each holding the delegate weakly.
    const QPointer<AppDelegate> self(this);
    model_->setShowSettings([self] {
        if (self) self->openSettings();
    });
    model_->setShowMainWindow([self] {
        if (self) self->openMain();
    });
    model_->setMenuChanged([self] {
        if (self) self->configureStatusItem();
    });
    // 5. Menus and the status item, in every mode.
    configureMenus();
    configureStatusItem();
    // 6. The check mode the arguments name, else the normal launch.
    const launch::Mode mode = launch::mode(arguments);
    if (mode != launch::Mode::normal) {
        // Render-views closes the launch span as unsuccessful, and benchmark and energy close it
        // as successful. Delivery and self-check leave it open.
        if (mode == launch::Mode::renderViews) closeLaunchSpan(false);
        if (mode == launch::Mode::benchmark || mode == launch::Mode::energy) closeLaunchSpan(true);
        // runCheckMode is a coroutine whose task is not awaited here. The launch returns at the
        // run's first suspension, and the run continues from the event loop.
        runCheckMode(mode);
        return;
    }
    // The normal launch opens the main window, closes the span as successful, offers the welcome
    // and restores assignments. Only then is launched_ set, so later receive calls are handled
    // directly.
    openMain();
    closeLaunchSpan(true);
    model_->presentWelcomeIfNeeded();
    model_->restoreAssignments();
    launched_ = true;
    // What this launch was given to open, then what later launches handed over meanwhile.
    const std::vector<std::string> items = launch::openedItems(arguments, environment_.workingFolder);
    if (!items.empty()) open(items);
    // Requests that arrived before launched_ was set are replayed in arrival order; std::exchange
    // empties pending_ before they run.
    for (const auto& request : std::exchange(pending_, {})) handle(request);
    if (environment_.registerSchemes) environment_.registerSchemes();
}

// Ends the span at most once: later calls find it reset and return.
void AppDelegate::closeLaunchSpan(bool succeeded) {
    if (!launchSpan_) return;
    launchSpan_->end(succeeded, std::nullopt);
    launchSpan_.reset();
}

QCoro::Task<void> AppDelegate::runCheckMode(launch::Mode mode) {
    // The delegate may be gone once an await resumes, so self is checked before endCheckMode is
    // called.
    const QPointer<AppDelegate> self(this);
    AppModel& model = *model_;
    const CheckModes& modes = environment_.checkModes;
    const std::stop_token stop = checkStop_.get_token();
    // Render-views reports no result and leaves passed true.
    bool passed = true;
    switch (mode) {
        case launch::Mode::renderViews:
            co_await modes.renderViews(model, stop);
            break;
        case launch::Mode::benchmark:
            passed = co_await modes.benchmark(model, stop);
            break;
        case launch::Mode::deliveryCheck:
            passed = co_await modes.deliveryCheck(model, stop);
            break;
        case launch::Mode::energy:
            passed = co_await modes.energy(
                model,
                [self] {
                    if (self) self->openMain();
                },
                stop);
            break;
        case launch::Mode::selfCheck:
            passed = co_await modes.selfCheck(model, stop);
            break;
        case launch::Mode::normal:
            co_return;
    }
    if (self) self->endCheckMode(passed);
}

void AppDelegate::endCheckMode(bool passed) {
    // A run a signal stopped ends as a shell reports a process that signal ended.
    if (stopSignal_) {
        // A run stopped by a signal exits with 128 plus that signal's number whatever its result;
        // SIGTERM (15) gives 143.
        environment_.exitNow(128 + *stopSignal_);
    } else if (passed) {
        // A passing run quits the event loop normally, and a failing one exits at once with status
        // 1.
        environment_.terminate();
    } else {
        environment_.exitNow(1);
    }
}

namespace {

std::string signalName(int signal) {
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGINT) return "SIGINT";
    return "Signal " + std::to_string(signal);
}

}  // namespace

void AppDelegate::terminationSignal(int signal) {
    // In a normal launch a signal simply quits the application.
    if (launch::mode(environment_.arguments) == launch::Mode::normal) {
        environment_.terminate();
        return;
    }
    // A second signal during a check ends the process at once with 128 plus that signal.
    if (stopSignal_) {
        environment_.exitNow(128 + signal);
        return;
    }
    // Also before the mode has started: it then finds its stop at once.
    stopSignal_ = signal;
    std::fprintf(stderr,
                 "%s received: the check run stops and puts back what it changed (a second signal ends it at once).\n",
                 signalName(signal).c_str());
    // The stored signal number later sets endCheckMode's exit status, while the stop lets the run
    // skip its remaining groups.
    checkStop_.request_stop();
}

void AppDelegate::receive(std::vector<std::string> items) {
    // Items that arrive before the launch has finished are queued, and
    // applicationDidFinishLaunching handles them after the main window opens.
    if (!launched_) {
        pending_.push_back(std::move(items));
        return;
    }
    handle(items);
}

void AppDelegate::handle(const std::vector<std::string>& items) {
    // An empty list is handled as a reopen, passing whether the main window exists and is visible.
    if (items.empty()) {
        applicationShouldHandleReopen(mainWindow_ != nullptr && mainWindow_->isVisible());
    } else {
        open(items);
    }
}

}  // namespace vividra
