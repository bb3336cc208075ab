// The modal alert: buttons in the given order, the answer is the index of the one chosen.
// The file panels: Qt's file dialogs with the panel's modes, kinds and message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <vector>

#include "Skyloom/Platform/Dialogs.hpp"
#include "Support/TempDir.hpp"

using vividra::platform::Alert;
using vividra::platform::FileKind;
using vividra::platform::QtDialogs;

namespace {

// Presses the button titled `title` of the modal message box once it is up.
void pressWhenShown(const QString& title, QString* informative) {
    // Armed before runModal is called, since that call holds the test until a button is pressed.
    // The single shot then runs inside the box's own modal loop. If no message box is the active
    // modal widget yet, it schedules itself again 10 ms later, so it keeps polling until one
    // appears.
    QTimer::singleShot(10, [title, informative] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            pressWhenShown(title, informative);
            return;
        }
        *informative = box->informativeText();
        // Buttons are matched by their text, not by the order the box lays them out in. Every
        // button with that title is clicked.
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
    // Each title is paired with its place in alert.buttons: "Download All" must answer 0 and
    // "Cancel" must answer 1.
    for (const auto& [title, index] : {std::pair{"Download All", 0u}, std::pair{"Cancel", 1u}}) {
        QString informative;
        // The press is armed first, because the runModal call on the next line returns only once a
        // button is pressed.
        pressWhenShown(title, &informative);
        EXPECT_EQ(dialogs.runModal(alert), index) << title;
        // The informative text must reach the box unchanged, whichever button ends it.
        EXPECT_EQ(informative.toStdString(), alert.informative);
    }
}

// ---- File panels ----

namespace {

// The visible file dialog, if any.
QFileDialog* shownFileDialog() {
    // Closed dialogs can linger as top-level widgets until they are deleted, so only a visible
    // file dialog counts. The first visible one is returned, else null.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

QString panelMessage(const QFileDialog& dialog) {
    // The message label is found by its object name. A dialog without that label gives an empty
    // string.
    const auto* label = dialog.findChild<QLabel*>(QStringLiteral("panelMessage"));
    return label == nullptr ? QString() : label->text();
}

// Lets the closed dialogs go.
void settle() {
    // Pending deleteLater calls are flushed explicitly, since a plain processEvents outside an
    // event loop leaves them queued. Then the rest of the queue is processed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(DialogsTest, AnOpenPanelOffersMoviesAndImagesAndEndsWithTheChosenFiles) {
    vividra::test::TempDir folder;
    const std::filesystem::path clip = folder.write("clip.mp4", "video");
    QtDialogs dialogs;
    std::vector<vividra::platform::Dialogs::Chosen> endings;
    const vividra::platform::OpenPanel question{
        .message = "Import your own videos and images.",
        .multiple = true,
        .kinds = {FileKind::movie, FileKind::image},
    };
    // The panel is shown without blocking. Its ending arrives later through the callback, which
    // appends each result to endings.
    const auto panel = dialogs.showOpenPanel(question, [&](auto chosen) { endings.push_back(std::move(chosen)); });
    QFileDialog* dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panelMessage(*dialog), "Import your own videos and images.");
    // Movies and images share one filter rather than one filter per kind.
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    const QString filter = dialog->nameFilters().front();
    EXPECT_TRUE(filter.startsWith("Movies and images (")) << filter.toStdString();
    for (const char* glob : {"*.mp4", "*.mov", "*.png", "*.jpg"}) {
        // Splitting on spaces and parentheses turns "Movies and images (*.mp4 *.mov ...)" into
        // words. Each glob must therefore be a whole word of the filter, not just a substring of
        // another.
        EXPECT_TRUE(filter.split(QRegularExpression("[ ()]")).contains(glob)) << glob;
    }
    // Bringing an open panel forward must not end it.
    panel->bringToFront();
    EXPECT_TRUE(endings.empty()) << "a panel ends only when it closes";

    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    dialog->selectFile(QStringLiteral("clip.mp4"));
    static_cast<QDialog*>(dialog)->accept();  // the button's way, through the file dialog's own check
    ASSERT_EQ(endings.size(), 1u);
    // The callback gets the selected file's full path, equal to the path the folder wrote.
    EXPECT_EQ(endings[0], (std::vector<std::filesystem::path>{clip}));
    settle();
    // Once the accepted panel has been deleted, no visible file dialog is left.
    EXPECT_EQ(shownFileDialog(), nullptr);

    // Cancelled, it ends with nothing chosen.
    dialogs.showOpenPanel(question, [&](auto chosen) { endings.push_back(std::move(chosen)); });
    ASSERT_NE(shownFileDialog(), nullptr);
    // Rejecting ends the panel at once, with nullopt in place of a list of files.
    shownFileDialog()->reject();
    ASSERT_EQ(endings.size(), 2u);
    EXPECT_EQ(endings[1], std::nullopt);
    settle();
}

TEST(DialogsTest, AFolderPanelAndASavePanel) {
    vividra::test::TempDir folder;
    QtDialogs dialogs;
    // With files off and folders on, the panel becomes a directory picker that lists only folders.
    dialogs.showOpenPanel({.message = "Choose a folder.", .chooseFiles = false, .chooseFolders = true},
                          [](auto) {});
    QFileDialog* folders = shownFileDialog();
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folders->testOption(QFileDialog::ShowDirsOnly));
    // The folder panel is closed and deleted first, so that shownFileDialog below finds the save
    // panel rather than this one.
    folders->reject();
    settle();

