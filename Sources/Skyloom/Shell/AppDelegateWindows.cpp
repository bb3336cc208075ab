// The two windows, what the main window's events say about its visibility, the
// application's events, the About panel and the URLs and files given to the application.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QSettings>

#include "Platform/System/AppBundle.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Shell/AppDelegate.hpp"
#include "Skyloom/Shell/MainMenu.hpp"
#include "Skyloom/Shell/OpenedUrls.hpp"
#include "Skyloom/Shell/WindowContent.hpp"
#include "Skyloom/Shell/WindowFit.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

namespace {

constexpr QSize kSettingsSize{440, 620};

// Closing a window only hides it: the window stays for the next request (its content is
// let go while hidden and made again when it shows).
class HideOnClose final : public QObject {
public:
    HideOnClose(QQuickView* window, std::function<void()> closed)
        : QObject(window), window_(window), closed_(std::move(closed)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            if (event->type() == QEvent::Close) {
                event->ignore();
                if (closed_) closed_();
                window_->hide();
                return true;
            }
            if (event->type() == QEvent::Expose && exposed) {
                // After Qt took the event, `isExposed()` holds the new state. A minimised
                // window counts as unseen whatever an exposure still in the queue says.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        exposed(window_->isVisible() && window_->isExposed() &&
                                !(window_->windowState() & Qt::WindowMinimized));
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

    std::function<void(bool)> exposed;

private:
    QQuickView* window_;
    std::function<void()> closed_;
};

}  // namespace

// The window's colour is the design's background, in the current appearance.
void AppDelegate::followWindowColour(QQuickView& window) {
    Design& design = viewContext_->design();
    window.setColor(design.background());
    QObject::connect(&design, &Design::lookChanged, &window, [&window, &design] { window.setColor(design.background()); });
}

void AppDelegate::openMain() {
    // The windows show the model: nothing to show before the launch made it.
    if (!model_) return;
    if (hidden_) unhide();
    model_->setBrowserVisible(true);
    if (!mainWindow_) createMainWindow();
    mainWindow_->show();
    if (mainWindow_->windowState() & Qt::WindowMinimized) mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->requestActivate();
}

void AppDelegate::createMainWindow() {
    auto window = std::make_unique<QQuickView>(&engine_, nullptr);
    window->setTitle(QStringLiteral("Vividra"));
    followWindowColour(*window);
    window->setMinimumSize(windowFit::mainMinimum);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->resize(windowFit::mainSize);
    // The menu bar above the main view.
    if (mainMenu_) window->setInitialProperties({{QStringLiteral("menu"), QVariant::fromValue<QObject*>(mainMenu_.get())}});
    // The content exists while the window is shown: everything in it follows the model, so
    // a reopened window shows the same page, search and selection.
    windowContent::followVisibility(*window, ViewContext::url(QStringLiteral("Shell/MainWindow.qml")),
                                    [this] { contentReleased(); });
    // Placement: the frame of the last launch when it still fits a screen, else fitted to
    // the primary screen's available area and centred there.
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    if (const auto saved = windowFit::restored(savedMainFrame(), areas)) {
        window->setGeometry(*saved);
    } else if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        window->setGeometry(windowFit::fitted(primary->availableGeometry()));
    }
    QQuickView* raw = window.get();
    auto* events = new HideOnClose(raw, [this] { windowWillClose(); });
    events->exposed = [this](bool visible) { windowDidChangeOcclusionState(visible); };
    QObject::connect(raw, &QWindow::windowStateChanged, this, [this, previous = Qt::WindowNoState](
                                                                  Qt::WindowState state) mutable {
        if (state == Qt::WindowMinimized) windowDidMiniaturize();
        if (previous == Qt::WindowMinimized && state != Qt::WindowMinimized) windowDidDeminiaturize();
        previous = state;
    });
    // The frame is written once moving or resizing has paused, not at every step of a drag.
    frameSaver_.setSingleShot(true);
    frameSaver_.setInterval(500);
    QObject::connect(&frameSaver_, &QTimer::timeout, this, [this] { saveMainFrame(); });
    for (const auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
        QObject::connect(raw, signal, &frameSaver_, qOverload<>(&QTimer::start));
    }
    if (qtDialogs_) qtDialogs_->setMainWindow(raw);
    mainWindow_ = std::move(window);
    if (mainMenu_) mainMenu_->setWindows({mainWindow_.get(), settingsWindow_.get()});
}

void AppDelegate::openSettings() {
    if (!model_) return;
    if (hidden_) unhide();
    if (!settingsWindow_) createSettingsWindow();
    model_->refreshNativeStatus();
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->requestActivate();
}

