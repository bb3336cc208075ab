// The main menu's models, its Window menu's list, the standard items' states and the
// application-wide menu keys.
#include "Skyloom/Shell/MainMenu.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <map>

namespace vividra {

// ---- One menu's rows ----

void MenuItemsModel::setItems(const std::vector<menus::Item>& items) {
    // Separators are not rows; they only set separatorBefore on the next row. A leading one is
    // dropped, a trailing one is lost, and several in a row count once.
    std::vector<Row> next;
    std::map<std::string, int> seen;
    bool separator = false;
    for (const menus::Item& item : items) {
        if (item.separator) {
            separator = true;
            continue;
        }
        std::string key = item.id();
        // Repeated ids get distinct keys: the first "x" gets "x#0", the next "x#1", since the map
        // starts each count at 0.
        key += "#" + std::to_string(seen[key]++);
        next.push_back(Row{std::move(key), item, separator && !next.empty()});
        separator = false;
    }
    update(shown_, std::move(next), [](const Row& row) { return row.key; },
           {titleRole, shortcutRole, enabledRole, separatorBeforeRole});
}

int MenuItemsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant MenuItemsModel::data(const QModelIndex& index, int role) const {
    // A row past the end yields an empty variant instead of indexing out of range.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case titleRole:
            return QString::fromStdString(row.item.title);
        case shortcutRole:
            // The item's key becomes a shortcut through menus::shortcut and is shown in the
            // platform's native notation.
            return QKeySequence(QString::fromStdString(menus::shortcut(row.item.key))).toString(QKeySequence::NativeText);
        case enabledRole:
            return row.item.enabled;
        case separatorBeforeRole:
            return row.separatorBefore;
        default:
            return {};
    }
}

QHash<int, QByteArray> MenuItemsModel::roleNames() const {
    return {{titleRole, "title"}, {shortcutRole, "keyText"}, {enabledRole, "available"},
            {separatorBeforeRole, "separatorBefore"}};
}

// ---- The menu bar ----

