// The window driven as a user drives it: buttons, keys, drops, and file dialogs answered either
// through the seam or, for the real dialogs, from a timer.
//
// Sections: Fixture (a window with scripted dialogs); Form1Test's cases in groups: the form
// (help, keys, status line, places in twips, font, growing, larger fonts, Tab, screen
// readers); loading and saving; edits and every byte value; other layouts; drops, a listing
// given at the start and shortcuts; the real dialogs and message boxes; quitting and the busy
// cursor; the program without a display, a conversion too large for the box, and work that
// keeps the window answering.

#include "conversion/listing_source.h"
#include "conversion/version.h"
#include "tests/loaded_listing.h"
#include "tests/window/scripted_dialogs.h"
#include "window/form1_layout.h"
#include "window/qt/form1.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QDropEvent>
#include <QtGui/QFileSystemModel>
#include <QtGui/QFontInfo>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using sec2qlm::FileDialogs;
using sec2qlm::FileRequest;
using sec2qlm::Form1;
using sec2qlm::testing::ScriptedDialogs;

namespace {

const QByteArray Ruler(sec2qlm::ColumnRuler.data(), sec2qlm::ColumnRuler.size());
const QByteArray WorldA = "Veyra         0127 C867754-8    Ni Ri              520 Na F0 V ";
const QByteArray WorldB = "Cold Anvil    0130 B5A3421-9  N Ni                 323 Na M4 III ";
const QByteArray Listing = "SAMPLE\n\n" + Ruler + "\n" + WorldA + "\n" + WorldB + "\n";
const QStringList OpenFilters = {
    "Sector Files (*.UWP *.SEC *.tab *.tsv *.csv *.txt *.t5col *.t5tab)",
    "Vandrel Sector Files (*.UWP)", "Standard Sector Files (*.SEC)", "All Files (*)"};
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

// Lets the window finish what it has under way, as a user waits for it.
void settle(const Form1& form) {
    QVERIFY(QTest::qWaitFor([&form] { return !form.busy(); }, 60000));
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

    // Presses a button and lets the window finish what follows, as a user waits for it.
    void click(int n) {
        QTest::mouseClick(button(n), Qt::LeftButton);
        settle();
    }
    void settle() { ::settle(form); }
    void load(const QString& path) {
        dialogs->answers.push_back(path);
        click(1);
    }
    // Loads `listing`, written as NAME.UWP, and saves the box untouched as NAME.QLM: gives what
    // was saved, beside what the batch command writes of the listing.
    std::pair<QByteArray, QByteArray> savedThroughTheBox(const QByteArray& listing,
                                                         const QString& name) {
        const QString path = file(name + ".UWP");
        writeAll(path, listing);
        load(path);
        dialogs->answers.push_back(file(name + ".QLM"));
        click(2);
        return {readAll(file(name + ".QLM")), converted(path)};
    }
    // Writes the sample listing into the folder and returns its path.
    QString sample(const QString& name = "Gateway.SEC") {
        const QString path = file(name);
        writeAll(path, Listing);
        return path;
    }
    void expectIdle() {
        settle();
        QCOMPARE(form.state(), Form1::State::Idle);
        QVERIFY(child<QLabel>("Picture1")->isVisibleTo(&form));
        QVERIFY(!output()->isVisibleTo(&form));
        QVERIFY(button(1)->isEnabled());
        QVERIFY(!button(2)->isEnabled());
        QVERIFY(button(3)->isEnabled());
    }
    void expectConverted() {
        settle();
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

public slots:
    // Where the desktop was asked to open a link.
    void openUrl(const QUrl& url) { opened << url; }

private:
    QList<QUrl> opened;

private slots:
    void theHelpLineShowsTheManual();
    void keysAfterLoadNeverTypeIntoTheConversion();
    void theStatusLineShowsTheCaretAndWhereASaveWent();
    void windowAndControlsAreLaidOutInTwips();
    void outputBoxUsesAFixedPitchFont();
    void theBoxGrowsWithTheWindow();
    void aLargerFontShowsEveryCaptionWhole();
    void tabMovesOnInsteadOfTypingATab();
    void screenReadersFindEveryControlNamed();
    void loadFailuresLeaveTheWindowIdle_data();
    void loadFailuresLeaveTheWindowIdle();
    void loadShowsTheConversionAndSaveWritesIt();
    void listingWithoutARulerIsConvertedWhenTheUserSaysSo();
    void saveProposesTheListingPathWithQlm_data();
    void saveProposesTheListingPathWithQlm();
    void saveRefusesToWriteOverTheLoadedListing();
    void cancelledOrFailedSaveStaysConverted();
    void editsAreWhatSaveWrites();
    void editsTypedOverKeepEveryColumn();
    void copyGivesThePlainTextOfTheLines();
    void findAndGoToLineByKeys();
    void everyByteValueSurvivesTheBox();
    void aBoxOfManyPiecesSavesWhole();
    void tabDelimitedListingShowsItsCharacters();
    void spreadsheetListingLoadsWithANote();
    void whatTheColumnsLostIsOnTheStatusLine();
    void droppedListingLoadsAsLoadDoes();
    void listingGivenAtTheStartLoads();
    void shortcutsPressOnlyEnabledButtons();
    void realDialogsOfferTheFiltersAndAddTheSuffix();
    void realMessageBoxesSayTheWordsAndTakeTheAnswer();
    void quitAsksBeforeDroppingAConversion();
    void busyCursorIsRestoredOnEveryPath();
    void dropTakesANameThatIsNotUtf8AsItsBytes();
    void windowProgramExplainsAMissingDisplay();
    void aConversionTooLargeForTheBoxIsOfferedForSaving();
    void loadingKeepsTheWindowAnsweringAndCanBeStopped();
};

// The help line is one link, one Tab stop: Enter opens the user's manual in a window of the
// program's own, whatever the system has installed, and nothing is handed to the desktop.
void Form1Test::theHelpLineShowsTheManual() {
    QDesktopServices::setUrlHandler("file", this, "openUrl");
    QDesktopServices::setUrlHandler("man", this, "openUrl");
    Fixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    auto* help = f.child<QAbstractButton>("Label2");
    QCOMPARE(help->text(), QString("Help: see README.md"));
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(help);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), QString("Help: see README.md"));
    f.button(3)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.button(3), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), help);
    QTest::keyClick(help, Qt::Key_Tab); // one stop, then round to Load
    QCOMPARE(QApplication::focusWidget(), f.button(1));
    help->setFocus(Qt::TabFocusReason);
    QTest::keyClick(help, Qt::Key_Return);
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("man");
    QVERIFY(opened.isEmpty());

    auto* window = f.form.findChild<QDialog*>("Help");
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QString("sec2qlm Help"));
    auto* text = window->findChild<QTextBrowser*>("HelpText");
    // The user's manual, opening on the window's use.
    const QString manual = text->toPlainText();
    QVERIFY(manual.startsWith("sec2qlm: the user's manual"));
    QVERIFY(manual.indexOf("Load UWP or SEC File") < manual.indexOf("sec2qlm-cli [-o"));
    // Its own links lead to its headings and to the license it carries, and Back to where
    // each was followed from.
    const int top = text->verticalScrollBar()->value();
    emit text->anchorClicked(QUrl("#windows"));
    const int windows = text->verticalScrollBar()->value();
    QVERIFY(windows > top);
    emit text->anchorClicked(QUrl("../LICENSE"));
    QVERIFY(text->toPlainText().startsWith("MIT License"));
    QTest::keyClick(text, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(text->toPlainText(), manual);
    QCOMPARE(text->verticalScrollBar()->value(), windows);
    window->findChild<QPushButton*>("HelpBack")->click();
    QCOMPARE(text->verticalScrollBar()->value(), top);
    QVERIFY(!window->findChild<QPushButton*>("HelpBack")->isEnabled());
    // It opens within the screen, whatever the font.
    QVERIFY(f.form.screen()->availableGeometry().size().expandedTo(window->size()) ==
            f.form.screen()->availableGeometry().size());
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
}

