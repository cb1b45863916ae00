// The window driven as a user drives it: buttons, keys, drops, and file dialogs answered either
// through the seam or, for the real dialogs, from a timer.

#include "conversion/listing_reader.h"
#include "tests/window/scripted_dialogs.h"
#include "window/form1.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QFileSystemModel>
#include <QtGui/QFontInfo>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using sec2qlm::FileDialogs;
using sec2qlm::FileRequest;
using sec2qlm::Form1;
using sec2qlm::testing::ScriptedDialogs;

namespace {

const QByteArray Ruler(sec2qlm::ColumnRuler.data(), sec2qlm::ColumnRuler.size());
const QByteArray WorldA = "Veyra         0127 C867754-8    Ni Ri              520 Na F0 V ";
const QByteArray WorldB = "Cold Anvil    0130 B5A3421-9  N Ni                 323 Na M4 III ";
const QByteArray Listing = "SAMPLE\n\n" + Ruler + "\n" + WorldA + "\n" + WorldB + "\n";
const QStringList OpenFilters = {"Vandrel Sector Files (*.UWP)", "Standard Sector Files (*.SEC)",
                                 "All Files (*)"};
const QStringList SaveFilters = {"Quelmar Sector Files (*.QLM)"};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray converted(const QString& path) {
    const std::string text = sec2qlm::convertListing(QFile::encodeName(path).toStdString()).text;
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// One window with its scripted dialogs, and a folder for its files.
struct Fixture {
    ScriptedDialogs* dialogs = new ScriptedDialogs;
    Form1 form{std::unique_ptr<FileDialogs>(dialogs)};
    QTemporaryDir dir;

    template <class T> T* child(const char* name) {
        return form.findChild<T*>(QLatin1String(name));
    }
    QPushButton* button(int n) {
        return child<QPushButton>(qPrintable(QString("Command%1").arg(n)));
    }
    QPlainTextEdit* output() { return child<QPlainTextEdit>("Text2"); }
    QString file(const QString& name) const { return dir.filePath(name); }

    void click(int n) { QTest::mouseClick(button(n), Qt::LeftButton); }
    void load(const QString& path) {
        dialogs->answers.push_back(path);
        click(1);
    }
    // Writes the sample listing into the folder and returns its path.
    QString sample(const QString& name = "Gateway.SEC") {
        const QString path = file(name);
        writeAll(path, Listing);
        return path;
    }
    void expectIdle() {
        QCOMPARE(form.state(), Form1::State::Idle);
        QVERIFY(child<QLabel>("Picture1")->isVisibleTo(&form));
        QVERIFY(!output()->isVisibleTo(&form));
        QVERIFY(button(1)->isEnabled());
        QVERIFY(!button(2)->isEnabled());
        QVERIFY(button(3)->isEnabled());
    }
    void expectConverted() {
        QCOMPARE(form.state(), Form1::State::Converted);
        QVERIFY(!child<QLabel>("Picture1")->isVisibleTo(&form));
        QVERIFY(output()->isVisibleTo(&form));
        QVERIFY(!button(1)->isEnabled());
        QVERIFY(button(2)->isEnabled());
        QVERIFY(button(3)->isEnabled());
    }
};

} // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void windowAndControlsAreLaidOutInTwips();
    void outputBoxUsesAFixedPitchFont();
    void loadFailuresLeaveTheWindowIdle_data();
    void loadFailuresLeaveTheWindowIdle();
    void loadShowsTheConversionAndSaveWritesIt();
    void saveProposesTheListingPathWithoutItsExtension();
    void cancelledOrFailedSaveStaysConverted();
    void editsAreWhatSaveWrites();
    void everyByteValueSurvivesTheBox();
    void tabDelimitedListingShowsItsCharacters();
    void droppedListingLoadsAsLoadDoes();
    void shortcutsPressOnlyEnabledButtons();
    void realDialogsOfferTheFiltersAndAddTheSuffix();
    void quitEndsTheProgramWithoutSaving();
    void busyCursorIsRestoredOnEveryPath();
    void proposalCutsCharactersNotBytes();
    void windowProgramExplainsAMissingDisplay();
};