MainMenu::MainMenu(std::function<void(const menus::Item&)> perform, QObject* parent)
    : QObject(parent), perform_(std::move(perform)) {
    menus_ = menus::mainMenu();
    // One model per menu, parented to this object, which deletes them; refreshStates later fills
    // model i with menu i.
    for (std::size_t index = 0; index < menus_.size(); ++index) models_.push_back(new MenuItemsModel(this));
    rebuild();
    // Application-wide, so every key press to every window passes eventFilter; the destructor
    // removes it while qApp still exists.
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

QStringList MainMenu::titles() const {
    QStringList titles;
    for (const menus::Menu& menu : menus_) titles.push_back(QString::fromStdString(menu.title));
    return titles;
}

QObject* MainMenu::items(int menu) const {
    return menu >= 0 && menu < static_cast<int>(models_.size()) ? models_[static_cast<std::size_t>(menu)] : nullptr;
}

void MainMenu::setWindows(std::vector<QPointer<QWindow>> windows) {
    // The old windows are disconnected first; otherwise their title and visibility changes would
    // keep calling rebuild after they leave the list.
    for (const QPointer<QWindow>& window : windows_) {
        if (window) window->disconnect(this);
    }
    windows_ = std::move(windows);
    for (const QPointer<QWindow>& window : windows_) {
        if (!window) continue;
        connect(window, &QWindow::visibleChanged, this, &MainMenu::rebuild);
        connect(window, &QWindow::windowTitleChanged, this, &MainMenu::rebuild);
        // Queued, so rebuild runs after the destruction has finished, when the QPointer reads null
        // and the window drops out of the list.
        connect(window, &QObject::destroyed, this, &MainMenu::rebuild, Qt::QueuedConnection);
    }
    rebuild();
}

std::vector<std::string> MainMenu::openWindowTitles(std::vector<QWindow*>* listed) const {
    std::vector<std::string> titles;
    if (listed != nullptr) listed->clear();
    for (const QPointer<QWindow>& window : windows_) {
        if (!window || !window->isVisible()) continue;
        titles.push_back(window->title().toStdString());
        // listed receives exactly the windows whose titles are returned, in the same order. A
        // Window-menu item's window index therefore points into listed_.
        if (listed != nullptr) listed->push_back(window.data());
    }
    return titles;
}

void MainMenu::rebuild() {
    menus_ = menus::mainMenu(openWindowTitles(&listed_));
    // While a menu is open, its captured chain decides the states, not whatever has focus now.
    refreshStates(opened_.value_or(responder::current()));
}

namespace {

// The standard rows take what the chain can do; the others stay enabled.
void takeStates(std::vector<menus::Menu>& menus, const responder::Chain& chain) {
    for (menus::Menu& menu : menus) {
        for (menus::Item& item : menu.items) {
            // Only items targeting the first responder change; every other item keeps its own
            // enabled value.
            if (item.action && menus::target(*item.action) == menus::Target::firstResponder)
                item.enabled = responder::canPerform(*item.action, chain);
        }
    }
}

}  // namespace

std::vector<menus::Menu> MainMenu::snapshot(const responder::Chain& chain) const {
    // Builds a separate copy: neither menus_, the models nor listed_ change.
    std::vector<menus::Menu> menus = menus::mainMenu(openWindowTitles());
    takeStates(menus, chain);
    return menus;
}

void MainMenu::refreshStates(const responder::Chain& chain) {
    takeStates(menus_, chain);
    for (std::size_t index = 0; index < menus_.size(); ++index) models_[index]->setItems(menus_[index].items);
}

void MainMenu::menuWillOpen() {
    // A second menu of the bar opening keeps the chain the first one found.
    if (!opened_) opened_ = responder::current();
    refreshStates(*opened_);
}

void MainMenu::menuDidClose() { opened_.reset(); }

void MainMenu::trigger(int menu, int row) {
    const auto* model = qobject_cast<const MenuItemsModel*>(items(menu));
    if (model == nullptr || row < 0 || row >= model->rowCount()) return;
    const menus::Item item = model->item(row);
    // Acts on the chain captured when the menu opened, then forgets it because the menu is done.
    const responder::Chain chain = opened_.value_or(responder::current());
    opened_.reset();
    act(item, chain);
}

bool MainMenu::act(const menus::Item& item, const responder::Chain& chain) {
    if (!item.action) return false;
    if (menus::target(*item.action) == menus::Target::firstResponder) return responder::perform(*item.action, chain);
    if (*item.action == menus::Action::showWindow) {
        // The index is checked against listed_ from the last rebuild; a stale one does nothing and
        // reports false.
        if (item.window < 0 || item.window >= static_cast<int>(listed_.size())) return false;
        QWindow* window = listed_[static_cast<std::size_t>(item.window)];
        // A minimized window is restored before it is raised and activated.
        if (window->visibility() == QWindow::Minimized) window->showNormal();
        window->raise();
        window->requestActivate();
        return true;
    }
    // Everything else goes to the perform callback; true is reported even when none was given.
    if (perform_) perform_(item);
    return true;
}

bool MainMenu::pressKey(const std::string& key) {
    const responder::Chain chain = responder::current();
    for (const menus::Menu& menu : menus_) {
        for (const menus::Item& item : menu.items) {
            // Only the first item with this key counts. If that item is disabled, the press
            // returns false and passes on to the window instead of reaching a later item.
            if (item.key != key || !item.action) continue;
            if (menus::target(*item.action) == menus::Target::firstResponder &&
                !responder::canPerform(*item.action, chain))
                return false;
            return act(item, chain);
        }
    }
    return false;
}

namespace {

// The menu key of a key press: Ctrl alone with a letter, a digit or the comma.
std::optional<std::string> menuKey(const QKeyEvent& event) {
    // The keypad bit is ignored, but any other extra modifier disqualifies the press. Ctrl+S gives
    // "s"; Ctrl+Shift+S gives nothing.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return std::nullopt;
    const int key = event.key();
    // Qt's letter codes run contiguously from Key_A, so the offset yields the lowercase letter.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
    if (key == Qt::Key_Comma) return std::string(",");
    return std::nullopt;
}

}  // namespace

bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
    // Keys reach a window first, then its items: the window's turn decides. A modal
    // dialog or an open pop-up menu keeps its keys.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    if (QGuiApplication::modalWindow() != nullptr || QApplication::activePopupWidget() != nullptr) return false;
    const auto key = menuKey(*static_cast<QKeyEvent*>(event));
    // Only a press the menu acted on is consumed; returning true stops delivery to the window and
    // its items.
    if (!key || !pressKey(*key)) return false;
    event->accept();
    return true;
}

}  // namespace vividra
