// Shows the window on the display it is given and saves a screenshot of it in each state, and
// one of the question it asks about a listing without a ruler:
//   take_screenshots LISTING IDLE.png CONVERTED.png QUESTION.png
// scripts/screenshots runs it under Xvfb.

#include "tests/window/scripted_dialogs.h"
#include "window/qt/form1.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace {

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
    std::size_t ask(QWidget* parent, const QString& text, const QStringList& answers,
                    std::size_t byDefault) override {
        return real_.ask(parent, text, answers, byDefault);
    }
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& prompt,
                                   const QString& text) override {
        return real_.askText(parent, title, prompt, text);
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
    if (argc != 6)
        return 2;
    QFile sample(argv[1]);
    if (!sample.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray listingBytes = sample.readAll();
    QTemporaryDir dir;
    const QString listing = dir.filePath("Sample.SEC");
    const QString rulerless = dir.filePath("Rulerless.sec");
    QByteArray worlds(listingBytes);
    worlds.remove(0, worlds.indexOf("Veyra"));
    if (!writeListing(listing, listingBytes) || !writeListing(rulerless, "# SAMPLE\n" + worlds))
        return 1;

    sec2qlm::Form1 window(sec2qlm::testing::answeringOpenWith(listing));
    window.show();
    // Given the keyboard, as a window manager would: the focus, and the caret's place, show.
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window) ||
        !snap(window, argv[2]))
        return 1;
    window.Command1_Click();
    if (!snap(window, argv[3]))
        return 1;
    window.close();

    sec2qlm::Form1 asking(std::make_unique<RealQuestions>(rulerless));
    asking.show();
    if (!QTest::qWaitForWindowExposed(&asking))
        return 1;
    QTest::qWait(300);
    bool saved = false;
    snapQuestion(asking, argv[4], saved);
    asking.Command1_Click();
    if (!saved)
        return 1;

    // At a 14 pt desktop font: every caption whole, the window grown to hold them.
    QFont large = QApplication::font();
    large.setPointSize(14);
    QApplication::setFont(large);
    sec2qlm::Form1 enlarged(sec2qlm::testing::answeringOpenWith(listing));
    enlarged.show();
    if (!QTest::qWaitForWindowExposed(&enlarged))
        return 1;
    enlarged.Command1_Click();
    return snap(enlarged, argv[5]) ? 0 : 1;
}
