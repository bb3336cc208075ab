#pragma once
// The main menu bar's face for QML and its keys: the menus of `menus::mainMenu` as list
// models the main window's `MainMenuBar` shows, the Window menu's list of open windows,
// the responder-chain items' enabled states, and the menu keys (Ctrl with the item's key),
// which act in every window of the application, the main window closed or not.

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWindow>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>
#include <vector>

#include "Skyloom/Shell/Menus.hpp"
#include "Skyloom/Shell/Responder.hpp"
#include "Skyloom/Views/Lists/KeyedListModel.hpp"

class QKeyEvent;

namespace vividra {

// One menu's rows (separators are a flag on the row after them, so that every row is an
// item). Rows come and go by diff: a conditional row is inserted or removed, never hidden.
class MenuItemsModel : public KeyedListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { titleRole = Qt::UserRole + 1, shortcutRole, enabledRole, separatorBeforeRole };

    using KeyedListModel::KeyedListModel;
    void setItems(const std::vector<menus::Item>& items);
    // The item of a row.
    const menus::Item& item(int row) const { return shown_.at(static_cast<std::size_t>(row)).item; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        std::string key;
        menus::Item item;
        bool separatorBefore = false;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> shown_;
};

class MainMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main menu belongs to the application delegate.")
    Q_PROPERTY(QStringList titles READ titles CONSTANT)

public:
    // `perform` runs the delegate's and the application's actions (the responder-chain
    // items are performed here). The keys act from construction on.
    explicit MainMenu(std::function<void(const menus::Item&)> perform, QObject* parent = nullptr);
    ~MainMenu() override;

    QStringList titles() const;
    Q_INVOKABLE QObject* items(int menu) const;

    // A menu of the bar opens: its responder chain is the one of this moment (the menu
    // takes the focus next), and the standard items' states follow it.
    Q_INVOKABLE void menuWillOpen();
    Q_INVOKABLE void menuDidClose();
    // An item of the bar was chosen.
    Q_INVOKABLE void trigger(int menu, int row);

    // The windows listed in the Window menu while they are open (shown, minimised too),
    // in this order.
    void setWindows(std::vector<QPointer<QWindow>> windows);

    // What the menus show now (the Window menu's list included) with the states the
    // standard items would have for `chain`.
    std::vector<menus::Menu> snapshot(const responder::Chain& chain) const;

    // Chooses the item whose key is `key` (Ctrl with it) as the key would: false when no
    // item has it or the item cannot act now.
    bool pressKey(const std::string& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshStates(const responder::Chain& chain);
    bool act(const menus::Item& item, const responder::Chain& chain);
    std::vector<std::string> openWindowTitles(std::vector<QWindow*>* listed = nullptr) const;

    std::function<void(const menus::Item&)> perform_;
    std::vector<menus::Menu> menus_;
    std::vector<MenuItemsModel*> models_;
    std::vector<QPointer<QWindow>> windows_;
    std::vector<QWindow*> listed_;
    std::optional<responder::Chain> opened_;
};

}  // namespace vividra
