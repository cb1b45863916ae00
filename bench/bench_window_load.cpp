// Times the Load command on a listing of 75,000 worlds (within what the box takes) against
// merely setting the same finished text into an empty output box, five runs each, alternating.
// Prints the medians and "load-vs-fill: R" (Load time over fill time).
//
//   bench_window_load LISTING OUTPUT
// instead loads one listing too large for the box, answers the offer to save it without
// showing it, and prints how long the offer took to come, how long saving took, and the
// longest the window went without answering (a timer's ticks, 10 ms apart when it answers).
//
//   bench_window_load --answering LISTING...
// loads each listing into the box as a user would (the window shown), then saves the box beside
// it (LISTING.QLM), and prints the longest the window went without answering meanwhile, and how
// long the Load and the Save took; and, in the box it filled, how long Ctrl+A and Ctrl+Shift+Home
// held it, and how long the toolkit's own Open dialog took to open.
// Run offscreen (QT_QPA_PLATFORM=offscreen), or in an X server to measure a real window.

#include "conversion/listing_source.h"
#include "tests/loaded_listing.h"
#include "tests/window/scripted_dialogs.h"
#include "window/qt/form1.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr int Worlds = 75'000;
constexpr int Runs = 5;

QByteArray listing() {
    const char* const lines[] = {
        "Veyra         %02d%02d C867754-8    Ni Ri              520 Na F0 V ",
        "Quorin        %02d%02d A9C6A87-D    Hi In              215 Na F9 V G9 D ",
        "Umbra         %02d%02d C7B5430-7    Ag Ni              512 Rm K7 III F5 IV M2 V",
        "Kestel        %02d%02d D610310-5    Ag Ni              700 ",
    };
    QByteArray bytes = QByteArray(sec2qlm::ColumnRuler.data()) + "\n";
    char line[128];
    for (int i = 0; i < Worlds; ++i) {
        std::snprintf(line, sizeof line, lines[i % 4], i % 32 + 1, i % 40 + 1);
        bytes.append(line).append('\n');
    }
    return bytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// Answers the window's events until what its command began is done, as its own loop would.
void settle(const sec2qlm::Form1& form) {
    while (form.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Dialogs that say yes to the offer and name the output, noting when the offer came.
class Answering final : public sec2qlm::FileDialogs {
public:
    Answering(QString listing, QString output, QElapsedTimer& clock)
        : listing_(std::move(listing))
        , output_(std::move(output))
        , clock_(clock) {}
    std::optional<QString> openFile(QWidget*, const sec2qlm::FileRequest&) override {
        return listing_;
    }
    std::optional<QString> saveFile(QWidget*, const sec2qlm::FileRequest&) override {
        return output_;
    }
    void showMessage(QWidget*, const QString& text, sec2qlm::MessageIcon) override {
        message = text;
    }
    std::size_t ask(QWidget*, const QString&, const QStringList&, std::size_t) override {
        askedAtMs = clock_.nsecsElapsed() / 1e6;
        return 0;
    }
    std::optional<QString> askText(QWidget*, const QString&, const QString&,
                                   const QString&) override {
        return std::nullopt;
    }
    double askedAtMs = -1;
    QString message;

private:
    QString listing_, output_;
    QElapsedTimer& clock_;
};

int largeListing(const QString& listing, const QString& output) {
    QElapsedTimer clock;
    auto dialogs = std::make_unique<Answering>(listing, output, clock);
    Answering& answering = *dialogs;
    sec2qlm::Form1 form(std::move(dialogs));
    form.show();
    QElapsedTimer sinceTick;
    double longestGapMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
    });
    tick.start(10);
    clock.start();
    sinceTick.start();
    form.Command1_Click();
    settle(form);
    const double totalMs = clock.nsecsElapsed() / 1e6;
    std::printf("offer to save without showing: after %.0f ms\n", answering.askedAtMs);
    std::printf("saved: after %.0f ms in all (%s)\n", totalMs, qPrintable(answering.message));
    std::printf("longest time without answering: %.0f ms\n", longestGapMs);
    return answering.askedAtMs >= 0 && !answering.message.isEmpty() ? 0 : 1;
}

// The longest time `form` goes without answering while a button's command runs: a timer's
// ticks, 10 ms apart when it answers.
struct Watched {
    double longestGapMs = 0;
    double totalMs = 0;
};
template <typename Press> Watched watch(Press press) {
    QElapsedTimer clock, sinceTick;
    Watched watched;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        watched.longestGapMs = std::max(watched.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
    });
    tick.start(10);
    clock.start();
    sinceTick.start();
    press();
    watched.longestGapMs = std::max(watched.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
    watched.totalMs = clock.nsecsElapsed() / 1e6;
    return watched;
}

int answering(int count, char** listings) {
    for (int i = 0; i < count; ++i) {
        const QString path = QString::fromLocal8Bit(listings[i]);
        const QString target = path + ".QLM";
        QFile::remove(target); // asks nothing
        auto dialogs = sec2qlm::testing::answeringOpenWith(path);
        static_cast<sec2qlm::testing::ScriptedDialogs&>(*dialogs).answers.push_back(target);
        sec2qlm::Form1 form(std::move(dialogs));
        form.show();
        const Watched loaded = watch([&] {
            form.Command1_Click();
            settle(form);
        });
        if (form.state() != sec2qlm::Form1::State::Converted)
            return 1;
        std::printf("window Load of %s (%lld bytes): longest time without answering %.0f ms, "
                    "Load %.0f ms\n",
                    listings[i], static_cast<long long>(QFile(path).size()), loaded.longestGapMs,
                    loaded.totalMs);
        // Keys that select the whole box, as the user waits for them; each with the painting
        // that follows.
        auto* box = form.findChild<QPlainTextEdit*>();
        const auto press = [box](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            box->setFocus();
            QKeyEvent down(QEvent::KeyPress, key, modifiers),
                up(QEvent::KeyRelease, key, modifiers);
            QApplication::sendEvent(box, &down);
            QApplication::sendEvent(box, &up);
            QEventLoop painted;
            QTimer::singleShot(50, &painted, &QEventLoop::quit);
            painted.exec();
        };
        const Watched all = watch([&] { press(Qt::Key_A, Qt::ControlModifier); });
        press(Qt::Key_End, Qt::ControlModifier);
        const Watched toStart =
            watch([&] { press(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier); });
        std::printf("window Ctrl+A in it: longest time without answering %.0f ms; "
                    "Ctrl+Shift+Home from its end: %.0f ms\n",
                    all.longestGapMs, toStart.longestGapMs);
        // The toolkit's own Open dialog, as the window opens it, in the listing's folder.
        const Watched dialog = watch([&] {
            QFileDialog open(&form);
            open.setOption(QFileDialog::DontUseNativeDialog);
            open.setDirectory(QFileInfo(path).absolutePath());
            open.show();
            QEventLoop shown;
            QTimer::singleShot(200, &shown, &QEventLoop::quit);
            shown.exec();
        });
        std::printf("toolkit's Open dialog: longest time without answering %.0f ms\n",
                    dialog.longestGapMs);
        const Watched saved = watch([&] {
            form.Command2_Click();
            settle(form);
        });
        if (form.state() == sec2qlm::Form1::State::Converted)
            return 1;
        std::printf("window Save of it: longest time without answering %.0f ms, Save %.0f ms\n",
                    saved.longestGapMs, saved.totalMs);
    }
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 3 && std::string_view(argv[1]) == "--answering")
        return answering(argc - 2, argv + 2);
    if (argc == 3)
        return largeListing(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QTemporaryDir dir;
    const QString path = dir.filePath("Big.SEC");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(listing()) < 0)
        return 1;
    file.close();
    const std::string converted =
        sec2qlm::convertListing(QFile::encodeName(path).toStdString()).text;
    const QString finished =
        QString::fromLatin1(converted.data(), static_cast<qsizetype>(converted.size()));

    std::vector<double> load, fill;
    for (int run = 0; run < Runs; ++run) {
        {
            sec2qlm::Form1 form(sec2qlm::testing::answeringOpenWith(path));
            QElapsedTimer timer;
            timer.start();
            form.Command1_Click();
            settle(form);
            load.push_back(timer.nsecsElapsed() / 1e6);
            if (form.state() != sec2qlm::Form1::State::Converted)
                return 1;
        }
        {
            sec2qlm::Form1 form(sec2qlm::testing::answeringOpenWith(path));
            auto* box = form.findChild<QPlainTextEdit*>(QStringLiteral("Text2"));
            box->clear();
            QElapsedTimer timer;
            timer.start();
            box->setPlainText(finished);
            fill.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::printf("window Load of %d worlds: median %.0f ms\n", Worlds, median(load));
    std::printf("setPlainText of the same text: median %.0f ms\n", median(fill));
    std::printf("load-vs-fill: %.2f\n", median(load) / median(fill));
    return 0;
}
