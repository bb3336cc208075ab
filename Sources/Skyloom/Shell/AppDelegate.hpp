#pragma once
// The application delegate: owns the model, the main and settings windows, the main menu,
// the status item with its menu and the open launch span; launches in order (data folder,
// guarded for the check modes that rewrite theirs, model, callbacks, menus, then a check
// mode or the main window), answers the
// application's and the main window's events and the menus' actions, and opens the URLs
// and files the application is given.

#include <QObject>
#include <QPointer>
#include <QImage>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Skyloom/Model/ModelTypes.hpp"
#include "Skyloom/Platform/Dialogs.hpp"
#include "Skyloom/Shell/CheckModes.hpp"
#include "Skyloom/Shell/LaunchChoices.hpp"
#include "Skyloom/Shell/Menus.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

class QMenu;
class QQuickView;
class QSystemTrayIcon;

namespace vividra {

class AppModel;
class MainMenu;
class ViewContext;

namespace platform {
class AppBundle;
class TextScaling;
class UserDefaults;
}

// What the delegate takes from the process; `AppDelegateEnvironment::process()` gives the
// running application's own, tests replace members.
struct AppDelegateEnvironment {
    // The command line, the program's own name first.
    std::vector<std::string> arguments;
    // The value of SKYLOOM_DATA_DIR, when the variable is set and not empty.
    std::optional<std::string> dataFolderVariable;
    // The user's temporary folder, which holds the check modes' scratch folders.
    std::filesystem::path temporaryFolder;
    // The user's Application Support folder, which holds the application's own data
    // folders (never given to a check run).
    std::filesystem::path applicationSupport;
    // The folder relative opened paths are taken from.
    std::filesystem::path workingFolder;
    // The bundle: its resource folder (else the current folder) and its version.
    const platform::AppBundle* bundle = nullptr;
    // Makes the one model on the resource folder and the data folder (none: the model's
    // own choice), asking the user through `dialogs`, with the legacy settings of
    // `defaults` (none: the user's standard store).
    std::function<std::unique_ptr<AppModel>(const std::filesystem::path& resources,
                                            const std::optional<std::filesystem::path>& data,
                                            platform::Dialogs& dialogs, platform::UserDefaults* defaults)>
        makeModel;
    // Questions put to the user; none: Qt's message boxes and file dialogs, with the main
    // window as the parent of sheets.
    platform::Dialogs* dialogs = nullptr;
    CheckModes checkModes;
    // Ends the application normally: the event loop ends, and the termination handler
    // (`applicationWillTerminate`) runs on the way out.
    std::function<void()> terminate;
    // Ends the process at once with a status, without the termination handler.
    std::function<void(int status)> exitNow;
    // The file that keeps the main window's frame between launches.
    QString windowSettingsFile;
    // Registers the URL schemes for the running executable (a normal launch only).
    std::function<void()> registerSchemes;
    // The desktop's text size the views follow; none: the desktop portal's.
    platform::TextScaling* textScaling = nullptr;

    static AppDelegateEnvironment process();
};

class AppDelegate final : public QObject {
public:
    using Environment = AppDelegateEnvironment;

    // The settings key of the main window's saved frame.
    static constexpr const char* mainFrameKey = "SkyloomMain";

    AppDelegate(ActiveSpan launchSpan, Environment environment);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- The launch ----

    // Once the event loop runs: chooses the data folder (a check mode that rewrites its
    // folder gets one `checkDataFolder::prepare` accepts, one on the ordinary folder the
    // SKYLOOM_DATA_DIR folder `checkDataFolder::ordinary` accepts when the variable is set;
    // else the launch ends with status 1 and the refusal on standard error, nothing made),
    // creates the model, installs its
    // callbacks, builds the menus, then starts the chosen check mode or opens the main
    // window, closes the launch span, raises the welcome sheet when due and starts
    // restoring the saved wallpapers; what the launch and later launches were given to
    // open follows.
    void applicationDidFinishLaunching();
    // The main menu: the menu bar of the main window and its keys, which act in every
    // window of the application (built in every mode, once).
    void configureMenus();
    // The status item follows `showMenuBar`: removed when it is off (nothing else
    // changes), made with its picture when it is on and there is none, and then given a
    // new status menu, a snapshot of the model's state. Without a tray on the desktop
    // the item and its menu are still made and kept; nothing shows. A headless platform
    // (offscreen, minimal) gets the menu only.
    void configureStatusItem();

    // ---- The menus' actions ----

