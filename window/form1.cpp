#include "window/form1.h"

#include "conversion/output_writer.h"
#include "window/form1_layout.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAccessible>
#include <QtGui/QCloseEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QShortcut>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include <array>
#include <iterator>
#include <memory>
#include <utility>

namespace sec2qlm {
namespace {

// The window is laid out in twips, fifteen to a pixel: Qt scales pixels for the screen.
constexpr int TwipsPerPixel = form1::TwipsPerInch / 96;
constexpr int pixels(int twips) {
    return twips / TwipsPerPixel;
}
constexpr QSize ClientArea(pixels(form1::ClientWidth), pixels(form1::ClientHeight));

QRect geometryOf(const form1::Control& control) {
    const form1::Twips at = control.area;
    return {pixels(at.left), pixels(at.top), pixels(at.width), pixels(at.height)};
}

// A zero byte is a character of its own in a Qt text; a line ends in a paragraph separator.
constexpr form1::BoxText<char16_t> BoxText{0, true};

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

QString textFromBytes(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    BoxText.ofBytes(bytes, reinterpret_cast<char16_t*>(text.data()));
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

QString captionOf(const form1::Control& control) {
    return fromUtf8(control.caption);
}

// A command's button: Alt and its first letter press it, as does its Ctrl shortcut, which its
// tooltip shows.
QPushButton* makeButton(QWidget* parent, const form1::Control& control) {
    auto* button = new QPushButton(fromUtf8(form1::withAccessKey(control)), parent);
    button->setObjectName(fromUtf8(control.name));
    button->setGeometry(geometryOf(control));
    const QKeySequence keys(Qt::CTRL | static_cast<Qt::Key>(control.shortcut));
    auto* shortcut = new QShortcut(keys, parent);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled())
            button->animateClick();
    });
    button->setToolTip(keys.toString(QKeySequence::NativeText));
    return button;
}

QPlainTextEdit* makeTextBox(QWidget* parent, const form1::Control& control) {
    auto* box = new QPlainTextEdit(captionOf(control), parent);
    box->setObjectName(fromUtf8(control.name));
    box->setAccessibleName(fromUtf8(control.spokenAs));
    box->setGeometry(geometryOf(control));
    box->setFont(outputFont());
    return box;
}

QLabel* makeLabel(QWidget* parent, const form1::Control& control, const QString& text,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(fromUtf8(control.name));
    label->setGeometry(geometryOf(control));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

QFont outputFont() {
    QFont font(fromUtf8(form1::BoxFontFaces.front()));
    // Where there is no Courier, the next fixed-pitch face rather than whatever fontconfig
    // would substitute: the columns only line up in a fixed pitch.
    QStringList faces;
    for (const std::string_view face : form1::BoxFontFaces)
        faces.append(fromUtf8(face));
    font.setFamilies(faces);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(form1::BoxFontPoints);
    font.setWeight(QFont::Normal);
    return font;
}

Form1::Form1(std::unique_ptr<FileDialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , CommonDialog1(std::move(dialogs))
    , Picture1(new QLabel(this))
    , Text2(makeTextBox(this, form1::Text2))
    , Text1(makeTextBox(this, form1::Text1))
    , Command1(makeButton(this, form1::Command1))
    , Command2(makeButton(this, form1::Command2))
    , Command3(makeButton(this, form1::Command3))
    , Label1(
          makeLabel(this, form1::Label1, QStringLiteral("sec2qlm " SEC2QLM_VERSION), Qt::AlignLeft))
    , Label2(makeLabel(this, form1::Label2, captionOf(form1::Label2), Qt::AlignRight))
    , logic_(*this) {
    setObjectName(QStringLiteral("Form1"));
    // A screen reader presents the window as a window (a frame), not as a filler inside one.
    static const bool windowRole = [] {
        QAccessible::installFactory([](const QString& className, QObject* object) {
            return className == QLatin1String(Form1::staticMetaObject.className())
                       ? static_cast<QAccessibleInterface*>(new QAccessibleWidget(
                             static_cast<QWidget*>(object), QAccessible::Window))
                       : nullptr;
        });
        return true;
    }();
    Q_UNUSED(windowRole);
    setWindowIcon(QIcon(QStringLiteral(":/sec2qlm-256.png")));
    // Opens at its own size; a hundred-column layout is worth a larger window when the user
    // wants one.
    layOutControls(ClientArea);
    resize(minimumSize());
    setAcceptDrops(true);
    if (const QScreen* screen = this->screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                 screen->availableGeometry())
                 .topLeft());

    // The help line is a link to the README that is installed with the program.
    Label2->setText(QStringLiteral("<a href=\"help\">%1</a>").arg(captionOf(form1::Label2)));
    Label2->setTextFormat(Qt::RichText);
    Label2->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label2->setAccessibleName(captionOf(form1::Label2));
    connect(Label2, &QLabel::linkActivated, this, &Form1::showHelp);

    Picture1->setObjectName(fromUtf8(form1::Picture1.name));
    Picture1->setAccessibleName(fromUtf8(form1::Picture1.spokenAs));
    Picture1->setGeometry(geometryOf(form1::Picture1));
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

    for (std::size_t i = 1; i < form1::TabOrder.size(); ++i)
        setTabOrder(findChild<QWidget*>(fromUtf8(form1::TabOrder[i - 1]->name)),
                    findChild<QWidget*>(fromUtf8(form1::TabOrder[i]->name)));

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
        dialog->setWindowTitle(fromUtf8(form1::Caption));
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
    layOutControls(event->size());
    QWidget::resizeEvent(event);
}

// At a larger font the buttons and labels grow to their captions, and the window with them.
void Form1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layOutControls(size());
    QWidget::changeEvent(event);
}

