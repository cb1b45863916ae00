// The program's only window: Load a listing, look over and edit its conversion, Save it.
#pragma once

#include "window/file_dialogs.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sec2qlm {

class Form1 : public QWidget {
    Q_OBJECT

public:
    enum class State { Idle, Converted };

    explicit Form1(std::unique_ptr<FileDialogs> dialogs = std::make_unique<QtFileDialogs>(),
                   QWidget* parent = nullptr);

    State state() const { return state_; }

    // The output box's text as the bytes a QLM file holds: lines joined by CR LF, one byte per
    // character by the Windows-1252 table, '?' for a character that the table lacks.
    QByteArray outputBytes() const;

public slots:
    void Command1_Click(); // Load
    void Command2_Click(); // Save
    void Command3_Click(); // Quit

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void loadListing(const QString& path);
    bool saveOutput();
    void setState(State state);

    State state_ = State::Idle;
    CommonDialog CommonDialog1;
    QLabel* Picture1;
    QPlainTextEdit* Text2;
    QPlainTextEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    QLabel* Label1;
    QLabel* Label2;
};

// The font of the output box: "Courier", or the nearest fixed-pitch face the system has.
QFont outputFont();

} // namespace sec2qlm
