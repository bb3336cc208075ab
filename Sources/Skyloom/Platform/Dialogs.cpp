#include "Skyloom/Platform/Dialogs.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace vividra::platform {

std::size_t QtDialogs::runModal(const Alert& alert) {
    QMessageBox box;
    box.setIcon(QMessageBox::NoIcon);
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informative));
    std::vector<QAbstractButton*> buttons;
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        // The first button answers Return, the last one Escape, as the platform's alerts do.
        const auto role = index == 0 ? QMessageBox::AcceptRole
                          : index + 1 == alert.buttons.size() ? QMessageBox::RejectRole
                                                              : QMessageBox::ActionRole;
        QPushButton* button = box.addButton(QString::fromStdString(alert.buttons[index]), role);
        if (index == 0) box.setDefaultButton(button);
        if (index + 1 == alert.buttons.size() && index != 0) box.setEscapeButton(button);
        buttons.push_back(button);
    }
    box.exec();
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) return index;
    }
    return buttons.empty() ? 0 : buttons.size() - 1;
}

std::size_t PresetDialogs::runModal(const Alert& alert) {
    shown.push_back(alert);
    if (answers.empty()) return otherwise;
    const std::size_t answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace vividra::platform