void Form1Test::windowAndControlsAreLaidOutInTwips() {
    Fixture f;
    QCOMPARE(f.form.windowTitle(), QString("Conversion to QLM File Format (Version 2)"));
    QCOMPARE(f.form.size(), QSize(485, 239));
    QCOMPARE(f.form.minimumSize(), QSize(485, 239));
    const QPoint offCentre =
        f.form.geometry().center() - f.form.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 2, "the window opens centred on the screen");

    const struct {
        const char* name;
        QRect geometry;
    } controls[] = {
        {"Picture1", {8, 8, 465, 153}},    {"Text2", {8, 8, 465, 153}},
        {"Command1", {8, 168, 145, 33}},   {"Command2", {168, 168, 145, 33}},
        {"Command3", {328, 168, 145, 33}}, {"Label1", {8, 216, 137, 17}},
        {"Label2", {328, 216, 153, 17}},   {"Label3", {149, 216, 175, 17}},
    };
    for (const auto& c : controls) {
        QWidget* w = f.child<QWidget>(c.name);
        QVERIFY2(w, c.name);
        QCOMPARE(w->geometry(), c.geometry);
    }
    // Alt and the first letter press a button: '&' marks it.
    QCOMPARE(f.button(1)->text(), QString("&Load UWP or SEC File"));
    QCOMPARE(f.button(2)->text(), QString("&Save As QLM File"));
    QCOMPARE(f.button(3)->text(), QString("&Quit"));
    QCOMPARE(f.button(1)->toolTip(), QString("Ctrl+O"));
    QCOMPARE(f.output()->toPlainText(), QString("Text2"));
    // The unused box is never shown, so not even a screen reader finds it in the window.
    QVERIFY(!f.child<QWidget>("Text1"));
    QCOMPARE(f.output()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(f.output()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.output()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!f.output()->isReadOnly());
    QCOMPARE(f.child<QLabel>("Label1")->text(), QString("sec2qlm " SEC2QLM_VERSION));
    QVERIFY(f.child<QLabel>("Label1")->alignment() & Qt::AlignLeft);

    const QLabel* picture = f.child<QLabel>("Picture1");
    QCOMPARE(picture->pixmap().size(), QSize(461, 149));
    QCOMPARE(picture->contentsRect().size(), QSize(461, 149));

    // The focus chain also runs through the boxes' own parts: follow it control to control.
    QStringList order;
    QWidget* w = f.button(1);
    do {
        if (w->parentWidget() == &f.form && (w->focusPolicy() & Qt::TabFocus))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f.button(1));
    QCOMPARE(order, QStringList({"Command1", "Text2", "Command2", "Command3", "Label2"}));
    f.expectIdle();
    // The focus is on Load from the start, and shows there before any Tab.
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QCOMPARE(QApplication::focusWidget(), f.button(1));
    QVERIFY(f.form.testAttribute(Qt::WA_KeyboardFocusChange));
}

// At a 14 pt desktop font the buttons and labels grow to their captions, none over another,
// and the window grows to hold them; made larger still, it gives the room to the box.
void Form1Test::aLargerFontShowsEveryCaptionWhole() {
    struct LargeFont {
        QFont usual = QApplication::font();
        LargeFont() {
            QFont large = usual;
            large.setPointSize(14);
            QApplication::setFont(large);
        }
        ~LargeFont() { QApplication::setFont(usual); }
    } largeFont;
    Fixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    for (const QSize inside : {f.form.minimumSize(), QSize(1200, 700)}) {
        f.form.resize(inside);
        QCOMPARE(f.form.size(), inside);
        QRect previous;
        for (const char* name :
             {"Command1", "Command2", "Command3", "Label1", "Label3", "Label2"}) {
            const QWidget* w = f.child<QWidget>(name);
            QVERIFY2(w->width() >= w->sizeHint().width(), name);
            QVERIFY2(w->height() >= w->sizeHint().height(), name);
            QVERIFY2(f.form.rect().contains(w->geometry()), name);
            QVERIFY2(!w->geometry().intersects(previous), name);
            QVERIFY2(!w->geometry().intersects(f.output()->geometry()), name);
            previous = QString(name) == "Command3" ? QRect() : w->geometry();
        }
    }
    QVERIFY(f.form.minimumSize().width() > 485);
    QCOMPARE(f.output()->width(), 1200 - 8 - 12);
    // The listing grows with the desktop's font as the captions do.
    QCOMPARE(f.output()->font().pointSizeF(), 9.75 * 14 / 9);
}

