// The dialogs the window asks with (file names, a message, a question), behind a seam that
// tests can answer.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstddef>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace sec2qlm {

// One question for a file name: the name to start from, the filters to offer (in the
// dialog's own "Description (*.EXT)" form) and, for saving, the suffix that a name without one
// gets.
struct FileRequest {
    QString fileName;
    QStringList nameFilters;
    QString defaultSuffix;
};

// How a message box looks.
enum class MessageIcon { Warning, Information };

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const FileRequest& request) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const FileRequest& request) = 0;
    // A message box with one button.
    virtual void showMessage(QWidget* parent, const QString& text, MessageIcon icon) = 0;
    // A question with a button for each answer, its access key marked: the index of the one
    // pressed. Enter gives `byDefault`; closing the box gives the last answer.
    virtual std::size_t ask(QWidget* parent, const QString& text, const QStringList& answers,
                            std::size_t byDefault) = 0;
    // A line of text asked for, starting from `text`: nothing when the user cancelled.
    virtual std::optional<QString> askText(QWidget* parent, const QString& title,
                                           const QString& prompt, const QString& text) = 0;
};

// Qt's own file dialog, the same on every desktop, and Qt's message box. Extensions match
// whatever their letter case, and saving over an existing file asks nothing.
class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> openFile(QWidget* parent, const FileRequest& request) override;
    std::optional<QString> saveFile(QWidget* parent, const FileRequest& request) override;
    void showMessage(QWidget* parent, const QString& text, MessageIcon icon) override;
    std::size_t ask(QWidget* parent, const QString& text, const QStringList& answers,
                    std::size_t byDefault) override;
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& prompt,
                                   const QString& text) override;

private:
    // Shows the dialog; remembers the folder of what was chosen.
    std::optional<QString> chosenFile(QFileDialog& dialog);

    // Where the next Open starts: the folder last used, for as long as the program runs.
    QString lastFolder_;
};

// The one file dialog that Load and Save share. Its file name and filter stay set from one
// command to the next: Save starts from the path that Load opened.
class CommonDialog {
public:
    explicit CommonDialog(std::unique_ptr<FileDialogs> dialogs);

    QString fileName;
    // Pairs of description and pattern, all separated by "|".
    QString filter;
    QString defaultSuffix;

    // Each shows the dialog and, unless the user cancels, leaves the chosen path in fileName.
    // Returns false when cancelled.
    bool showOpen(QWidget* parent);
    bool showSave(QWidget* parent);
    FileDialogs& dialogs() { return *dialogs_; }

private:
    FileRequest request() const;

    std::unique_ptr<FileDialogs> dialogs_;
};

// "Text (*.TXT)|*.TXT|..." as the dialog's list of name filters.
QStringList nameFiltersOf(const QString& filter);

} // namespace sec2qlm
