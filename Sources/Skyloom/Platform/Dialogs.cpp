/*
 * Shows the application's alerts, About box and open and save panels with Qt widgets, and provides
 * PresetDialogs, which answers the same calls from queues for tests. Alerts run modally and return
 * the index of the chosen button. File panels are not modal: they report through a callback when
 * they finish, and return a Panel handle that can only bring them forward. Qt dialogs delete
 * themselves on close, so their handles hold QPointers that turn null. PresetDialogs shares a
 * pointer to itself that its destructor clears, so panel handles and delayed answers that outlive
 * it do nothing.
 */
#include "Skyloom/Platform/Dialogs.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <set>
#include <utility>

namespace vividra::platform {

namespace fs = std::filesystem;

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
        // The escape button is set only when there are at least two buttons, so a single button is
        // the default and nothing more.
        if (index + 1 == alert.buttons.size() && index != 0) box.setEscapeButton(button);
        buttons.push_back(button);
    }
    box.exec();
    // A button maps back to its index in the alert; e.g. with Replace, Keep Both and Cancel,
    // Return answers 0 and Escape answers 2.
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) return index;
    }
    // When no listed button was clicked, the last, cancelling one is assumed; with no buttons the
    // answer is 0.
    return buttons.empty() ? 0 : buttons.size() - 1;
}

void QtDialogs::showAbout(const About& about) {
    // A box already shown is brought forward instead of opening a second.
    if (about_) {
        about_->show();
        about_->raise();
        about_->activateWindow();
        return;
    }
    auto* box = new QMessageBox();
    // The box deletes itself when closed; it is not modal, so showAbout returns at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About %1").arg(QString::fromStdString(about.name)));
    box->setIconPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
    box->setTextFormat(Qt::PlainText);
    // Plain text format keeps the name and credits from being read as rich text.
    box->setText(QString::fromStdString(about.name + "\n" + "Version " + about.version));
    box->setInformativeText(QString::fromStdString(about.credits));
    box->setStandardButtons(QMessageBox::Ok);
    box->setModal(false);
    about_ = box;
    box->show();
}

// ---- File panels ----

namespace {

class QtPanel final : public Panel {
public:
    explicit QtPanel(QFileDialog* dialog) : dialog_(dialog) {}
    void bringToFront() override {
        // The QPointer turns null once the dialog deletes itself on close, which makes this a
        // no-op.
        if (!dialog_) return;
        dialog_->raise();
        dialog_->activateWindow();
    }

private:
    QPointer<QFileDialog> dialog_;
};

// File names as the file system spells them (bytes in the locale's encoding).
fs::path localPath(const QString& file) { return QFile::encodeName(file).toStdString(); }

// Qt's own file dialog, gone once it closes, with the panel's message under its controls.
QFileDialog* makeFileDialog(const std::string& message) {
    auto* dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is needed for its grid layout, which takes the message label below.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!message.empty()) {
        auto* label = new QLabel(QString::fromStdString(message), dialog);
        label->setObjectName(QStringLiteral("panelMessage"));
        label->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            // The label goes in a new row after the last one and spans every column.
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    return dialog;
}

// Where a panel for videos starts: the user's Videos folder when it exists, else the home
// folder (never the process's working folder).
QString videosOrHome() {
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // A Videos path that is empty or not an existing folder falls back to home.
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) return videos;
    return QDir::homePath();
}

void showInFront(QFileDialog* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

QString kindsLabel(const std::vector<FileKind>& kinds) {
    const bool movies = std::find(kinds.begin(), kinds.end(), FileKind::movie) != kinds.end();
    const bool images = std::find(kinds.begin(), kinds.end(), FileKind::image) != kinds.end();
    // Any set without movies, such as images alone, is labelled "Images".
    if (movies && images) return QStringLiteral("Movies and images");
    return movies ? QStringLiteral("Movies") : QStringLiteral("Images");
}

}  // namespace

std::vector<std::string> QtDialogs::patterns(const std::vector<FileKind>& kinds) {
    std::set<std::string> globs;
    // Every MIME type under video/ or image/ adds its glob patterns; the set removes duplicates
    // and sorts them.
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        const QString name = type.name();
        const bool wanted = std::any_of(kinds.begin(), kinds.end(), [&](FileKind kind) {
            return name.startsWith(kind == FileKind::movie ? QStringLiteral("video/") : QStringLiteral("image/"));
        });
        if (!wanted) continue;
        for (const QString& glob : type.globPatterns()) globs.insert(glob.toStdString());
    }
    return {globs.begin(), globs.end()};
}