void Form1Test::theBoxGrowsWithTheWindow() {
    Fixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    f.form.resize(800, 500); // 315 wider, 261 taller
    const struct {
        const char* name;
        QRect geometry;
    } controls[] = {
        {"Picture1", {8, 8, 780, 414}},    {"Text2", {8, 8, 780, 414}},
        {"Command1", {8, 429, 145, 33}},   {"Command2", {168, 429, 145, 33}},
        {"Command3", {328, 429, 145, 33}}, {"Label1", {8, 477, 137, 17}},
        {"Label2", {643, 477, 153, 17}},
    };
    QTRY_COMPARE(f.form.size(), QSize(800, 500));
    for (const auto& c : controls)
        QCOMPARE(f.child<QWidget>(c.name)->geometry(), c.geometry);
    f.form.resize(300, 100); // never below its own size
    QTRY_COMPARE(f.form.size(), QSize(485, 239));
    QCOMPARE(f.child<QWidget>("Command1")->geometry(), QRect(8, 168, 145, 33));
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
    QTest::addColumn<QString>("message"); // after the path and ": "; none when empty
    QTest::addColumn<QString>("question");
    QTest::newRow("cancelled") << "unused.SEC" << QByteArray() << true << ""
                               << "";
    QTest::newRow("empty name") << "" << QByteArray() << false << ""
                                << "";
    QTest::newRow("cannot be opened")
        << "missing.SEC" << QByteArray() << false << "cannot open: No such file or directory"
        << "";
    QTest::newRow("empty") << "empty.SEC" << QByteArray() << false << "empty file"
                           << "";
    QTest::newRow("prose") << "prose.SEC" << QByteArray("Nothing here\nis a world.\n") << false
                           << "no column ruler and no column header found; not a sector listing"
                           << "";
    QTest::newRow("no ruler, not converted")
        << "header.SEC" << QByteArray("HEADER\n" + WorldA + "\n") << false << ""
        << "header.SEC has no column ruler; 1 line looks like a world. Convert it? "
           "[Convert/Cancel]";
    QTest::newRow("ruler last") << "ruler.SEC" << QByteArray("HEADER\n" + Ruler + "\n") << false
                                << "nothing after the column ruler"
                                << "";
    QTest::newRow("zeros") << "zeros.SEC" << QByteArray(4'000'000, '\0') << false
                           << "a zero byte before any column ruler or header; not a sector listing"
                           << "";
}

void Form1Test::loadFailuresLeaveTheWindowIdle() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, cancel);
    QFETCH(QString, message);
    QFETCH(QString, question);
    Fixture f;
    const QString path = fileName.isEmpty() ? QString() : f.file(fileName);
    if (!content.isEmpty() || fileName == "empty.SEC")
        writeAll(path, content);
    f.dialogs->answers.push_back(cancel ? std::nullopt : std::optional(path));
    f.click(1);

    QCOMPARE(f.dialogs->opened.size(), 1);
    QCOMPARE(f.dialogs->opened[0].fileName, QString());
    QCOMPARE(f.dialogs->opened[0].nameFilters, OpenFilters);
    QCOMPARE(f.output()->toPlainText(), QString()); // emptied: its "Text2" is gone
    f.expectIdle();
    QCOMPARE(f.dialogs->messages,
             message.isEmpty() ? QStringList() : QStringList{path + ": " + message});
    QCOMPARE(f.dialogs->questions, question.isEmpty() ? QStringList() : QStringList{question});
}

