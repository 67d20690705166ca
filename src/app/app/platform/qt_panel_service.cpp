/*
 * Builds each dialog on the heap, opens it without blocking and returns; the answer arrives later
 * from the dialog's finished signal. The parent window is asked for anew on each call, so the
 * dialog attaches to whichever window exists then. The dialogs delete themselves on close, and the
 * callbacks run before that, while the dialog can still be read.
 */
#include "app/app/platform/qt_panel_service.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace orvane::app {

void QtPanelService::confirm(const Confirmation& question, std::function<void(bool)> answer) {
    QWidget* parent = parent_ ? parent_() : nullptr;
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("deepLinkConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(question.title);
    box->setText(question.text);
    QPushButton* accept = box->addButton(question.acceptLabel, QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("accept"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(cancel);
    // With Cancel as both default and escape button, Enter straight after opening, Escape and
    // closing the window all answer false.
    box->setEscapeButton(cancel);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The clicked button is compared because the result code of a box with custom buttons does not
    // tell which role was chosen.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, accept, answer] { answer(box->clickedButton() == accept); });
    box->open();
}

void QtPanelService::chooseSaveFile(const QString& title, const QString& proposedName,
                                    std::function<void(std::optional<QString>)> answer) {
    QWidget* parent = parent_ ? parent_() : nullptr;
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile allows a name that does not exist yet, as a save needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(proposedName);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        // The result code decides first: a cancelled dialog can still list a selection, here the
        // proposed name.
        if (result != QDialog::Accepted || files.isEmpty()) {
            answer(std::nullopt);
        } else {
            answer(files.front());
        }
    });
    dialog->open();
}

void QtPanelService::chooseFolder(const QString& title, std::function<void(std::optional<QString>)> answer) {
    QWidget* parent = parent_ ? parent_() : nullptr;
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList folders = dialog->selectedFiles();
        // As in chooseSaveFile(), a selection counts only after acceptance; otherwise the caller
        // gets none.
        if (result != QDialog::Accepted || folders.isEmpty()) {
            answer(std::nullopt);
        } else {
            answer(folders.front());
        }
    });
    dialog->open();
}

}  // namespace orvane::app
