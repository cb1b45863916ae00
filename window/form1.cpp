#include "window/form1.h"

#include "conversion/listing_reader.h"
#include "conversion/output_writer.h"
#include "conversion/windows1252.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include <array>

namespace sec2qlm {
namespace {

const QString Caption = QStringLiteral("Conversion to QLM File Format (Version 2)");
const QString OpenFilter =
    QStringLiteral("Vandrel Sector Files (*.UWP)|*.UWP|Standard Sector Files (*.SEC)|*.SEC|"
                   "All Files (*)|*");
const QString SaveFilter = QStringLiteral("Quelmar Sector Files (*.QLM)|*.QLM");
const QString SaveSuffix = QStringLiteral("QLM");

// The window is laid out in twips, fifteen to a pixel.
constexpr int TwipsPerPixel = 15;
constexpr QRect twips(int left, int top, int width, int height) {
    return {left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
            height / TwipsPerPixel};
}
constexpr QSize ClientArea(7275 / TwipsPerPixel, 3585 / TwipsPerPixel);

QString pathFromBytes(const std::string& path) {
    return QFile::decodeName(path.c_str());
}
std::string bytesFromPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Bytes as the characters they stand for; every byte value has its own character.
QString textFromBytes(std::string_view bytes) {
    static const std::array<QChar, 256> characters = [] {
        std::array<QChar, 256> table;
        for (std::size_t b = 0; b < table.size(); ++b)
            table[b] = QChar(static_cast<char16_t>(characterOfByte(static_cast<unsigned char>(b))));
        return table;
    }();
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes)
        *out++ = characters[static_cast<unsigned char>(b)];
    return text;
}

// Shows the busy cursor for as long as it lives, as work that freezes the window runs.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The listing a drop brings: exactly one local file.
QString droppedListing(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls()[0].isLocalFile())
        return {};
    return data->urls()[0].toLocalFile();
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                        QKeySequence shortcut) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setShortcut(shortcut);
    return button;
}

QPlainTextEdit* makeTextBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = new QPlainTextEdit(QLatin1String(name), parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setFont(outputFont());
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

QFont outputFont() {
    QFont font(QStringLiteral("Courier"));
    // Where there is no Courier, the next fixed-pitch face rather than whatever fontconfig
    // would substitute: the columns only line up in a fixed pitch.
    font.setFamilies({QStringLiteral("Courier"), QStringLiteral("Nimbus Mono PS"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(9.75);
    font.setWeight(QFont::Normal);
    return font;
}

Form1::Form1(std::unique_ptr<FileDialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , CommonDialog1(std::move(dialogs))
    , Picture1(new QLabel(this))
    , Text2(makeTextBox(this, "Text2", twips(120, 120, 6975, 2295)))
    , Text1(makeTextBox(this, "Text1", twips(120, 120, 1695, 1095)))
    , Command1(makeButton(this, "Command1", tr("Load UWP or SEC File"), twips(120, 2520, 2175, 495),
                          QKeySequence(Qt::CTRL | Qt::Key_O)))
    , Command2(makeButton(this, "Command2", tr("Save As QLM File"), twips(2520, 2520, 2175, 495),
                          QKeySequence(Qt::CTRL | Qt::Key_S)))
    , Command3(makeButton(this, "Command3", tr("Quit"), twips(4920, 2520, 2175, 495),
                          QKeySequence(Qt::CTRL | Qt::Key_Q)))
    , Label1(makeLabel(this, "Label1", QStringLiteral("sec2qlm " SEC2QLM_VERSION),
                       twips(120, 3240, 2055, 255), Qt::AlignLeft))
    , Label2(makeLabel(this, "Label2", tr("Help: see README.md"), twips(4920, 3240, 2295, 255),
                       Qt::AlignRight)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Caption);
    setWindowIcon(QIcon(QStringLiteral(":/sec2qlm-256.png")));
    setFixedSize(ClientArea);
    setAcceptDrops(true);
    if (const QScreen* screen = this->screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                 screen->availableGeometry())
                 .topLeft());

    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(twips(120, 120, 6975, 2295));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setLineWidth(2);
    Picture1->setAlignment(Qt::AlignCenter);
    Picture1->setPixmap(QPixmap(QStringLiteral(":/picture1.png")));

    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->hide();

    CommonDialog1.defaultSuffix = SaveSuffix;

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);

    setTabOrder(Command1, Text1);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command2);
    setTabOrder(Command2, Command3);

    setState(State::Idle);
}

void Form1::Command1_Click() {
    Text1->clear();
    Text2->clear();
    CommonDialog1.fileName.clear();
    CommonDialog1.filter = OpenFilter;
    if (!CommonDialog1.showOpen(this) || CommonDialog1.fileName.isEmpty())
        return;
    loadListing(CommonDialog1.fileName);
}

void Form1::Command2_Click() {
    const QString loadedPath = CommonDialog1.fileName;
    if (!saveOutput()) {
        // The dialog now holds the proposal or the name that failed; the next Save should
        // propose the same name again, not one cut shorter.
        CommonDialog1.fileName = loadedPath;
    }
}

bool Form1::saveOutput() {
    CommonDialog1.fileName = pathFromBytes(proposeSaveName(bytesFromPath(CommonDialog1.fileName)));
    if (CommonDialog1.fileName.isEmpty())
        return false;
    CommonDialog1.filter = SaveFilter;
    if (!CommonDialog1.showSave(this) || CommonDialog1.fileName.isEmpty())
        return false;
    std::error_code error;
    {
        const BusyCursor busy;
        error = writeOutput(bytesFromPath(CommonDialog1.fileName), outputBytes().toStdString());
    }
    if (error)
        return false; // stays Converted, so that Save can be tried again
    setState(State::Idle);
    return true;
}

void Form1::Command3_Click() {
    QCoreApplication::quit();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (state_ == State::Idle && !droppedListing(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// A listing dropped on the window loads as if the Open dialog had chosen it.
void Form1::dropEvent(QDropEvent* event) {
    const QString path = droppedListing(event->mimeData());
    if (state_ != State::Idle || path.isEmpty())
        return;
    event->acceptProposedAction();
    Text1->clear();
    Text2->clear();
    CommonDialog1.fileName = path;
    loadListing(path);
}

void Form1::loadListing(const QString& path) {
    const BusyCursor busy;
    const LoadOutcome outcome = convertListing(bytesFromPath(path));
    Text2->setPlainText(textFromBytes(outcome.text));
    if (outcome.linesRead > 0)
        setState(State::Converted);
}

QByteArray Form1::outputBytes() const {
    // The raw text, since the plain-text export turns a no-break space (byte 0xA0) into a blank.
    const QString text = Text2->document()->toRawText();
    QByteArray bytes;
    bytes.reserve(text.size() + Text2->document()->blockCount());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            bytes.append("\r\n");
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes.append(UnmappedByte); // one character, one byte
            ++i;
        } else {
            bytes.append(static_cast<char>(byteOfCharacter(c.unicode()).value_or(UnmappedByte)));
        }
    }
    return bytes;
}

void Form1::setState(State state) {
    state_ = state;
    const bool idle = state == State::Idle;
    Picture1->setVisible(idle);
    Text2->setVisible(!idle);
    Picture1->raise();
    Command1->setEnabled(idle);
    Command2->setEnabled(!idle);
}

} // namespace sec2qlm