void Form1Test::tabMovesOnInsteadOfTypingATab() {
    Fixture f;
    f.load(f.sample());
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    const QString before = f.output()->toPlainText();
    f.output()->setFocus();
    QTest::keyClick(f.output(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.button(2));
    QTest::keyClick(f.button(2), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f.output());
    QCOMPARE(f.output()->toPlainText(), before);
}

void Form1Test::listingWithoutARulerIsConvertedWhenTheUserSaysSo() {
    Fixture f;
    const QString path = f.file("Rulerless.sec");
    writeAll(path, "# invented\n" + WorldA + "\nnot a world\n" + WorldB + "\n");
    f.dialogs->replies.push_back(true);
    f.load(path);
    QCOMPARE(
        f.dialogs->questions,
        QStringList{"Rulerless.sec has no column ruler; 2 lines look like worlds. Convert them? "
                    "[Convert/Cancel]"});
    f.expectConverted();
    QVERIFY(f.dialogs->messages.isEmpty());
    f.dialogs->answers.push_back(f.file("Rulerless.QLM"));
    f.click(2);
    std::string expected;
    sec2qlm::readListing(
        QFile::encodeName(path).toStdString(),
        [&expected](std::string_view text) { expected.append(text); },
        sec2qlm::RulerlessListings::ReadByFields);
    QCOMPARE(readAll(f.file("Rulerless.QLM")), QByteArray::fromStdString(expected));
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

void Form1Test::saveProposesTheListingPathWithQlm_data() {
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("proposal");
    QTest::newRow("SEC") << "Gateway.SEC"
                         << "Gateway.QLM";
    QTest::newRow("dots in the name") << "Spin.Ward v2.tab"
                                      << "Spin.Ward v2.QLM";
    QTest::newRow("long extension") << "Katoonah.t5col"
                                    << "Katoonah.QLM";
    QTest::newRow("no extension") << QString::fromUtf8("Sektorgr\u00f6\u00dfe")
                                  << QString::fromUtf8("Sektorgr\u00f6\u00dfe.QLM");
}

void Form1Test::saveProposesTheListingPathWithQlm() {
    QFETCH(QString, listing);
    QFETCH(QString, proposal);
    Fixture f;
    f.load(f.sample(listing));
    f.expectConverted();
    f.dialogs->answers.push_back(f.file(proposal)); // the proposal, accepted as it stands
    f.click(2);

    QCOMPARE(f.dialogs->saved.size(), 1);
    QCOMPARE(f.dialogs->saved[0].fileName, f.file(proposal));
    QCOMPARE(f.dialogs->saved[0].nameFilters, SaveFilters);
    QCOMPARE(f.dialogs->saved[0].defaultSuffix, QString("QLM"));
    QCOMPARE(readAll(f.file(proposal)), converted(f.file(listing)));

    // A name typed without an extension gets .QLM whatever the dialog did.
    f.load(f.file(listing));
    f.dialogs->answers.push_back(f.file("Typed"));
    f.click(2);
    QCOMPARE(readAll(f.file("Typed.QLM")), converted(f.file(listing)));
}

void Form1Test::saveRefusesToWriteOverTheLoadedListing() {
    Fixture f;
    const QString listing = f.sample("X.QLM"); // a listing under the output's name
    f.load(listing);
    f.dialogs->answers.push_back(listing); // the proposal
    f.click(2);
    QCOMPARE(f.dialogs->saved[0].fileName, listing);
    QCOMPARE(f.dialogs->messages,
             QStringList{listing + ": is the listing that was loaded; choose another name"});
    QCOMPARE(readAll(listing), Listing);
    f.expectConverted();
}

void Form1Test::cancelledOrFailedSaveStaysConverted() {
    Fixture f;
    const QString listing = f.sample();
    f.load(listing);

    f.dialogs->answers.push_back(std::nullopt); // cancelled
    f.click(2);
    f.expectConverted();

    QVERIFY(f.dialogs->messages.isEmpty()); // a cancel is no failure

    f.dialogs->answers.push_back(f.file("missing-folder/Gateway.QLM")); // cannot be written
    f.click(2);
    f.expectConverted();
    QCOMPARE(f.dialogs->messages, QStringList{f.file("missing-folder/Gateway.QLM") +
                                              ": cannot write: No such file or directory"});

    // Each attempt proposed the same name, from the path that Load opened.
    QCOMPARE(f.dialogs->saved.size(), 2);
    QCOMPARE(f.dialogs->saved[0].fileName, f.file("Gateway.QLM"));
    QCOMPARE(f.dialogs->saved[1].fileName, f.file("Gateway.QLM"));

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
    QTest::keyClick(f.output(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier); // insert
    QTest::keyClicks(f.output(), "!");
    QTest::keyClick(f.output(), Qt::Key_Return);
    f.output()->insertPlainText(QString::fromUtf8("caf\u00e9 \u20ac\U0001F600"));

    f.dialogs->answers.push_back(f.file("Edited.QLM"));
    f.click(2);
    QCOMPARE(readAll(f.file("Edited.QLM")), converted(listing) + "!\r\ncaf\xE9 \x80?");
}

// Each edit as a user makes it, then Save: the file is the batch command's but for the
// characters edited, every column after them where it stood.
void Form1Test::editsTypedOverKeepEveryColumn() {
    constexpr int Column = 7; // the name's first character, on the first line
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](QPlainTextEdit* box) { QTest::keyClick(box, k, m); };
    };
    const auto paste = [](const char* text) {
        return [text](QPlainTextEdit* box) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        };
    };
    const auto select = [](int characters) {
        return [characters](QPlainTextEdit* box) {
            QTextCursor cursor = box->textCursor();
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, characters);
            box->setTextCursor(cursor);
        };
    };
    // The box's own menu, its action chosen as the user would.
    const auto fromMenu = [](const char* action) {
        return [action](QPlainTextEdit* box) {
            QTimer::singleShot(0, [action] {
                QWidget* const menu = QApplication::activePopupWidget();
                QVERIFY(menu);
                for (QAction* item : menu->actions())
                    if (item->objectName() == QLatin1String(action))
                        item->trigger();
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                    box->viewport()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(box->viewport(), &event);
        };
    };
    const struct {
        const char* what;
        int column; // where the caret starts on the first line
        std::vector<std::function<void(QPlainTextEdit*)>> actions;
        std::vector<std::pair<int, QByteArray>> changed; // offsets into it; -1, the next
    } cases[] = {
        {"paste", Column, {paste("Xy")}, {{Column, "Xy"}}},
        {"paste with a tab", Column, {paste("A\tB")}, {{Column, "A        B"}}}, // B at column 16
        {"Backspace", Column + 2, {key(Qt::Key_Backspace)}, {{Column + 1, " "}}},
        {"Delete", Column, {key(Qt::Key_Delete), key(Qt::Key_Delete)}, {{Column, "  "}}},
        {"selection typed over",
         Column,
         {key(Qt::Key_Right, Qt::ShiftModifier), key(Qt::Key_Right, Qt::ShiftModifier),
          key(Qt::Key_Right, Qt::ShiftModifier), key(Qt::Key_W)},
         {{Column, "w  "}}},
        {"Enter goes on to the next line",
         Column,
         {key(Qt::Key_Return), key(Qt::Key_Z)},
         {{-1, "z"}}},
        {"one undo", Column, {key(Qt::Key_X), key(Qt::Key_Z, Qt::ControlModifier)}, {}},
        {"nothing of the filling to undo", Column, {key(Qt::Key_Z, Qt::ControlModifier)}, {}},
        {"undo and redo",
         Column,
         {key(Qt::Key_X), key(Qt::Key_Y), key(Qt::Key_Z, Qt::ControlModifier),
          key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier)},
         {{Column, "xy"}}},
        {"undo of a paste", Column, {paste("Xy"), key(Qt::Key_Z, Qt::ControlModifier)}, {}},
        {"the menu's Cut", Column, {select(3), fromMenu("edit-cut")}, {{Column, "   "}}},
        {"the menu's Delete", Column, {select(2), fromMenu("edit-delete")}, {{Column, "  "}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        const QString listing = f.sample();
        f.load(listing);
        QPlainTextEdit* const box = f.output();
        box->setFocus();
        QTextCursor caret(box->document()->firstBlock());
        caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, c.column);
        box->setTextCursor(caret);
        for (const auto& action : c.actions)
            action(box);
        f.dialogs->answers.push_back(f.file("Edited.QLM"));
        f.click(2);
        f.expectIdle();
        QByteArray expected = converted(listing);
        for (const auto& [offset, bytes] : c.changed) {
            const qsizetype at = offset < 0 ? expected.indexOf("\r\n") + 2 : offset;
            expected.replace(at, bytes.size(), bytes);
        }
        QVERIFY2(readAll(f.file("Edited.QLM")) == expected, c.what);
    }
}

// Ctrl+F finds from the caret round to the start, F3 again; Ctrl+G goes to a line. What
// cannot be found or gone to is said, and the caret stays.
// A copy gives other programs the lines as plain text, each ended as a text file's, and nothing
// else: a rich copy of a large conversion held the window on every selection.
void Form1Test::copyGivesThePlainTextOfTheLines() {
    Fixture f;
    f.load(f.sample());
    QPlainTextEdit* const box = f.output();
    const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 5);
    box->setTextCursor(cursor);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->formats(), QStringList{"text/plain"});
    QCOMPARE(copied->text(), lines[0] + "\n" + lines[1].left(5));
}