void Form1Test::windowAndControlsAreLaidOutInTwips() {
    Fixture f;
    QCOMPARE(f.form.windowTitle(), QString("Conversion to QLM File Format (Version 2)"));
    QCOMPARE(f.form.size(), QSize(485, 239));
    QCOMPARE(f.form.minimumSize(), f.form.maximumSize());
    QVERIFY(!(f.form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f.form.windowFlags() & Qt::WindowMaximizeButtonHint));
    const QPoint offCentre =
        f.form.geometry().center() - f.form.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 2, "the window opens centred on the screen");

    const struct {
        const char* name;
        QRect geometry;
    } controls[] = {
        {"Picture1", {8, 8, 465, 153}},    {"Text2", {8, 8, 465, 153}},
        {"Text1", {8, 8, 113, 73}},        {"Command1", {8, 168, 145, 33}},
        {"Command2", {168, 168, 145, 33}}, {"Command3", {328, 168, 145, 33}},
        {"Label1", {8, 216, 137, 17}},     {"Label2", {328, 216, 153, 17}},
    };
    for (const auto& c : controls) {
        QWidget* w = f.child<QWidget>(c.name);
        QVERIFY2(w, c.name);
        QCOMPARE(w->geometry(), c.geometry);
    }
    QCOMPARE(f.button(1)->text(), QString("Load UWP or SEC File"));
    QCOMPARE(f.button(2)->text(), QString("Save As QLM File"));
    QCOMPARE(f.button(3)->text(), QString("Quit"));
    QCOMPARE(f.child<QPlainTextEdit>("Text1")->toPlainText(), QString("Text1"));
    QCOMPARE(f.output()->toPlainText(), QString("Text2"));
    QVERIFY(!f.child<QWidget>("Text1")->isVisibleTo(&f.form));
    QCOMPARE(f.output()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(f.output()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.output()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!f.output()->isReadOnly());
    QCOMPARE(f.child<QLabel>("Label1")->text(), QString("sec2qlm " SEC2QLM_VERSION));
    QVERIFY(f.child<QLabel>("Label1")->alignment() & Qt::AlignLeft);
    QVERIFY(f.child<QLabel>("Label2")->alignment() & Qt::AlignRight);

    const QLabel* picture = f.child<QLabel>("Picture1");
    QCOMPARE(picture->pixmap().size(), QSize(461, 149));
    QCOMPARE(picture->contentsRect().size(), QSize(461, 149));

    // The focus chain also runs through the boxes' own parts: follow it control to control.
    QStringList order;
    QWidget* w = f.button(1);
    do {
        if (w->parentWidget() == &f.form)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f.button(1));
    QCOMPARE(order.mid(0, 5), QStringList({"Command1", "Text1", "Text2", "Command2", "Command3"}));
    f.expectIdle();
}

void Form1Test::outputBoxUsesAFixedPitchFont() {
    Fixture f;
    const QFont font = f.output()->font();
    QCOMPARE(font.family(), QString("Courier"));
    QCOMPARE(font.pointSizeF(), 9.75);
    QCOMPARE(font.weight(), QFont::Normal);
    const QFontInfo resolved(font);
    QVERIFY2(resolved.fixedPitch(), qPrintable("resolved to " + resolved.family()));
    // The same face as the box really draws with: every character is as wide as any other.
    const QFontMetrics metrics(font);
    QCOMPARE(metrics.horizontalAdvance("iiiiiiiiii"), metrics.horizontalAdvance("MMMMMMMMMM"));
}

void Form1Test::loadFailuresLeaveTheWindowIdle_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // written to the file first unless empty
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << "unused.SEC" << QByteArray() << true;
    QTest::newRow("empty name") << "" << QByteArray() << false;
    QTest::newRow("cannot be opened") << "missing.SEC" << QByteArray() << false;
    QTest::newRow("no ruler") << "header.SEC" << QByteArray("HEADER\n" + WorldA + "\n") << false;
    QTest::newRow("ruler last") << "ruler.SEC" << QByteArray("HEADER\n" + Ruler + "\n") << false;
}