void Form1::layOutControls(QSize inside) {
    QWidget* const widgets[] = {Picture1, Text2,    Text1,  Command1,
                                Command2, Command3, Label1, Label2};
    static_assert(std::size(widgets) == form1::AllControls.size());
    std::array<form1::Size, form1::AllControls.size()> needs{};
    for (std::size_t i = 0; i < needs.size(); ++i)
        if (form1::AllControls[i]->kind == form1::ControlKind::Button ||
            form1::AllControls[i]->kind == form1::ControlKind::Label) {
            const QSize hint = widgets[i]->sizeHint();
            needs[i] = {hint.width(), hint.height()};
        }
    const form1::Arrangement arranged =
        form1::arrange({inside.width(), inside.height()}, needs, pixels);
    const QSize smallest(arranged.smallest.width, arranged.smallest.height);
    if (minimumSize() != smallest)
        setMinimumSize(smallest); // resizes a smaller window, which lays it out again
    for (std::size_t i = 0; i < needs.size(); ++i) {
        const form1::Twips& at = arranged.at[i];
        widgets[i]->setGeometry(at.left, at.top, at.width, at.height);
    }
}

// The README installed with the program (share/doc/sec2qlm beside bin/, or beside the program
// itself), else the manual page.
void Form1::showHelp() {
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {QStringLiteral("../share/doc/sec2qlm/README.md"), QStringLiteral("README.md")})
        if (here.exists(candidate)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(here.absoluteFilePath(candidate)));
            return;
        }
    QDesktopServices::openUrl(QUrl(QStringLiteral("man:sec2qlm")));
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!working_ && !droppedListing(event->mimeData()).empty())
        event->acceptProposedAction();
}

// A listing dropped on the window loads as if the Open dialog had chosen it.
void Form1::dropEvent(QDropEvent* event) {
    const std::string path = droppedListing(event->mimeData());
    if (working_ || path.empty())
        return;
    event->acceptProposedAction();
    if (logic_.state() == State::Idle)
        CommonDialog1.fileName = pathFromBytes(path);
    logic_.drop(path);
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

bool Form1::ask(const std::string& question, const std::string& yes, const std::string& no,
                Default byDefault) {
    return CommonDialog1.dialogs().askQuestion(this, fromUtf8(question), fromUtf8(yes),
                                               fromUtf8(no), byDefault == Default::Yes);
}

int Form1::choose(const std::string& question, const std::string& first, const std::string& second,
                  const std::string& third) {
    return CommonDialog1.dialogs().askChoice(this, fromUtf8(question),
                                             {fromUtf8(first), fromUtf8(second), fromUtf8(third)});
}

void Form1::showDocument(std::string_view bytes) {
    Text1->clear();
    Text2->setPlainText(textFromBytes(bytes));
}

std::string Form1::document() const {
    // The raw text, since the plain-text export turns a no-break space (byte 0xA0) into a blank.
    const QString text = Text2->document()->toRawText();
    return BoxText.bytesOf(
        {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())});
}

void Form1::showBusy(bool busy) {
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

QByteArray Form1::outputBytes() const {
    const std::string bytes = document();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void Form1::showTitle(const std::string& title) {
    setWindowTitle(fromUtf8(title));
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