void Form1Test::findAndGoToLineByKeys() {
    Fixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.load(f.sample());
    QPlainTextEdit* const box = f.output();
    const auto caretLine = [box] { return box->textCursor().blockNumber() + 1; };
    f.dialogs->texts = {QString("cold"), QString("Nowhere"), QString("1"), QString("3"),
                        std::nullopt};
    QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(caretLine(), 2);
    QCOMPARE(box->textCursor().selectedText(), QString("Cold"));
    QTest::keyClick(box, Qt::Key_F3); // the only one, found again from the start
    QCOMPARE(caretLine(), 2);
    QVERIFY(f.dialogs->messages.isEmpty());
    QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(f.dialogs->messages, QStringList{"Cannot find \"Nowhere\"."});
    QCOMPARE(box->textCursor().selectedText(), QString("Cold"));

    QTest::keyClick(box, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(caretLine(), 1);
    QCOMPARE(box->textCursor().positionInBlock(), 0);
    QTest::keyClick(box, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(f.dialogs->messages.last(),
             QString("There is no line \"3\": the lines run from 1 to 2."));
    QCOMPARE(caretLine(), 1);
    QTest::keyClick(box, Qt::Key_G, Qt::ControlModifier); // cancelled
    QCOMPARE(caretLine(), 1);
    QCOMPARE(f.dialogs->prompts.last(), QString("Go To Line: Line number (1 to 2):"));
    QCOMPARE(f.dialogs->prompts.first(), QString("Find: Find what:"));
}

void Form1Test::everyByteValueSurvivesTheBox() {
    // A world line of each byte value but CR and LF, the byte standing in every column.
    QByteArray listing = Ruler + "\r\n";
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            listing += QByteArray(80, static_cast<char>(b)) + "\r\n";
    Fixture f;
    const auto [saved, expected] = f.savedThroughTheBox(listing, "Bytes");
    // All but the line of zero bytes, which no listing holds but a file never written whole.
    QCOMPARE(expected.size(), 253 * 104 + 252 * 2);
    QCOMPARE(saved, expected);
}

void Form1Test::aBoxOfManyPiecesSavesWhole() {
    // Several times what the box is filled and taken out with at a time.
    QByteArray listing = Ruler + "\r\n";
    while (listing.size() < 3 * sec2qlm::form1::BoxReadCharacters)
        listing += WorldA + "\r\n" + WorldB + "\r\n";
    Fixture f;
    const auto [saved, expected] = f.savedThroughTheBox(listing, "Many");
    QCOMPARE(saved, expected);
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

// What a spreadsheet saves as "Unicode Text": UTF-16LE, quoted values, a header of its own.
void Form1Test::spreadsheetListingLoadsWithANote() {
    Fixture f;
    const QString path = f.file("Vireo.txt");
    const QString text =
        QString::fromUtf8("hex\tname\tuwp\tremarks\r\n"
                          "0101\t\"Ferr\u00e9 \"\"\u20ac\"\"\"\tB867754-8\tNi\r\n");
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text)
        bytes += QByteArray(1, static_cast<char>(c.unicode() & 0xFF)) +
                 QByteArray(1, static_cast<char>(c.unicode() >> 8));
    writeAll(path, bytes);
    f.load(path);
    f.expectConverted();
    QCOMPARE(f.dialogs->messages,
             QStringList{path + ": no PBG or Stellar column; the PBG and stellar data of every "
                                "world are left blank"});
    QCOMPARE(f.dialogs->icons, QList<sec2qlm::MessageIcon>{sec2qlm::MessageIcon::Information});

    f.dialogs->answers.push_back(f.file("Vireo.QLM"));
    f.click(2);
    const QByteArray saved = readAll(f.file("Vireo.QLM"));
    QCOMPARE(saved, converted(path));
    const QByteArray start =
        "0101   Ferr\xE9 \"\x80\"" + QByteArray(11, ' ') + "B867754-8       Ni ";
    QCOMPARE(saved.left(start.size()), start);
}

// What the QLM columns had no room for is on the status line with the conversion, after the
// caret's place, every line named in its tooltip; no box is put in the way.
void Form1Test::whatTheColumnsLostIsOnTheStatusLine() {
    Fixture f;
    const QString path = f.file("Long.tab");
    writeAll(path, "Hex\tName\tUWP\tRemarks\tPBG\tStars\n"
                   "0101\tVireo Grand Station\tB867754-8\tNi\t520\tF0 V\n"
                   "0102\tFenn\tC5A3421-9\tBa De He Po Tz\t323\tM4 V\n");
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.load(path);
    f.expectConverted();
    QCOMPARE(f.dialogs->messages, QStringList{});
    auto* status = f.child<QLabel>("Label3");
    f.form.resize(1600, 300);
    QTRY_COMPARE(status->text(),
                 QString("Ln 1, Col 1, Overtype \u2013 2 worlds cut to the QLM columns"));
    QCOMPARE(status->toolTip(),
             path +
                 ": 1 name longer than the QLM's 14 characters, cut to 14: line 2 (Vireo "
                 "Grand Station)\n" +
                 path +
                 ": the remarks of 1 world longer than the QLM's 12 characters, cut "
                 "after the last whole code that fits: line 3 (Tz left out)");
    QCOMPARE(status->accessibleDescription(), status->toolTip());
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
    QCOMPARE(f.dialogs->saved[0].fileName, f.file("Dropped.QLM"));

    // A drop on the box is the window's too: the box takes none, so nothing is typed into it.
    QVERIFY(!f.output()->acceptDrops());
    QVERIFY(!f.output()->viewport()->acceptDrops());

    // While Converted another drop loads nothing, and says why.
    const QByteArray shown = f.output()->toPlainText().toLatin1();
    QDragEnterEvent enterAgain(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &enterAgain);
    QVERIFY(enterAgain.isAccepted());
    QDropEvent again(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &again);
    f.expectConverted();
    QCOMPARE(f.output()->toPlainText().toLatin1(), shown);
    QCOMPARE(f.dialogs->messages,
             QStringList{listing + ": not loaded; save the conversion shown first, or quit"});
}

void Form1Test::dropTakesANameThatIsNotUtf8AsItsBytes() {
    Fixture f;
    const QByteArray name = QFile::encodeName(f.dir.path()) + "/\xE9t\xE9.tab";
    const std::string bytes = name.toStdString();
    FILE* out = std::fopen(bytes.c_str(), "wb");
    QVERIFY(out);
    std::fwrite(Listing.data(), 1, static_cast<std::size_t>(Listing.size()), out);
    std::fclose(out);

    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + name.toPercentEncoding("/"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.form, &enter);
    QVERIFY(enter.isAccepted());
    QCoreApplication::sendEvent(&f.form, &drop);
    QCOMPARE(f.dialogs->messages, QStringList());
    f.expectConverted();

    // Saved under the name proposed, it takes the listing's bytes, as the batch command does,
    // not the dialog's text of them.
    f.dialogs->acceptProposal = true;
    f.click(2);
    f.expectIdle();
    const std::string output = QFile::encodeName(f.dir.path()).toStdString() + "/\xE9t\xE9.QLM";
    QVERIFY(::access(output.c_str(), F_OK) == 0);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink(output.c_str());
    ::unlink(bytes.c_str());
}

void Form1Test::listingGivenAtTheStartLoads() {
    Fixture f;
    const QString listing = f.sample();
    f.form.loadListing(QFile::encodeName(listing).toStdString());
    f.expectConverted();
    QCOMPARE(f.output()->toPlainText().toLatin1(), converted(listing).replace("\r\n", "\n"));

    Fixture missing;
    missing.form.loadListing(QFile::encodeName(missing.file("nothing.sec")).toStdString());
    missing.expectIdle();
    QCOMPARE(missing.dialogs->messages,
             QStringList{missing.file("nothing.sec") + ": cannot open: No such file or directory"});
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

    // Alt and a button's first letter press it too.
    f.dialogs->answers.push_back(listing);
    QTest::keyClick(&f.form, Qt::Key_L, Qt::AltModifier);
    QTRY_COMPARE(f.form.state(), Form1::State::Converted);
}

// Calls `answer` with the next modal widget of type T once it comes up. It waits without an
// event loop of its own: the window may be running one while it works in the background, and
// that one must be able to end first.
template <typename T>
static void whenModalComesUp(const char* what, const std::function<void(T*)>& answer) {
    auto* poll = new QTimer;
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!widget && waited->elapsed() < 5000)
            return;
        poll->stop();
        poll->deleteLater();
        if (!widget) {
            QTest::qFail(what, __FILE__, __LINE__);
            return;
        }
        answer(widget);
    });
    poll->start(10);
}