    std::vector<std::optional<std::filesystem::path>> endings;
    dialogs.showSavePanel({.message = "Save a copy.", .suggestedName = "Day-Night.mp4"},
                          [&](auto destination) { endings.push_back(std::move(destination)); });
    QFileDialog* save = shownFileDialog();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panelMessage(*save), "Save a copy.");
    // The suggested name is already selected when the save panel appears, before any choice is
    // made.
    ASSERT_FALSE(save->selectedFiles().isEmpty());
    EXPECT_TRUE(save->selectedFiles().front().endsWith("/Day-Night.mp4"));
    save->setDirectory(QString::fromStdString(folder.path().string()));
    save->selectFile(QStringLiteral("Day-Night.mp4"));
    static_cast<QDialog*>(save)->accept();
    ASSERT_EQ(endings.size(), 1u);
    // The destination is the chosen folder joined with the name typed in the panel.
    EXPECT_EQ(endings[0], folder / "Day-Night.mp4");
    settle();
}

// The panels start in the user's Videos folder (the desktop's own, from its user-dirs
// file) when it exists, else in the home folder; a folder panel starts at home. Never in
// the process's working folder.
TEST(DialogsTest, PanelsStartInTheVideosFolderElseAtHome) {
    vividra::test::TempDir home;
    // The panels read HOME and XDG_CONFIG_HOME to pick their start folder, so both are pointed at
    // a temporary home here. Their old values are restored at the end, and no ASSERT in between
    // can skip that restore.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home.path() / ".config").string()));
    // Shows one panel on a fresh QtDialogs, notes the folder it opened in, then rejects and
    // deletes it. An empty result means no dialog appeared, which fails the comparison.
    const auto startFolder = [](auto show) {
        QtDialogs dialogs;
        show(dialogs);
        QFileDialog* dialog = shownFileDialog();
        const std::string folder = dialog == nullptr ? "" : dialog->directory().absolutePath().toStdString();
        if (dialog != nullptr) dialog->reject();
        settle();
        return folder;
    };
    const auto importPanel = [](QtDialogs& dialogs) {
        dialogs.showOpenPanel({.multiple = true, .kinds = {FileKind::movie, FileKind::image}}, [](auto) {});
    };
    const auto savePanel = [](QtDialogs& dialogs) {
        dialogs.showSavePanel({.suggestedName = "Day-Night.mp4"}, [](auto) {});
    };
    const auto folderPanel = [](QtDialogs& dialogs) {
        dialogs.showOpenPanel({.chooseFiles = false, .chooseFolders = true}, [](auto) {});
    };

    // No user-dirs file exists yet under the temporary home, so both the import panel and the save
    // panel fall back to home.
    EXPECT_EQ(startFolder(importPanel), home.path().string()) << "no Videos folder: home";
    EXPECT_EQ(startFolder(savePanel), home.path().string());

    std::filesystem::create_directories(home.path() / "Films");
    // The user-dirs line names $HOME/Films as the Videos folder. $HOME resolves against the
    // temporary HOME set above.
    home.write(".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    EXPECT_EQ(startFolder(importPanel), (home.path() / "Films").string());
    EXPECT_EQ(startFolder(savePanel), (home.path() / "Films").string());
    // A folder panel ignores the Videos folder and still starts at home.
    EXPECT_EQ(startFolder(folderPanel), home.path().string());

    qputenv("HOME", savedHome);
    // A null saved value means the variable was unset before the test, so it is unset again rather
    // than set to empty.
    if (savedConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", savedConfig);
}
