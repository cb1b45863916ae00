// Shows the window on the display it is given and saves a screenshot of it in each state:
//   take_screenshots IDLE.png CONVERTED.png
// scripts/screenshots runs it under Xvfb.

#include "window/form1.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace {

const char* const Listing =
    "SAMPLE SECTOR\n"
    "\n"
    "....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8\n"
    "Tanis         0127 EA89655-7    Ni Ri              520 Na F0 V \n"
    "Far Portal    0130 A238546-A  N Ni                 323 Na M4 III \n"
    "Harper        0135 E647ABC-9    Hi In              215 Na F9 V G9 D \n"
    "Costavan      0230 C360431-A    De Ni              401 Na G0 V F4 D \n"
    "Renaldo       0233 C230568-9    De Ni Po           923 Na K2 V M6 V \n"
    "Hadley Station0239 CABA241-8    Fl Lo Ni Wa        713 Na M3 V \n"
    "Caldwell      0332 A401654-A  N Ic Na Ni Va        323 Na M9 V \n"
    "Isolation     0407 C7C0501-C    De Ni              914 Na K1 V K8 D \n"
    "Tamerij       0430 B467998-B    Hi                 405 Ga F2 V M9 D \n";

class Answer final : public sec2qlm::FileDialogs {
public:
    explicit Answer(QString path) : path_(std::move(path)) {}
    std::optional<QString> openFile(QWidget*, const sec2qlm::FileRequest&) override {
        return path_;
    }
    std::optional<QString> saveFile(QWidget*, const sec2qlm::FileRequest&) override {
        return std::nullopt;
    }

private:
    QString path_;
};

bool snap(QWidget& window, const QString& path) {
    QTest::qWait(300); // let the window paint
    return window.screen()->grabWindow(window.winId()).save(path);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QTemporaryDir dir;
    const QString listing = dir.filePath("Sample.SEC");
    QFile file(listing);
    if (!file.open(QIODevice::WriteOnly) || file.write(Listing) < 0)
        return 1;
    file.close();

    sec2qlm::Form1 window(std::make_unique<Answer>(listing));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !snap(window, argv[1]))
        return 1;
    window.Command1_Click();
    return snap(window, argv[2]) ? 0 : 1;
}