// Answers the next modal file dialog once it has listed its folder.
static void answerDialog(const std::function<void(QFileDialog*)>& answer) {
    whenModalComesUp<QFileDialog>("no file dialog came up", [answer](QFileDialog* dialog) {
        answer(dialog);
        // A failed check above leaves the dialog open; close it so the test ends.
        if (dialog->isVisible())
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
}

// The names the dialog lists, once it lists `count` of them (the model filters as it goes).
static QStringList listedNames(QFileDialog* dialog, int count) {
    auto* model = dialog->findChild<QFileSystemModel*>();
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    if (!QTest::qWaitFor([&] { return model->rowCount(folder) == count; }))
        qWarning() << "the dialog does not list" << count << "names";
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
    for (const char* name : {"a.SEC", "b.sec", "c.Sec", "d.txt", "e.UWP", "f.T5COL", "g.QLM"})
        writeAll(dir.filePath(name), Listing);
    Form1 form; // with Qt's own dialogs
    form.show();

    QStringList filters;
    QStringList shownByFirst;
    QStringList shown;
    answerDialog([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->setDirectory(dir.path());
        shownByFirst = listedNames(dialog, 6);
        dialog->selectNameFilter(filters.value(2));
        shown = listedNames(dialog, 3);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("fileNameEdit"), "b.sec");
        pressButton(dialog, QDialogButtonBox::Open);
    });
    QTest::mouseClick(form.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    settle(form);
    QCOMPARE(filters, OpenFilters);
    QCOMPARE(shownByFirst, QStringList({"a.SEC", "b.sec", "c.Sec", "d.txt", "e.UWP", "f.T5COL"}));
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
    settle(form);
    QCOMPARE(saveFilters, SaveFilters);
    QCOMPARE(proposed, QString("b.QLM"));
    QCOMPARE(form.state(), Form1::State::Idle);
    QCOMPARE(readAll(dir.filePath("b.QLM")), converted(dir.filePath("b.sec")));
}

// Answers the next modal message box with the button of `caption`, keeping its text.
static void answerMessageBox(QString* text, const QString& caption) {
    whenModalComesUp<QMessageBox>("no message box came up", [text, caption](QMessageBox* box) {
        *text = box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text().remove('&') == caption)
                button->click();
        if (box->isVisible())
            box->reject();
    });
}

// After a Load, Load's Alt key (and any Alt key) goes nowhere near the box: the bytes stay the
// batch command's through a question answered by its Alt key, and Enter on Save saves.
void Form1Test::keysAfterLoadNeverTypeIntoTheConversion() {
    Fixture f;
    f.dialogs->realQuestions = true;
    const QString listing = f.sample();
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.load(listing);
    QCOMPARE(QApplication::focusWidget(), f.output());
    for (const Qt::Key key : {Qt::Key_L, Qt::Key_X, Qt::Key_O})
        QTest::keyClick(f.output(), key, Qt::AltModifier);
    QCOMPARE(f.form.outputBytes(), converted(listing));

    QString question;
    whenModalComesUp<QMessageBox>("no question came up", [&question](QMessageBox* box) {
        question = box->text();
        box->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), box);
        QTest::keyClick(box, Qt::Key_C, Qt::AltModifier); // Cancel, pressed as it shows
        if (!QTest::qWaitFor([box] { return !box->isVisible(); }, 2000)) {
            box->reject(); // so that the test ends
            QFAIL("Alt+C did not answer the question");
        }
    });
    QTest::keyClick(f.output(), Qt::Key_Q, Qt::AltModifier); // Quit asks first
    QTRY_COMPARE(question, QString("The conversion has not been saved. Save it before quitting?"));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(f.form.isVisible());
    f.expectConverted();

    f.dialogs->answers.push_back(f.file("Gateway.QLM"));
    f.button(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.button(2), Qt::Key_Return);
    QTRY_COMPARE(f.form.state(), Form1::State::Idle);
    QCOMPARE(readAll(f.file("Gateway.QLM")), converted(listing));
    // Load has the focus again, not Quit, which a second Enter would have pressed.
    QCOMPARE(f.form.focusWidget(), f.button(1));
}

