// Shows the window on the display it is given and saves a screenshot of it in each state, and
// one of the question it asks about a listing without a ruler:
//   take_screenshots IDLE.png CONVERTED.png QUESTION.png
// scripts/screenshots runs it under Xvfb.

#include "tests/window/scripted_dialogs.h"
#include "window/form1.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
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

bool writeListing(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Opens the one listing it is given; asks its questions in Qt's real message box.
class RealQuestions final : public sec2qlm::FileDialogs {
public:
    explicit RealQuestions(QString listing)
        : listing_(std::move(listing)) {}

    std::optional<QString> openFile(QWidget*, const sec2qlm::FileRequest&) override {
        return listing_;
    }
    std::optional<QString> saveFile(QWidget*, const sec2qlm::FileRequest&) override {
        return std::nullopt;
    }
    void showMessage(QWidget* parent, const QString& text, sec2qlm::MessageIcon icon) override {
        real_.showMessage(parent, text, icon);
    }
    bool askQuestion(QWidget* parent, const QString& text, const QString& yes,
                     const QString& no) override {
        return real_.askQuestion(parent, text, yes, no);
    }

private:
    QString listing_;
    sec2qlm::QtFileDialogs real_;
};

// The window with the question box over it, as one picture; then the question is cancelled.
void snapQuestion(QWidget& window, const QString& path, bool& saved) {
    QTimer::singleShot(500, [&window, path, &saved] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        const QRect area = window.frameGeometry().united(box->frameGeometry());
        saved = window.screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(path);
        box->close();
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("sec2qlm");
    if (argc != 4)
        return 2;
    QTemporaryDir dir;
    const QString listing = dir.filePath("Sample.SEC");
    const QString rulerless = dir.filePath("Rulerless.sec");
    QByteArray worlds(Listing);
    worlds.remove(0, worlds.indexOf("Veyra"));
    if (!writeListing(listing, Listing) || !writeListing(rulerless, "# SAMPLE\n" + worlds))
        return 1;

    sec2qlm::Form1 window(sec2qlm::testing::answeringOpenWith(listing));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !snap(window, argv[1]))
        return 1;
    window.Command1_Click();
    if (!snap(window, argv[2]))
        return 1;
    window.close();

    sec2qlm::Form1 asking(std::make_unique<RealQuestions>(rulerless));
    asking.show();
    if (!QTest::qWaitForWindowExposed(&asking))
        return 1;
    QTest::qWait(300);
    bool saved = false;
    snapQuestion(asking, argv[3], saved);
    asking.Command1_Click();
    return saved ? 0 : 1;
}
