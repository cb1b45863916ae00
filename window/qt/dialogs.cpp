// The Qt window's dialogs: Open and Save, message boxes and questions whose answers carry their
// Alt keys, and the CommonDialog that the form holds.
//
// Sections: helpers (filters); QtFileDialogs (Open, Save, messages, questions); CommonDialog.
#include "window/qt/dialogs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace sec2qlm {
namespace {

// Everything both dialogs share. Qt's own dialog, rather than the desktop's, so that the
// filters behave alike everywhere: it matches them without regard to letter case unless told
// otherwise.
void prepare(QFileDialog& dialog, const FileRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(request.nameFilters);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
}

} // namespace

std::optional<QString> QtFileDialogs::chosenFile(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    lastFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<QString> QtFileDialogs::openFile(QWidget* parent, const FileRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(lastFolder_.isEmpty() ? QDir::currentPath() : lastFolder_);
    prepare(dialog, request);
    return chosenFile(dialog);
}

std::optional<QString> QtFileDialogs::saveFile(QWidget* parent, const FileRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(request.defaultSuffix);
    prepare(dialog, request);
    return chosenFile(dialog);
}

void QtFileDialogs::showMessage(QWidget* parent, const QString& text, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

// The last answer is the one that loses nothing: Escape and closing the box give it.
std::size_t QtFileDialogs::ask(QWidget* parent, const QString& text, const QStringList& answers,
                               std::size_t byDefault) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                    QMessageBox::NoButton, parent);
    QList<QPushButton*> buttons;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const bool last = i + 1 == answers.size();
        buttons << box.addButton(answers[i], i == 0 ? QMessageBox::AcceptRole
                                             : last ? QMessageBox::RejectRole
                                                    : QMessageBox::DestructiveRole);
    }
    box.setDefaultButton(buttons.value(static_cast<qsizetype>(byDefault)));
    box.setEscapeButton(buttons.back());
    box.exec();
    const qsizetype pressed = buttons.indexOf(static_cast<QPushButton*>(box.clickedButton()));
    return static_cast<std::size_t>(pressed < 0 ? buttons.size() - 1 : pressed);
}

CommonDialog::CommonDialog(std::unique_ptr<FileDialogs> dialogs)
    : dialogs_(std::move(dialogs)) {}

FileRequest CommonDialog::request() const {
    return {
        .fileName = fileName, .nameFilters = nameFiltersOf(filter), .defaultSuffix = defaultSuffix};
}

bool CommonDialog::showOpen(QWidget* parent) {
    const std::optional<QString> chosen = dialogs_->openFile(parent, request());
    if (chosen)
        fileName = *chosen;
    return chosen.has_value();
}

bool CommonDialog::showSave(QWidget* parent) {
    const std::optional<QString> chosen = dialogs_->saveFile(parent, request());
    if (chosen)
        fileName = *chosen;
    return chosen.has_value();
}

QStringList nameFiltersOf(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& pattern = parts[i + 1];
        // Qt reads the patterns from the parentheses of the description; add them if missing.
        filters << (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? description
                        : description + QLatin1String(" (") + pattern + QLatin1Char(')'));
    }
    return filters;
}

std::optional<QString> QtFileDialogs::askText(QWidget* parent, const QString& title,
                                              const QString& prompt, const QString& text) {
    bool ok = false;
    const QString typed =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, text, &ok);
    return ok ? std::optional(typed) : std::nullopt;
}

} // namespace sec2qlm
