// sec2qlm: the window program.

#include "conversion/messages.h"
#include "conversion/version.h"
#include "window/form1_layout.h"
#include "window/qt/form1.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Whether the platform Qt is about to use has a display to open the window on. Without one,
// Qt prints its own message and aborts; a user deserves a word on what to do instead.
bool hasDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        return x11 || wayland;
    if (platform.startsWith("xcb"))
        return x11;
    if (platform.startsWith("wayland"))
        return wayland;
    return true; // offscreen, vnc and the like need none
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fwrite(sec2qlm::WindowUsage.data(), 1, sec2qlm::WindowUsage.size(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", std::string(sec2qlm::form1::VersionLabel).c_str());
        return 0;
    }
    if (!hasDisplay()) {
        std::fputs("sec2qlm: no display to open the window on.\n"
                   "  Start it on a virtual one: xvfb-run -a sec2qlm\n"
                   "  Or convert from the shell: sec2qlm-cli LISTING... (see sec2qlm-cli --help)\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sec2qlm"));
    QApplication::setApplicationVersion(QStringLiteral(SEC2QLM_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.sec2qlm.sec2qlm"));

    // QApplication has taken its own options out of argv; the name stays bytes, as the file
    // system gave it.
    if (argc > 2) {
        std::fputs("sec2qlm: give at most one listing\n", stderr);
        std::fwrite(sec2qlm::WindowUsage.data(), 1, sec2qlm::WindowUsage.size(), stderr);
        return 2;
    }
    sec2qlm::Form1 window;
    window.show();
    if (argc == 2) {
        const std::string listing = argv[1];
        // Once the window shows, so that a message about the listing has it to stand on.
        QTimer::singleShot(0, &window, [&window, listing] { window.loadListing(listing); });
    }
    return QApplication::exec();
}