void Form1Test::loadFailuresLeaveTheWindowIdle() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, cancel);
    Fixture f;
    const QString path = fileName.isEmpty() ? QString() : f.file(fileName);
    if (!content.isEmpty())
        writeAll(path, content);
    f.dialogs->answers.push_back(cancel ? std::nullopt : std::optional(path));
    f.click(1);

    QCOMPARE(f.dialogs->opened.size(), 1);
    QCOMPARE(f.dialogs->opened[0].fileName, QString());
    QCOMPARE(f.dialogs->opened[0].nameFilters, OpenFilters);
    QCOMPARE(f.output()->toPlainText(), QString()); // emptied: its "Text2" is gone
    f.expectIdle();
}

void Form1Test::loadShowsTheConversionAndSaveWritesIt() {
    Fixture f;
    const QString listing = f.sample();
    f.load(listing);
    f.expectConverted();
    QCOMPARE(f.output()->toPlainText().toLatin1(), converted(listing).replace("\r\n", "\n"));

    const QString saved = f.file("Gateway.QLM");
    f.dialogs->answers.push_back(saved);
    f.click(2);
    QCOMPARE(readAll(saved), converted(listing));
    f.expectIdle();
    QVERIFY(!f.output()->toPlainText().isEmpty()); // kept, hidden, until the next Load

    // The next Load empties the old text before its dialog opens.
    f.dialogs->answers.push_back(std::nullopt);
    f.click(1);
    QCOMPARE(f.output()->toPlainText(), QString());
    f.expectIdle();
}

void Form1Test::saveProposesTheListingPathWithoutItsExtension() {
    Fixture f;
    const QString listing = f.sample();
    f.load(listing);
    f.dialogs->answers.push_back(f.file("Gateway")); // the proposal, accepted as it stands
    f.click(2);

    QCOMPARE(f.dialogs->saved.size(), 1);
    QCOMPARE(f.dialogs->saved[0].fileName, f.file("Gateway"));
    QCOMPARE(f.dialogs->saved[0].nameFilters, SaveFilters);
    QCOMPARE(f.dialogs->saved[0].defaultSuffix, QString("QLM"));
    QCOMPARE(readAll(f.file("Gateway")), converted(listing));
}

void Form1Test::cancelledOrFailedSaveStaysConverted() {
    Fixture f;
    const QString listing = f.sample();
    f.load(listing);

    f.dialogs->answers.push_back(std::nullopt); // cancelled
    f.click(2);
    f.expectConverted();

    f.dialogs->answers.push_back(f.file("missing-folder/Gateway.QLM")); // cannot be written
    f.click(2);
    f.expectConverted();

    // Each attempt proposed the same name, from the path that Load opened.
    QCOMPARE(f.dialogs->saved.size(), 2);
    QCOMPARE(f.dialogs->saved[0].fileName, f.file("Gateway"));
    QCOMPARE(f.dialogs->saved[1].fileName, f.file("Gateway"));

    f.dialogs->answers.push_back(f.file("Gateway.QLM"));
    f.click(2);
    f.expectIdle();
    QCOMPARE(readAll(f.file("Gateway.QLM")), converted(listing));
}

void Form1Test::editsAreWhatSaveWrites() {
    Fixture f;
    const QString listing = f.sample();
    f.load(listing);

    f.output()->setFocus();
    f.output()->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.output(), "!");
    QTest::keyClick(f.output(), Qt::Key_Return);
    f.output()->insertPlainText(QString::fromUtf8("caf\u00e9 \u20ac\U0001F600"));

    f.dialogs->answers.push_back(f.file("Edited.QLM"));
    f.click(2);
    QCOMPARE(readAll(f.file("Edited.QLM")), converted(listing) + "!\r\ncaf\xE9 \x80?");
}

