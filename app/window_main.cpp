// sec2qlm: the window program.

#include "window/form1.h"

#include <QtWidgets/QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sec2qlm"));
    QApplication::setApplicationVersion(QStringLiteral(SEC2QLM_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("sec2qlm"));

    sec2qlm::Form1 window;
    window.show();
    return QApplication::exec();
}
