// The program's only window: Load a listing, look over and edit its conversion, Save it.
#pragma once

#include "window/form1_driver.h"
#include "window/qt/dialogs.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QDialog;
class QProgressDialog;
class QTimer;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sec2qlm {

// A line of text that opens something, as a link on a page does: one Tab stop, Enter or Space
// or a click opens it, and a screen reader meets it as a link.
class HelpLink final : public QAbstractButton {
    Q_OBJECT

public:
    HelpLink(const QString& text, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The Qt view of the window: builds the controls, forwards the commands to the decisions
// (Form1Driver), and shows what it is told.
class Form1 : public QWidget, private Form1View {
    Q_OBJECT

public:
    using State = Form1State;

    explicit Form1(std::unique_ptr<FileDialogs> dialogs = std::make_unique<QtFileDialogs>(),
                   QWidget* parent = nullptr);
    ~Form1() override;

    State state() const { return driver_.state(); }
    // Whether something is under way: a question, work, or the box filled or read back.
    bool busy() const { return driver_.busy(); }

    // Loads the listing at `path` (bytes, as the file system names it), as if Load had chosen
    // it: a listing named on the command line.
    void loadListing(const std::string& path);

    // The output box's text as the bytes a QLM file holds: lines joined by CR LF, one byte per
    // character by the Windows-1252 table, '?' for a character that the table lacks.
    QByteArray outputBytes();

public slots:
    void Command1_Click(); // Load
    void Command2_Click(); // Save
    void Command3_Click(); // Quit
    void showHelp();       // the help line: the README in a window of its own

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static Form1Settings settings();
    // Places the controls for an inside of `inside`, each caption whole at the current font.
    void layOutControls(QSize inside);
    // The status line: the caret's place while the box has the focus, else the last note.
    void showStatusLine();

    // Form1View
    void askOpenFile(std::string_view filter) override;
    void askSaveFile(std::string_view filter, const std::string& proposal) override;
    void tell(const std::string& message, MessageKind kind) override;
    void ask(const std::string& question, const std::vector<std::string>& answers,
             std::size_t byDefault) override;
    void clearBox() override;
    void appendToBox(std::string_view bytes) override;
    void boxFilled() override;
    void takeFromBox(std::size_t from, std::size_t units) override;
    std::size_t boxLength() const;
    // Appends the document's bytes for the box's whole blocks from `from` up to about `to`;
    // gives where the next block begins.
    std::size_t boxBytes(std::size_t from, std::size_t to, std::string& bytes) const;
    void showControls(const Form1Controls& controls) override;
    void focusOnBox(bool box) override;
    void showTitle(const std::string& title) override;
    void showStatus(const std::string& text, const std::string& detail) override;
    void showBusy(bool busy) override;
    void showProgress(const std::string& caption) override;
    void showProgressDone(int permille) override;
    void hideProgress() override;
    void wakeAfter(int milliseconds) override;
    void wakeFromWork() override;
    void closeNow() override;

    // Finds the text asked for (or, `again`, the last one) from the caret on, round to the
    // start; goes to the line asked for.
    void findInBox(bool again);
    void goToLine();

    CommonDialog CommonDialog1;
    QLabel* Picture1;
    QPlainTextEdit* Text2;
    // Never shown, so kept out of the window, where a screen reader would still find it.
    std::unique_ptr<QPlainTextEdit> Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    QLabel* Label1;
    HelpLink* Label2;
    QLabel* Label3;
    QString status_;          // what the status line says while the box has no caret
    QString statusDetail_;    // all it stands for: its tooltip, and what a screen reader hears
    QDialog* help_ = nullptr; // made when first asked for
    QString found_;           // what Find last looked for
    std::unique_ptr<QProgressDialog> progress_; // of work that lasts
    QTimer* wake_;                              // the driver's next turn
    Form1Driver driver_; // last: it shows its first state on the controls above
};

// The font of the output box: "Courier", or the nearest fixed-pitch face the system has, in
// proportion to the user's font of `userPoints`.
QFont outputFont(double userPoints = 0);

} // namespace sec2qlm