void AppDelegate::createSettingsWindow() {
    auto window = std::make_unique<QQuickView>(&engine_, nullptr);
    window->setTitle(QStringLiteral("Vividra Settings"));
    // Titled and closable only: no minimise or maximise button.
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    followWindowColour(*window);
    window->setMinimumSize(kSettingsSize);
    window->setMaximumSize(kSettingsSize);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    windowContent::followVisibility(*window, ViewContext::url(QStringLiteral("Settings/SettingsView.qml")),
                                    [this] { contentReleased(); });
    const QScreen* screen = QGuiApplication::primaryScreen();
    window->setGeometry(screen ? windowFit::centred(kSettingsSize, screen->availableGeometry())
                               : QRect(QPoint(0, 0), kSettingsSize));
    new HideOnClose(window.get(), {});
    settingsWindow_ = std::move(window);
    if (mainMenu_) mainMenu_->setWindows({mainWindow_.get(), settingsWindow_.get()});
}

// ---- The main window's frame between launches ----

std::optional<QRect> AppDelegate::savedMainFrame() const {
    const QSettings settings(environment_.windowSettingsFile, QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromLatin1(mainFrameKey));
    if (!value.canConvert<QRect>()) return std::nullopt;
    const QRect frame = value.toRect();
    return frame.isValid() ? std::optional(frame) : std::nullopt;
}

void AppDelegate::saveMainFrame() const {
    if (!mainWindow_ || mainWindow_->windowState() != Qt::WindowNoState) return;
    QSettings settings(environment_.windowSettingsFile, QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(mainFrameKey), mainWindow_->geometry());
}

// ---- Visibility of the main window ----

void AppDelegate::windowWillClose() {
    saveMainFrame();
    if (model_) model_->setBrowserVisible(false);
}

void AppDelegate::windowDidMiniaturize() {
    if (model_) model_->setBrowserVisible(false);
}

void AppDelegate::windowDidDeminiaturize() {
    if (model_) model_->setBrowserVisible(true);
}

void AppDelegate::windowDidChangeOcclusionState(bool visible) {
    if (model_) model_->setBrowserVisible(visible);
}

// What the hidden windows' content held goes back to the system once no window shows any.
void AppDelegate::contentReleased() {
    for (const QQuickView* window : {mainWindow_.get(), settingsWindow_.get()}) {
        if (window != nullptr && window->rootObject() != nullptr) return;
    }
    windowContent::giveBack(engine_);
}

// ---- Application events ----

bool AppDelegate::applicationShouldHandleReopen(bool) {
    openMain();
    return true;
}

void AppDelegate::applicationWillTerminate() {
    saveMainFrame();
    if (model_) model_->engine().stopAll();
}

void AppDelegate::hide() {
    if (hidden_) return;
    hidden_ = true;
    hiddenWindows_.clear();
    for (QQuickView* window : {mainWindow_.get(), settingsWindow_.get()}) {
        if (window != nullptr && window->isVisible()) {
            hiddenWindows_.emplace_back(window);
            window->hide();
        }
    }
    applicationDidHide();
}

void AppDelegate::unhide() {
    if (!hidden_) return;
    hidden_ = false;
    for (const QPointer<QQuickView>& window : std::exchange(hiddenWindows_, {})) {
        if (window) window->show();
    }
    applicationDidUnhide();
}

void AppDelegate::applicationDidHide() {
    if (model_) model_->setBrowserVisible(false);
}

void AppDelegate::applicationDidUnhide() {
    if (model_) model_->setBrowserVisible(mainWindow_ != nullptr && mainWindow_->isVisible());
}

// ---- About ----

void AppDelegate::about() {
    const std::optional<nlohmann::json> version =
        environment_.bundle ? environment_.bundle->infoValue("CFBundleShortVersionString") : std::nullopt;
    dialogs_.showAbout(platform::About{
        .name = "Vividra",
        .version = version && version->is_string() ? version->get<std::string>() : "Development",
        .credits = "Vividra is built independently by Orvane. Original artwork belongs to its respective creators.",
    });
}

// ---- Opened URLs and files ----

void AppDelegate::open(const std::vector<std::string>& urls) {
    if (!model_) return;
    const openedUrls::Plan plan = openedUrls::plan(urls);
    if (plan.openMain) {
        openMain();
        if (plan.importPanel) {
            model_->importFiles();
        } else {
            model_->setPage(Page::library);
        }
    }
    if (!plan.files.empty()) model_->importURLs(plan.files);
}

}  // namespace vividra