std::shared_ptr<Panel> QtDialogs::showOpenPanel(const OpenPanel& panel, OpenPanelEnded ended) {
    QFileDialog* dialog = makeFileDialog(panel.message);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool movies = std::find(panel.kinds.begin(), panel.kinds.end(), FileKind::movie) != panel.kinds.end();
    dialog->setDirectory(movies ? videosOrHome() : QDir::homePath());
    // Folders are offered alone only when files are not also wanted; otherwise the panel picks
    // files.
    if (panel.chooseFolders && !panel.chooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!panel.kinds.empty()) {
        QStringList globs;
        for (const std::string& glob : patterns(panel.kinds)) globs.append(QString::fromStdString(glob));
        // The filter takes the form "Label (glob glob ...)", which QFileDialog splits into its
        // patterns.
        dialog->setNameFilter(kindsLabel(panel.kinds) + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) +
                              QStringLiteral(")"));
    }
    // The dialog is the connection's context, so the connection ends with the dialog; any result
    // but Accepted ends the panel with no answer.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, ended = std::move(ended)](int result) {
        if (result != QDialog::Accepted) {
            ended(std::nullopt);
            return;
        }
        std::vector<fs::path> chosen;
        for (const QString& file : dialog->selectedFiles()) chosen.push_back(localPath(file));
        ended(std::move(chosen));
    });
    if (panel.onMainWindow && mainWindow_ && mainWindow_->isVisible()) {
        // A sheet: modal to the main window only.
        dialog->setWindowModality(Qt::WindowModal);
        // winId creates the native window, so windowHandle() is not null when the transient parent
        // is set.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(mainWindow_);
        dialog->show();
    } else {
        showInFront(dialog);
    }
    // The handle refers to the dialog through a QPointer and does not keep it alive.
    return std::make_shared<QtPanel>(dialog);
}

void QtDialogs::showSavePanel(const SavePanel& panel, SavePanelEnded ended) {
    QFileDialog* dialog = makeFileDialog(panel.message);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(videosOrHome());
    dialog->selectFile(QString::fromStdString(panel.suggestedName));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, ended = std::move(ended)](int result) {
        const QStringList files = dialog->selectedFiles();
        // An accepted dialog with no selection also counts as cancelled.
        if (result != QDialog::Accepted || files.isEmpty()) {
            ended(std::nullopt);
            return;
        }
        // Only the first selected file becomes the destination.
        ended(localPath(files.front()));
    });
    showInFront(dialog);
}

// ---- Answers given by the caller ----

namespace {

class PresetPanel final : public Panel {
public:
    PresetPanel(std::shared_ptr<PresetDialogs*> dialogs, std::size_t index)
        : dialogs_(std::move(dialogs)), index_(index) {}
    void bringToFront() override {
        // at() throws if index_ is outside openPanels; a null pointer means the PresetDialogs is
        // gone.
        if (*dialogs_ != nullptr) ++(*dialogs_)->openPanels.at(index_).broughtToFront;
    }

private:
    std::shared_ptr<PresetDialogs*> dialogs_;
    std::size_t index_;
};

}  // namespace

// Clears the pointer shared with panel handles and queued answers, so they find no object left.
PresetDialogs::~PresetDialogs() { *self_ = nullptr; }

std::size_t PresetDialogs::runModal(const Alert& alert) {
    shown.push_back(alert);
    // Answers are used in the order given; once they run out, every alert answers otherwise.
    if (answers.empty()) return otherwise;
    const std::size_t answer = answers.front();
    answers.pop_front();
    return answer;
}

std::shared_ptr<Panel> PresetDialogs::showOpenPanel(const OpenPanel& panel, OpenPanelEnded ended) {
    // Each panel is recorded whether it gets an answer or not, and its position becomes the
    // handle's index.
    openPanels.push_back({.panel = panel, .ended = std::move(ended)});
    const std::size_t index = openPanels.size() - 1;
    if (!openAnswers.empty()) {
        Chosen answer = std::move(openAnswers.front());
        openAnswers.pop_front();
        // The answer arrives on a later turn of the event loop, so the caller holds the handle
        // before ended runs.
        QTimer::singleShot(0, [self = self_, index, answer = std::move(answer)] {
            if (*self != nullptr) (*self)->endOpenPanel(index, answer);
        });
    }
    return std::make_shared<PresetPanel>(self_, index);
}

void PresetDialogs::showSavePanel(const SavePanel& panel, SavePanelEnded ended) {
    savePanels.push_back({.panel = panel, .ended = std::move(ended)});
    const std::size_t index = savePanels.size() - 1;
    // Without a queued answer the panel stays open until a test calls endSavePanel.
    if (!saveAnswers.empty()) {
        std::optional<fs::path> answer = std::move(saveAnswers.front());
        saveAnswers.pop_front();
        QTimer::singleShot(0, [self = self_, index, answer = std::move(answer)] {
            if (*self != nullptr) (*self)->endSavePanel(index, answer);
        });
    }
}

void PresetDialogs::endOpenPanel(std::size_t index, Chosen chosen) {
    // An index out of range or a panel already ended is ignored, so each callback runs at most
    // once.
    if (index >= openPanels.size() || !openPanels[index].isOpen) return;
    openPanels[index].isOpen = false;
    // Taken out first: the call may show further panels.
    const OpenPanelEnded ended = std::move(openPanels[index].ended);
    ended(std::move(chosen));
}

void PresetDialogs::endSavePanel(std::size_t index, std::optional<fs::path> destination) {
    if (index >= savePanels.size() || !savePanels[index].isOpen) return;
    savePanels[index].isOpen = false;
    // Moved out before the call, for the same reason as in endOpenPanel.
    const SavePanelEnded ended = std::move(savePanels[index].ended);
    ended(std::move(destination));
}

}  // namespace vividra::platform