void Form1Test::everyByteValueSurvivesTheBox() {
    // A world line of each byte value but CR and LF, the byte standing in every column.
    QByteArray listing = Ruler + "\r\n";
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            listing += QByteArray(80, static_cast<char>(b)) + "\r\n";
    Fixture f;
    const QString path = f.file("Bytes.UWP");
    writeAll(path, listing);
    f.load(path);
    f.dialogs->answers.push_back(f.file("Bytes.QLM"));
    f.click(2);
    const QByteArray expected = converted(path);
    QCOMPARE(expected.size(), 254 * 104 + 253 * 2);
    QCOMPARE(readAll(f.file("Bytes.QLM")), expected);
}

void Form1Test::tabDelimitedListingShowsItsCharacters() {
    Fixture f;
    const QString path = f.file("Vireo.tab");
    writeAll(path,
             "# invented worlds\n"
             "Sector\tSS\tHex\tName\tUWP\tBases\tRemarks\tZone\tPBG\tAllegiance\tStars\n"
             "Vireo\tA\t0101\tFerr\xC3\xA9 \xE2\x82\xAC\tB867754-8\t\tNi Ri\t\t520\tNa\tF0 V\n");
    f.load(path);
    f.expectConverted();
    QVERIFY(f.output()->toPlainText().startsWith(QString::fromUtf8("0101   Ferr\u00e9 \u20ac ")));

    f.dialogs->answers.push_back(f.file("Vireo.QLM"));
    f.click(2);
    const QByteArray saved = readAll(f.file("Vireo.QLM"));
    QCOMPARE(saved, converted(path));
    QVERIFY(saved.startsWith("0101   Ferr\xE9 \x80 "));
}

void Form1Test::droppedListingLoadsAsLoadDoes() {
    Fixture f;
    const QString listing = f.sample("Dropped.SEC");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(listing)});

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &drop);
    f.expectConverted();
    QCOMPARE(f.output()->toPlainText().toLatin1(), converted(listing).replace("\r\n", "\n"));
    QVERIFY(f.dialogs->opened.isEmpty());

    // Save proposes from the dropped path, as after Load.
    f.dialogs->answers.push_back(std::nullopt);
    f.click(2);
    QCOMPARE(f.dialogs->saved[0].fileName, f.file("Dropped"));

    // Nothing more is taken while Converted.
    QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    again.ignore();
    QCoreApplication::sendEvent(&f.form, &again);
    QVERIFY(!again.isAccepted());
}

void Form1Test::shortcutsPressOnlyEnabledButtons() {
    Fixture f;
    const QString listing = f.sample();
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    // A shortcut presses its button as a click would, the press shown for a moment first.
    const auto press = [&f](Qt::Key key) {
        QTest::keyClick(&f.form, key, Qt::ControlModifier);
        QTest::qWait(250);
    };

    press(Qt::Key_S); // Save is disabled
    QVERIFY(f.dialogs->saved.isEmpty());

    f.dialogs->answers.push_back(listing);
    press(Qt::Key_O);
    QTRY_COMPARE(f.form.state(), Form1::State::Converted);
    f.expectConverted();
    press(Qt::Key_O); // Load is disabled now
    QCOMPARE(f.dialogs->opened.size(), 1);

    f.dialogs->answers.push_back(f.file("Gateway.QLM"));
    press(Qt::Key_S);
    QTRY_COMPARE(f.form.state(), Form1::State::Idle);
    f.expectIdle();
    QCOMPARE(readAll(f.file("Gateway.QLM")), converted(listing));
}