// While the box has the focus the status line gives the caret's line and column, and whether
// typing replaces or inserts (Insert, or Ctrl+Shift+O, switches); away from the box it says
// where the last save went.
void Form1Test::theStatusLineShowsTheCaretAndWhereASaveWent() {
    Fixture f;
    const QString listing = f.sample();
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.load(listing);
    auto* status = f.child<QLabel>("Label3");
    QTRY_COMPARE(status->text(), QString("Ln 1, Col 1, Overtype"));
    QTest::keyClick(f.output(), Qt::Key_Down);
    QTest::keyClick(f.output(), Qt::Key_End);
    const QString second = f.output()->document()->findBlockByNumber(1).text();
    QCOMPARE(status->text(), QString("Ln 2, Col %1, Overtype").arg(second.size() + 1));

    QTest::keyClick(f.output(), Qt::Key_Home);
    QTest::keyClicks(f.output(), "Zq");
    QCOMPARE(f.output()->document()->findBlockByNumber(1).text(), "Zq" + second.mid(2));
    QCOMPARE(status->text(), QString("Ln 2, Col 3, Overtype"));
    QTest::keyClick(f.output(), Qt::Key_Insert);
    QCOMPARE(status->text(), QString("Ln 2, Col 3, Insert"));
    QTest::keyClicks(f.output(), "!");
    QCOMPARE(f.output()->document()->findBlockByNumber(1).text(), "Zq!" + second.mid(2));
    QTest::keyClick(f.output(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(status->text(), QString("Ln 2, Col 4, Overtype"));
    // A character of two UTF-16 units is one column, as it is one '?' in the file.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                    QString::fromUtf8("\U0001F600"));
    QApplication::sendEvent(f.output(), &typed);
    QCOMPARE(status->text(), QString("Ln 2, Col 5, Overtype"));

    f.button(2)->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(status->text(), QString());
    const QString saved =
        f.file("A folder with a long name to show its end/Gateway after a final edit.QLM");
    QVERIFY(QDir().mkpath(QFileInfo(saved).path()));
    f.dialogs->answers.push_back(saved);
    f.click(2);
    f.expectIdle();
    // Cut in the middle at the window's smallest, the name of the file kept in sight; whole
    // in a window wide enough.
    QVERIFY2(status->text().startsWith("Gateway") && status->text().endsWith("edit.QLM"),
             qPrintable(status->text()));
    QCOMPARE(status->toolTip(), "Saved " + saved);
    f.form.resize(1600, 300);
    QTRY_COMPARE(status->text(), "Saved " + saved);
    f.dialogs->answers.push_back(std::nullopt);
    f.click(1); // the next command
    QCOMPARE(status->text(), QString());
}

// What a screen reader is given (through AT-SPI on Linux): a window, and in it every control
// with a name it can speak, idle and with a conversion shown.
void Form1Test::screenReadersFindEveryControlNamed() {
    Fixture f;
    f.form.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&f.form);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QString("Conversion to QLM File Format (Version 2)"));
    for (const bool loaded : {false, true}) {
        if (loaded)
            f.load(f.sample());
        QMap<QString, QString> names;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            QVERIFY(child && child->object());
            const QString name = child->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(child->object()->objectName() + " has no name"));
            names[child->object()->objectName()] = name;
        }
        QCOMPARE(names.value("Text2"), QString("Conversion in the QLM layout"));
        QCOMPARE(names.value("Picture1"), QString("No listing loaded"));
        QCOMPARE(names.value("Command1"), QString("Load UWP or SEC File"));
        QCOMPARE(names.value("Label2"), QString("Help: see README.md"));
        QVERIFY(!names.contains("Text1"));
    }
}