    void settingsAction();
    void openAction();
    // Shows the main window, then the import panel.
    void importAction();
    // Shows the main window with the search panel.
    void searchAction();
    void pauseAction();
    void nextAction();
    // Takes the wallpaper off the displays of the target choice, restoring their pictures.
    void restoreAction();
    // Show the main window, hide the search panel, step back out of one detail page and
    // show the page.
    void showHome();
    void showExplore();
    void showLibrary();
    // Runs the action of a menu item (the delegate's and the application's actions).
    void perform(const menus::Item& item);

    // ---- Windows ----

    // Shows the main window (made on first use), marks the browser visible, unhides the
    // application when it was hidden, and brings the window to the front.
    void openMain();
    // Shows the settings window (made on first use, centred), unhiding the application
    // when it was hidden, refreshes the system wallpaper status and brings it to the front.
    void openSettings();
    // Shows the About panel: name, version ("CFBundleShortVersionString", else
    // "Development") and credits.
    void about();

    // ---- Application events ----

    // Closing the last window never ends the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // Another launch or a click asked for the application: shows the main window.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The application is quitting: the own desktop windows stop; the main window's frame
    // is kept.
    void applicationWillTerminate();
    // Hides every window of the application; the next `openMain()` shows them again.
    void hide();
    void unhide();
    void applicationDidHide();
    void applicationDidUnhide();
    // SIGTERM or SIGINT (its number) reached the main thread. The normal launch ends
    // through `terminate`. A check run's first signal (also one before its mode started)
    // requests the run's stop, which the mode honours: it puts back what it changed and
    // ends early, and the process then exits with 128 + the signal's number; a second
    // signal exits with 128 + its number at once.
    void terminationSignal(int signal);
    // URLs (texts) given to the application to open: its own schemes open the main window
    // on the import panel or the Library page; file URLs are imported, in order, in one
    // call; other URLs are ignored.
    void open(const std::vector<std::string>& urls);
    // What another launch handed over (none: show the main window). Held until the
    // launch has made the model.
    void receive(std::vector<std::string> items);

    // ---- Main window events ----

    void windowWillClose();
    void windowDidMiniaturize();
    void windowDidDeminiaturize();
    void windowDidChangeOcclusionState(bool visible);

    // ---- What the delegate holds ----

    AppModel* model() const { return model_.get(); }
    QQuickView* mainWindow() const { return mainWindow_.get(); }
    QQuickView* settingsWindow() const { return settingsWindow_.get(); }
    bool holdsLaunchSpan() const { return launchSpan_.has_value(); }
    bool isHidden() const { return hidden_; }
    QQmlEngine& qmlEngine() { return engine_; }
    MainMenu* mainMenu() const { return mainMenu_.get(); }
    // The status item while one is shown (none when `showMenuBar` is off) and the menu
    // last built for it.
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* statusMenu() const { return statusMenu_.get(); }

private:
    void closeLaunchSpan(bool succeeded);
    void showPage(Page page);
    void createStatusItem();
    void followLook();
    QCoro::Task<void> runCheckMode(launch::Mode mode);
    void endCheckMode(bool passed);
    void handle(const std::vector<std::string>& items);
    void createMainWindow();
    void contentReleased();
    void createSettingsWindow();
    void followWindowColour(QQuickView& window);
    void saveMainFrame() const;
    std::optional<QRect> savedMainFrame() const;

    Environment environment_;
    std::unique_ptr<platform::QtDialogs> qtDialogs_;
    platform::Dialogs& dialogs_;
    // The settings store of a check run's model, kept apart from the user's.
    std::unique_ptr<platform::UserDefaults> checkDefaults_;
    std::unique_ptr<AppModel> model_;
    std::optional<ActiveSpan> launchSpan_;
    // What the windows' views reach (the model, the design tokens, the lists); made with the model.
    std::unique_ptr<ViewContext> viewContext_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickView> mainWindow_;
    std::unique_ptr<QQuickView> settingsWindow_;
    std::unique_ptr<MainMenu> mainMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> statusMenu_;
    // The logo of the status item, loaded when the item is made; none: the symbol.
    std::optional<QImage> statusLogo_;
    std::optional<int> lookObserver_;
    QTimer frameSaver_;
    bool hidden_ = false;
    std::vector<QPointer<QQuickView>> hiddenWindows_;
    bool launched_ = false;
    // The check run's stop, and the signal that requested it.
    std::stop_source checkStop_;
    std::optional<int> stopSignal_;
    std::vector<std::vector<std::string>> pending_;
};

}  // namespace vividra
