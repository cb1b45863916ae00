#include "window/form1.h"

#include "conversion/output_writer.h"
#include "conversion/windows1252.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include <array>
#include <memory>

namespace sec2qlm {
namespace {

const QString Caption = QStringLiteral("Conversion to QLM File Format (Version 2)");

// The window is laid out in twips, fifteen to a pixel.
constexpr int TwipsPerPixel = 15;
constexpr QRect twips(int left, int top, int width, int height) {
    return {left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
            height / TwipsPerPixel};
}
constexpr QSize ClientArea(7275 / TwipsPerPixel, 3585 / TwipsPerPixel);
constexpr QRect OutputArea = twips(120, 120, 6975, 2295);
constexpr QRect Command1Area = twips(120, 2520, 2175, 495);
constexpr QRect Command2Area = twips(2520, 2520, 2175, 495);
constexpr QRect Command3Area = twips(4920, 2520, 2175, 495);
constexpr QRect Label1Area = twips(120, 3240, 2055, 255);
constexpr QRect Label2Area = twips(4920, 3240, 2295, 255);

// Work in the background is looked at this often, and shows its progress once it has lasted
// this long.
constexpr int ProgressPollMs = 25;
constexpr int ProgressDelayMs = 400;

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

// The listing a drop brings: exactly one local file, its path as the file system's bytes. The
// URL's percent-encoded form keeps a name that is not UTF-8 exactly; decoded, it would not be.
std::string droppedListing(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls()[0].isLocalFile())
        return {};
    return QByteArray::fromPercentEncoding(data->urls()[0].path(QUrl::FullyEncoded).toLatin1())
        .toStdString();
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
    : QWidget(parent, Qt::Window)
    , CommonDialog1(std::move(dialogs))
    , Picture1(new QLabel(this))
    , Text2(makeTextBox(this, "Text2", OutputArea))
    , Text1(makeTextBox(this, "Text1", twips(120, 120, 1695, 1095)))
    , Command1(makeButton(this, "Command1", tr("Load UWP or SEC File"), Command1Area,
                          QKeySequence(Qt::CTRL | Qt::Key_O)))
    , Command2(makeButton(this, "Command2", tr("Save As QLM File"), Command2Area,
                          QKeySequence(Qt::CTRL | Qt::Key_S)))
    , Command3(makeButton(this, "Command3", tr("Quit"), Command3Area,
                          QKeySequence(Qt::CTRL | Qt::Key_Q)))
    , Label1(makeLabel(this, "Label1", QStringLiteral("sec2qlm " SEC2QLM_VERSION), Label1Area,
                       Qt::AlignLeft))
    , Label2(makeLabel(this, "Label2", tr("Help: see README.md"), Label2Area, Qt::AlignRight))
    , logic_(*this) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Caption);
    setWindowIcon(QIcon(QStringLiteral(":/sec2qlm-256.png")));
    // Opens at its own size; a hundred-column layout is worth a larger window when the user
    // wants one.
    setMinimumSize(ClientArea);
    resize(ClientArea);
    setAcceptDrops(true);
    if (const QScreen* screen = this->screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                 screen->availableGeometry())
                 .topLeft());

    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(OutputArea);
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setLineWidth(2);
    Picture1->setAlignment(Qt::AlignCenter);
    Picture1->setPixmap(QPixmap(QStringLiteral(":/picture1.png")));

    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A tab typed into the box would break the fixed columns: Tab moves on instead.
    Text2->setTabChangesFocus(true);
    Text1->setTabChangesFocus(true);
    Text1->hide();

    CommonDialog1.defaultSuffix = fromUtf8(OutputSuffix);

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);

    setTabOrder(Command1, Text1);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command2);
    setTabOrder(Command2, Command3);

    showState(logic_.state());
}

// While work runs in the background no command starts: the one that started it is still
// under way.
void Form1::Command1_Click() {
    if (!working_)
        logic_.load();
}

void Form1::Command2_Click() {
    if (!working_)
        logic_.save();
}

void Form1::Command3_Click() {
    if (working_ || !logic_.mayQuit())
        return;
    quitting_ = true;
    QCoreApplication::quit();
}

void Form1::loadListing(const std::string& path) {
    if (!working_)
        logic_.loadListing(path);
}