// Answers the next modal file dialog once it has listed its folder.
static void answerDialog(const std::function<void(QFileDialog*)>& answer) {
    QTimer::singleShot(0, [answer] {
        QFileDialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        QVERIFY2(shown, "no file dialog came up");
        answer(dialog);
        // A failed check above leaves the dialog open; close it so the test ends.
        if (dialog->isVisible())
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
}

static QStringList listedNames(QFileDialog* dialog) {
    auto* model = dialog->findChild<QFileSystemModel*>();
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    if (!QTest::qWaitFor([&] { return model->rowCount(folder) > 0; }))
        return {"<the folder was never listed>"};
    QStringList names;
    for (int row = 0; row < model->rowCount(folder); ++row)
        names << model->index(row, 0, folder).data().toString();
    names.sort();
    return names;
}

static void pressButton(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
    QPushButton* button = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(which);

    QVERIFY(button && button->isEnabled());
    button->click();
}

void Form1Test::realDialogsOfferTheFiltersAndAddTheSuffix() {
    QTemporaryDir dir;
    for (const char* name : {"a.SEC", "b.sec", "c.Sec", "d.txt", "e.UWP"})
        writeAll(dir.filePath(name), Listing);
    Form1 form; // with Qt's own dialogs
    form.show();

    QStringList filters;
    QStringList shown;
    answerDialog([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->setDirectory(dir.path());
        dialog->selectNameFilter(filters.value(1));
        shown = listedNames(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("fileNameEdit"), "b.sec");
        pressButton(dialog, QDialogButtonBox::Open);
    });
    QTest::mouseClick(form.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QCOMPARE(filters, OpenFilters);
    QCOMPARE(shown, QStringList({"a.SEC", "b.sec", "c.Sec"}));
    QCOMPARE(form.state(), Form1::State::Converted);

    QString proposed;
    QStringList saveFilters;
    answerDialog([&](QFileDialog* dialog) {
        saveFilters = dialog->nameFilters();
        proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        pressButton(dialog, QDialogButtonBox::Save); // the proposal as it stands
    });
    QTest::mouseClick(form.findChild<QPushButton*>("Command2"), Qt::LeftButton);
    QCOMPARE(saveFilters, SaveFilters);
    QCOMPARE(proposed, QString("b"));
    QCOMPARE(form.state(), Form1::State::Idle);
    QCOMPARE(readAll(dir.filePath("b.QLM")), converted(dir.filePath("b.sec")));
}

void Form1Test::quitEndsTheProgramWithoutSaving() {
    Fixture f;
    const QString listing = f.sample();
    f.load(listing);
    f.expectConverted();
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));

    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    QTimer::singleShot(0, [&] { QTest::keyClick(&f.form, Qt::Key_Q, Qt::ControlModifier); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(quitting.count(), 1);
    QVERIFY(f.dialogs->saved.isEmpty());
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"Gateway.SEC"});
}

void Form1Test::busyCursorIsRestoredOnEveryPath() {
    Fixture f;
    const QString listing = f.sample();
    f.load(f.file("missing.SEC")); // fails
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    f.load(listing);
    f.expectConverted();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    f.dialogs->answers.push_back(f.file("missing-folder/Gateway.QLM")); // fails
    f.click(2);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    f.dialogs->answers.push_back(f.file("Gateway.QLM"));
    f.click(2);
    f.expectIdle();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void Form1Test::proposalCutsCharactersNotBytes() {
    Fixture f;
    const QString listing = f.sample(QString::fromUtf8("Sektorgr\u00f6\u00dfe"));
    f.load(listing);
    f.expectConverted();
    f.dialogs->answers.push_back(std::nullopt);
    f.click(2);
    QCOMPARE(f.dialogs->saved.size(), 1);
    QCOMPARE(f.dialogs->saved[0].fileName, f.file("Sektorg"));
}

void Form1Test::windowProgramExplainsAMissingDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    const auto run = [&environment](const QStringList& arguments) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(SEC2QLM_WINDOW_PROGRAM, arguments);
        program.waitForFinished(30000);
        return std::tuple(program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
                          QString::fromUtf8(program.readAllStandardOutput()),
                          QString::fromUtf8(program.readAllStandardError()));
    };
    const auto [status, out, err] = run({});
    QCOMPARE(status, 1);
    QVERIFY2(err.contains("no display") && err.contains("xvfb-run -a sec2qlm") &&
                 err.contains("sec2qlm-cli"),
             qPrintable(err));

    const auto [helpStatus, help, helpErr] = run({"--help"});
    QCOMPARE(helpStatus, 0);
    QVERIFY2(help.startsWith("usage: sec2qlm"), qPrintable(help + helpErr));
    const auto [versionStatus, version, versionErr] = run({"--version"});
    QCOMPARE(versionStatus, 0);
    QCOMPARE(version, QString("sec2qlm " SEC2QLM_VERSION "\n"));
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
