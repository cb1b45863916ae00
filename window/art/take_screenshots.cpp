// Shows the window on the display it is given and saves a screenshot of it in each state:
//   take_screenshots IDLE.png CONVERTED.png
// scripts/screenshots runs it under Xvfb.

#include "tests/window/scripted_dialogs.h"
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
    "Veyra         0127 C867754-8    Ni Ri              520 Na F0 V \n"
    "Cold Anvil    0130 B5A3421-9  N Ni                 323 Na M4 III \n"
    "Quorin        0135 A9C6A87-D    Hi In              215 Na F9 V G9 D \n"
    "Morwenna      0230 C360431-A    De Ni              401 Na G0 V F4 D \n"
    "Sibilla       0233 C230568-9    De Ni Po           923 Na K2 V M6 V \n"
    "Ironwood Point0239 CABA241-8    Fl Lo Ni Wa        713 Na M3 V \n"
    "Pellinor      0332 A401654-A  N Ic Na Ni Va        323 Na M9 V \n"
    "Stillmere     0407 C7C0501-C    De Ni              914 Na K1 V K8 D \n"
    "Oriskar       0430 B467998-B    Hi                 405 Ga F2 V M9 D \n";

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

    sec2qlm::Form1 window(sec2qlm::testing::answeringOpenWith(listing));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !snap(window, argv[1]))
        return 1;
    window.Command1_Click();
    return snap(window, argv[2]) ? 0 : 1;
}