// Closing the window while it works cancels the work; the window closes once it has ended.
void Form1::closeEvent(QCloseEvent* event) {
    if (working_) {
        working_->cancelled = true;
        closeAfterWork_ = true;
        event->ignore();
    } else if (quitting_ || logic_.mayQuit()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void Form1::runInBackground(const std::string& caption, WorkProgress& progress,
                            const std::function<void()>& work) {
    working_ = &progress;
    const bool wasReadOnly = Text2->isReadOnly();
    Text2->setReadOnly(true);
    std::unique_ptr<QProgressDialog> dialog; // made only for work that lasts
    const auto showProgress = [&] {
        dialog = std::make_unique<QProgressDialog>(fromUtf8(caption), tr("Cancel"), 0, 0, this);
        dialog->setObjectName(QStringLiteral("Progress"));
        dialog->setWindowTitle(Caption);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->show();
    };

    QEventLoop loop;
    BackgroundWork background(work, [&loop] {
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer poll;
    QElapsedTimer elapsed;
    elapsed.start();
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (dialog && dialog->wasCanceled()) // Escape, as well as the button
            progress.cancelled = true;
        if (background.finished()) {
            loop.quit();
            return;
        }
        // Quick work ends unseen; what lasts shows how far it has come.
        if (!dialog && elapsed.elapsed() >= ProgressDelayMs && !progress.cancelled)
            showProgress();
        if (const int permille = progress.permille(); dialog && permille >= 0) {
            dialog->setMaximum(1000);
            dialog->setValue(permille);
        }
    });
    poll.start(ProgressPollMs);
    if (!background.finished())
        loop.exec();
    poll.stop();
    dialog.reset();
    Text2->setReadOnly(wasReadOnly);
    working_ = nullptr;
    if (closeAfterWork_) {
        closeAfterWork_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    background.join();
}

// The box grows with the window; the buttons and labels keep their row below it, the help
// line at the right edge.
void Form1::resizeEvent(QResizeEvent* event) {
    const QSize grown = event->size() - ClientArea;
    const QRect area = OutputArea.adjusted(0, 0, grown.width(), grown.height());
    Text2->setGeometry(area);
    Picture1->setGeometry(area);
    Command1->setGeometry(Command1Area.translated(0, grown.height()));
    Command2->setGeometry(Command2Area.translated(0, grown.height()));
    Command3->setGeometry(Command3Area.translated(0, grown.height()));
    Label1->setGeometry(Label1Area.translated(0, grown.height()));
    Label2->setGeometry(Label2Area.translated(grown.width(), grown.height()));
    QWidget::resizeEvent(event);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!working_ && logic_.state() == State::Idle && !droppedListing(event->mimeData()).empty())
        event->acceptProposedAction();
}

// A listing dropped on the window loads as if the Open dialog had chosen it.
void Form1::dropEvent(QDropEvent* event) {
    const std::string path = droppedListing(event->mimeData());
    if (working_ || logic_.state() != State::Idle || path.empty())
        return;
    event->acceptProposedAction();
    CommonDialog1.fileName = pathFromBytes(path);
    logic_.loadListing(path);
}

std::optional<std::string> Form1::askOpenFile(std::string_view filter) {
    CommonDialog1.fileName.clear();
    CommonDialog1.filter = fromUtf8(filter);
    if (!CommonDialog1.showOpen(this))
        return std::nullopt;
    return bytesFromPath(CommonDialog1.fileName);
}

std::optional<std::string> Form1::askSaveFile(std::string_view filter,
                                              const std::string& proposal) {
    CommonDialog1.fileName = pathFromBytes(proposal);
    CommonDialog1.filter = fromUtf8(filter);
    if (!CommonDialog1.showSave(this))
        return std::nullopt;
    return bytesFromPath(CommonDialog1.fileName);
}

void Form1::tell(const std::string& message, MessageKind kind) {
    CommonDialog1.dialogs().showMessage(this, fromUtf8(message),
                                        kind == MessageKind::Failure ? MessageIcon::Warning
                                                                     : MessageIcon::Information);
}

bool Form1::ask(const std::string& question, const std::string& yes, const std::string& no) {
    return CommonDialog1.dialogs().askQuestion(this, fromUtf8(question), fromUtf8(yes),
                                               fromUtf8(no));
}

void Form1::showDocument(std::string_view bytes) {
    Text1->clear();
    Text2->setPlainText(textFromBytes(bytes));
}

std::string Form1::document() const {
    return outputBytes().toStdString();
}

void Form1::showBusy(bool busy) {
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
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

void Form1::showState(Form1State state) {
    const bool idle = state == State::Idle;
    Picture1->setVisible(idle);
    Text2->setVisible(!idle);
    Picture1->raise();
    Command1->setEnabled(idle);
    Command2->setEnabled(!idle);
}

} // namespace sec2qlm
