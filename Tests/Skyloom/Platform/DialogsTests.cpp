// The modal alert: buttons in the given order, the answer is the index of the one chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "Skyloom/Platform/Dialogs.hpp"

using vividra::platform::Alert;
using vividra::platform::QtDialogs;

namespace {

// Presses the button titled `title` of the modal message box once it is up.
void pressWhenShown(const QString& title, QString* informative) {
    QTimer::singleShot(10, [title, informative] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            pressWhenShown(title, informative);
            return;
        }
        *informative = box->informativeText();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == title) button->click();
        }
    });
}

}  // namespace

TEST(DialogsTest, TheAnswerIsTheIndexOfTheButtonPressed) {
    const Alert alert{.message = "Download the full collection?",
                      .informative = "This downloads 3 wallpapers.",
                      .buttons = {"Download All", "Cancel"}};
    QtDialogs dialogs;
    for (const auto& [title, index] : {std::pair{"Download All", 0u}, std::pair{"Cancel", 1u}}) {
        QString informative;
        pressWhenShown(title, &informative);
        EXPECT_EQ(dialogs.runModal(alert), index) << title;
        EXPECT_EQ(informative.toStdString(), alert.informative);
    }
}
