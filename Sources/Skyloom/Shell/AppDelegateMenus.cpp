// The main menu, the status item with its menu, and the actions their items call.
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickView>
#include <QSystemTrayIcon>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Shell/AppDelegate.hpp"
#include "Skyloom/Shell/MainMenu.hpp"
#include "Skyloom/Shell/StatusIcon.hpp"

namespace vividra {

namespace {

// A title as a menu shows it: "&" is no mnemonic and a tab no key column.
QString menuText(const std::string& title) {
    QString text = QString::fromStdString(title);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// Whether the windowing platform has a desktop that could hold a tray: the headless
// platforms of the check modes and tests (offscreen, minimal) have none, and Qt's tray
// item complains there.
bool desktopPlatform() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

// ---- The main menu ----

void AppDelegate::configureMenus() {
    if (mainMenu_) return;
    const QPointer<AppDelegate> self(this);
    mainMenu_ = std::make_unique<MainMenu>([self](const menus::Item& item) {
        if (self) self->perform(item);
    });
    // Windows made later join the Window menu's list when they are made.
    mainMenu_->setWindows({mainWindow_.get(), settingsWindow_.get()});
}

// ---- The status item ----

void AppDelegate::configureStatusItem() {
    if (!model_) return;
    // 1-2. Off: the item goes, and nothing else happens.
    if (!model_->state().settings.showMenuBar) {
        statusItem_.reset();
        return;
    }
    // 3. On: made when there is none, with its picture loaded now (on a headless platform
    // only the menu is made).
    if (!statusItem_ && desktopPlatform()) createStatusItem();
    // 4. A new snapshot of the menu.
    const PersistentState& state = model_->state();
    const std::vector<menus::Item> items = menus::statusMenu(menus::StatusFacts{
        .activeTitle = model_->activeTitle(),
        .paused = model_->manuallyPaused(),
        .hasAssignments = !state.assignments.empty(),
        .automation = state.automation,
    });
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("statusMenu"));
    const QPointer<AppDelegate> self(this);
    for (const menus::Item& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(menuText(item.title));
        action->setEnabled(item.enabled);
        if (item.action) {
            QObject::connect(action, &QAction::triggered, this, [self, item] {
                if (self) self->perform(item);
            });
        }
    }
    // 5. The states hold as set (a QMenu has no automatic enabling); the menu goes to the item.
    if (statusItem_) statusItem_->setContextMenu(menu.get());
    if (statusMenu_) statusMenu_.release()->deleteLater();  // it may be on screen right now
    statusMenu_ = std::move(menu);
}

void AppDelegate::createStatusItem() {
    statusLogo_ = statusIcon::load(model_->resourceRoot());
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setObjectName(QStringLiteral("statusItem"));
    statusItem_->setIcon(statusIcon::icon(statusLogo_, model_->appearance().look()));
    statusItem_->setToolTip(QStringLiteral("Vividra"));
    // A click shows the menu, as the context click does.
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger && statusMenu_) statusMenu_->popup(QCursor::pos());
    });
    followLook();
    // Where no tray runs, Qt keeps the item and docks it once a tray appears.
    statusItem_->show();
}

// The picture is drawn in the look's text colour: it follows the look, as a template
// image follows the menu bar's.
void AppDelegate::followLook() {
    if (lookObserver_) return;
    const QPointer<AppDelegate> self(this);
    lookObserver_ = model_->appearance().observe([self] {
        if (self && self->statusItem_) {
            self->statusItem_->setIcon(statusIcon::icon(self->statusLogo_, self->model_->appearance().look()));
        }
    });
}

// ---- Actions ----

void AppDelegate::perform(const menus::Item& item) {
    if (!item.action) return;
    switch (*item.action) {
        case menus::Action::about:
            return about();
        case menus::Action::settings:
            return settingsAction();
        case menus::Action::open:
            return openAction();
        case menus::Action::importWallpaper:
            return importAction();
        case menus::Action::search:
            return searchAction();
        case menus::Action::pause:
            return pauseAction();
        case menus::Action::next:
            return nextAction();
        case menus::Action::restore:
            return restoreAction();
        case menus::Action::showHome:
            return showHome();
        case menus::Action::showExplore:
            return showExplore();
        case menus::Action::showLibrary:
            return showLibrary();
        case menus::Action::hide:
            return hide();
        case menus::Action::terminate:
            if (environment_.terminate) environment_.terminate();
            return;
        default:
            // The responder chain's and the window list's items are the main menu's own.
            return;
    }
}

void AppDelegate::settingsAction() { openSettings(); }

void AppDelegate::openAction() { openMain(); }

void AppDelegate::importAction() {
    openMain();
    if (model_) model_->importFiles();
}

void AppDelegate::searchAction() {
    openMain();
    if (model_) model_->setSearchVisible(true);
}

void AppDelegate::pauseAction() {
    if (model_) model_->togglePause();
}

void AppDelegate::nextAction() {
    if (model_) model_->nextWallpaper();
}

void AppDelegate::restoreAction() {
    if (model_) model_->remove(std::nullopt);
}

void AppDelegate::showPage(Page page) {
    openMain();
    if (!model_) return;
    model_->setSearchVisible(false);
    model_->closeDetail();
    if (model_->page() != page) model_->setPage(page);
}

void AppDelegate::showHome() { showPage(Page::home); }

void AppDelegate::showExplore() { showPage(Page::explore); }

void AppDelegate::showLibrary() { showPage(Page::library); }

}  // namespace vividra