void Form1Test::realMessageBoxesSayTheWordsAndTakeTheAnswer() {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.sec");
    Form1 form; // with Qt's own dialogs and message boxes
    form.show();
    QString said;
    answerMessageBox(&said, "OK");
    form.loadListing(QFile::encodeName(missing).toStdString());
    settle(form);
    QCOMPARE(said, missing + ": cannot open: No such file or directory");
    QCOMPARE(form.state(), Form1::State::Idle);

    const QString rulerless = dir.filePath("Rulerless.sec");
    writeAll(rulerless, WorldA + "\n" + WorldB + "\n");
    answerMessageBox(&said, "Convert");
    form.loadListing(QFile::encodeName(rulerless).toStdString());
    settle(form);
    QCOMPARE(said,
             QString("Rulerless.sec has no column ruler; 2 lines look like worlds. Convert them?"));
    QCOMPARE(form.state(), Form1::State::Converted);

    // Before quitting, Enter saves (the default) and Escape keeps the conversion.
    QString byDefault;
    whenModalComesUp<QMessageBox>("no question came up", [&byDefault](QMessageBox* box) {
        byDefault = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QVERIFY(!form.close());
    QCOMPARE(byDefault, QString("&Save")); // Alt+S answers it too
    QCOMPARE(form.state(), Form1::State::Converted);
}

void Form1Test::quitAsksBeforeDroppingAConversion() {
    Fixture f;
    const QString listing = f.sample();
    f.load(listing);
    f.expectConverted();
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    const QString question = "The conversion has not been saved. Save it before quitting? "
                             "[Save/Quit Without Saving/Cancel]";

    f.dialogs->choices.push_back(2); // Cancel
    f.click(3);
    QVERIFY(!f.form.close()); // the window's own close button asks as well
    QCOMPARE(f.dialogs->questions, QStringList({question, question}));
    QCOMPARE(quitting.count(), 0);
    f.expectConverted();

    f.dialogs->choices.push_back(1); // Quit Without Saving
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
// A listing whose conversion is larger than the box takes.
static QByteArray largeListing() {
    QByteArray listing = "LARGE\n" + Ruler + "\n";
    const QByteArray worlds = WorldA + "\n" + WorldB + "\n";
    while (listing.size() < qsizetype{sec2qlm::BoxLimit})
        listing += worlds;
    return listing;
}

void Form1Test::aConversionTooLargeForTheBoxIsOfferedForSaving() {
    Fixture f;
    const QString listing = f.file("Large.sec");
    writeAll(listing, largeListing());
    const QByteArray expected = converted(listing);
    QVERIFY(expected.size() > qsizetype{sec2qlm::BoxLimit});
    // Named, with its size, and where the file goes.
    const QString question = "Large.sec (8 MiB) converts to more than 8 MiB, too large to show "
                             "and edit here. Save the conversion as a QLM file without showing "
                             "it? The next step asks where. [Save As QLM File/Cancel]";

    // Declined: nothing is written, nothing shown.
    f.load(listing);
    QCOMPARE(f.dialogs->questions, QStringList{question});
    QVERIFY(f.dialogs->saved.isEmpty());
    f.expectIdle();
    QCOMPARE(f.output()->toPlainText(), QString());

    // Accepted: written as the batch command writes it, under the name asked for.
    f.dialogs->replies.push_back(true);
    f.dialogs->answers = {listing, f.file("Large copy")};
    f.click(1);
    QCOMPARE(f.dialogs->saved.size(), 1);
    QCOMPARE(f.dialogs->saved[0].fileName, f.file("Large.QLM"));
    QCOMPARE(readAll(f.file("Large copy.QLM")), expected);
    const qsizetype worlds = expected.count("\r\n") + 1;
    QCOMPARE(f.dialogs->messages, QStringList{f.file("Large copy.QLM") + ": written, " +
                                              QString::number(worlds) + " worlds"});
    f.expectIdle();
    QCOMPARE(f.output()->toPlainText(), QString());

    // Never over the listing itself.
    f.dialogs->messages.clear();
    f.dialogs->replies.push_back(true);
    f.dialogs->answers = {listing, listing};
    f.click(1);
    QCOMPARE(f.dialogs->messages,
             QStringList{listing + ": is the listing that was loaded; choose another name"});
    QCOMPARE(readAll(listing), largeListing());
}

void Form1Test::loadingKeepsTheWindowAnsweringAndCanBeStopped() {
    // A listing that comes slowly down a FIFO: the window answers meanwhile, and both Cancel
    // and closing the window stop the loading.
    for (const bool byClosing : {false, true}) {
        Fixture f;
        f.form.show();
        const QString fifo = f.file("slow.sec");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const int writeEnd = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
        QVERIFY(writeEnd >= 0);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            const QByteArray start = "SLOW\n" + Ruler + "\n";
            QVERIFY(::write(writeEnd, start.data(), start.size()) == start.size());
            const QByteArray line = WorldA + "\n";
            while (!stop) {
                QVERIFY(::write(writeEnd, line.data(), line.size()) == line.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(20);
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* progress = f.form.findChild<QProgressDialog*>("Progress");
            if (!progress || !progress->isVisible())
                return;
            watch.stop();
            QCOMPARE(progress->labelText(), QString("Converting slow.sec\u2026"));
            // Named for its work, its bar too, so that a screen reader says what is under way.
            QCOMPARE(progress->windowTitle(), progress->labelText());
            QCOMPARE(progress->findChild<QProgressBar*>()->accessibleName(), progress->labelText());
            // The window can be closed from its title bar meanwhile: Qt takes no close from
            // the window manager for a window that a modal one blocks.
            QCOMPARE(QGuiApplication::modalWindow(), nullptr);
            if (byClosing)
                f.form.windowHandle()->close();
            else
                progress->cancel();
        });
        watch.start(10);
        f.load(fifo);
        stop = true;
        writer.join();
        ::close(writeEnd);
        QVERIFY2(ticks >= 10, "the window kept answering while it loaded");
        QVERIFY(elapsed.elapsed() < 4000);
        f.expectIdle();
        QCOMPARE(f.output()->toPlainText(), QString());
        QVERIFY(f.dialogs->messages.isEmpty());
        QTRY_COMPARE(f.form.isVisible(), !byClosing);
    }
}

#include "form1_test.moc"
