// The Qt view of the window: it builds the form from its description and performs what the
// decisions ask.
//
//   helpers         twips, text and paths between bytes and Qt's strings, the controls made
//   help            the help line as a link, and the user's manual in a window of its own
//   Form1           construction, focus and keys, the commands, closing, work in the
//                   background, layout, drops, and the Form1View requests
#include "window/qt/form1.h"

#include "conversion/messages.h"
#include "conversion/output_file.h"
#include "window/box_editing.h"
#include "window/file_work.h"
#include "window/form1_layout.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QShortcut>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <functional>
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
constexpr form1::BoxText<char16_t> BoxText{0, form1::LineEnds::Separators};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString pathFromBytes(const std::string& path) {
    return QFile::decodeName(path.c_str());
}
std::string bytesFromPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The chosen path's bytes. Qt's dialogs know names only as text, in which bytes that are not
// UTF-8 become U+FFFD: what the user kept of the proposal, the whole name or its folder, is
// given back as the proposal's own bytes, as the batch command names the same file.
std::string keptBytes(const QString& chosen, const std::string& proposal) {
    if (chosen == pathFromBytes(proposal))
        return proposal;
    const std::size_t slash = proposal.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const QString folder = pathFromBytes(proposal.substr(0, slash)) + QLatin1Char('/');
        if (chosen.startsWith(folder) && chosen.indexOf(QLatin1Char('/'), folder.size()) < 0)
            return proposal.substr(0, slash + 1) + bytesFromPath(chosen.mid(folder.size()));
    }
    return bytesFromPath(chosen);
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

// The size of the user's font in points: as set, or as drawn where it was set in pixels.
double pointsOf(const QFont& font) {
    return font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
}

std::u16string unitsOf(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}
QString fromUnits(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

// The box for fixed columns: while it types over, every edit goes through the one rule that
// keeps the columns, each as one step to undo; a paste brings no tab and no lone line end.
class ColumnBox final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!overwriteMode() || isReadOnly())
            return QPlainTextEdit::keyPressEvent(event);
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        const bool plain = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
        if (event == QKeySequence::Paste)
            return insertFromMimeData(QGuiApplication::clipboard()->mimeData());
        if (event == QKeySequence::Cut) {
            copy();
            return edit(form1::BoxEdit::Delete);
        }
        // Whatever takes away a word or a line blanks it instead.
        for (const auto& [keys, move] : WordAndLineDeletions)
            if (event == keys) {
                QTextCursor cursor = textCursor();
                if (!cursor.hasSelection())
                    cursor.movePosition(move, QTextCursor::KeepAnchor);
                return edit(form1::BoxEdit::Delete, {}, cursor);
            }
        if (plain && event->key() == Qt::Key_Backspace)
            return edit(form1::BoxEdit::Backspace);
        if (plain && event->key() == Qt::Key_Delete)
            return edit(form1::BoxEdit::Delete);
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
            return edit(form1::BoxEdit::Enter);
        const QString text = event->text();
        if (!text.isEmpty() && text[0].isPrint() && !(modifiers & Qt::ControlModifier))
            return edit(form1::BoxEdit::Type, unitsOf(text));
        QPlainTextEdit::keyPressEvent(event);
    }

    // A finished character from an input method (a dead key, a compose sequence) is typed.
    void inputMethodEvent(QInputMethodEvent* event) override {
        if (overwriteMode() && !isReadOnly() && event->preeditString().isEmpty() &&
            event->replacementLength() == 0 && !event->commitString().isEmpty())
            return edit(form1::BoxEdit::Type, unitsOf(event->commitString()));
        QPlainTextEdit::inputMethodEvent(event);
    }

    // What a selection gives the clipboard, and the selection that X11 owns as soon as text is
    // selected: the plain text alone. The toolkit's own copies the selection as a document,
    // which held the window for a third of a second on a large conversion selected whole.
    QMimeData* createMimeDataFromSelection() const override {
        QString text = textCursor().selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }

    void insertFromMimeData(const QMimeData* source) override {
        if (isReadOnly() || !source || !source->hasText())
            return;
        const std::u16string text = unitsOf(source->text());
        if (overwriteMode())
            return edit(form1::BoxEdit::Paste, text);
        QTextCursor cursor = textCursor();
        const QTextCursor start = [&] {
            QTextCursor at(document());
            at.setPosition(cursor.selectionStart());
            return at;
        }();
        cursor.insertText(fromUnits(
            form1::pastedText(text, unitsOf(start.block().text()), start.positionInBlock())));
        setTextCursor(cursor);
    }

    // The menu's Cut and Delete take text away as their keys do: typing over, they leave
    // blanks.
    void contextMenuEvent(QContextMenuEvent* event) override {
        const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
        if (overwriteMode() && !isReadOnly())
            for (QAction* action : menu->actions()) {
                const bool cut = action->objectName() == QLatin1String("edit-cut");
                if (!cut && action->objectName() != QLatin1String("edit-delete"))
                    continue;
                action->disconnect();
                connect(action, &QAction::triggered, this, [this, cut] {
                    if (cut)
                        copy();
                    edit(form1::BoxEdit::Delete);
                });
            }
        menu->exec(event->globalPos());
    }

private:
    static constexpr std::pair<QKeySequence::StandardKey, QTextCursor::MoveOperation>
        WordAndLineDeletions[] = {{QKeySequence::DeleteStartOfWord, QTextCursor::PreviousWord},
                                  {QKeySequence::DeleteEndOfWord, QTextCursor::EndOfWord},
                                  {QKeySequence::DeleteEndOfLine, QTextCursor::EndOfBlock},
                                  {QKeySequence::DeleteCompleteLine, QTextCursor::EndOfBlock}};

    void edit(form1::BoxEdit kind, std::u16string_view text = {}) {
        edit(kind, text, textCursor());
    }
    void edit(form1::BoxEdit kind, std::u16string_view text, const QTextCursor& selection) {
        QTextDocument* const document = this->document();
        const QTextBlock first = document->findBlock(selection.selectionStart());
        const QTextBlock last = document->findBlock(selection.selectionEnd());
        const auto placeOf = [&](int position, const QTextBlock& block) {
            return form1::BoxPlace{
                static_cast<std::size_t>(block.blockNumber() - first.blockNumber()),
                static_cast<std::size_t>(position - block.position())};
        };
        const form1::BoxPlace start = placeOf(selection.selectionStart(), first),
                              end = placeOf(selection.selectionEnd(), last);
        std::vector<std::u16string> lines;
        QTextBlock block = first;
        for (std::size_t n = form1::boxLinesTouched(start, end, kind, text);
             lines.size() < n && block.isValid(); block = block.next())
            lines.push_back(unitsOf(block.text()));
        const form1::BoxChange change = form1::typedOver(lines, start, end, kind, text);
        const auto positionOf = [&](form1::BoxPlace place) {
            return document->findBlockByNumber(first.blockNumber() + static_cast<int>(place.line))
                       .position() +
                   static_cast<int>(place.column);
        };
        QTextCursor cursor(document);
        if (change.changes()) {
            cursor.setPosition(positionOf(change.from));
            cursor.setPosition(positionOf(change.to), QTextCursor::KeepAnchor);
            cursor.insertText(fromUnits(change.text));
        }
        cursor.setPosition(positionOf(change.caret));
        setTextCursor(cursor);
    }
};

QPlainTextEdit* makeTextBox(QWidget* parent, const form1::Control& control) {
    auto* box = new ColumnBox(captionOf(control), parent);
    box->setObjectName(fromUtf8(control.name));
    box->setAccessibleName(fromUtf8(control.spokenAs));
    box->setGeometry(geometryOf(control));
    box->setFont(outputFont(pointsOf(QApplication::font())));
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

// A screen reader meets the help line as a link that it can press.
class AccessibleLink final : public QAccessibleWidget {
public:
    explicit AccessibleLink(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Link) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<QAbstractButton*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

// Screen readers present the window as a window (a frame), not as a filler inside one, and the
// help line as a link.
QAccessibleInterface* accessibleOf(const QString& className, QObject* object) {
    if (className == QLatin1String(Form1::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String(HelpLink::staticMetaObject.className()))
        return new AccessibleLink(static_cast<QWidget*>(object));
    return nullptr;
}

// A heading's anchor as the manual's own links name it: lower case, blanks as '-', and no
// punctuation.
QString anchorOf(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
        else if (c == QLatin1Char(' '))
            anchor += QLatin1Char('-');
    }
    return anchor;
}

// Back's keys in the help window: Alt+Left, Backspace, and a keyboard's own Back.
class BackKeys final : public QObject {
public:
    BackKeys(std::function<void()> back, QObject* parent)
        : QObject(parent)
        , back_(std::move(back)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_Back ||
                (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier) ||
                (key->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier)) {
                back_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> back_;
};

// Marks each heading of the help's text as the anchor its links name.
void anchorHeadings(QTextDocument* document) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0) {
            QTextCursor heading(block);
            heading.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            QTextCharFormat anchor;
            anchor.setAnchor(true);
            anchor.setAnchorNames({anchorOf(block.text())});
            heading.mergeCharFormat(anchor);
        }
}

// Shows one of the files the help carries (":/help/" and its name): Markdown as such, the
// rest as plain text. False when it carries no such file.
bool showHelpFile(QTextBrowser* text, const QString& name) {
    QFile file(QStringLiteral(":/help/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString content = QString::fromUtf8(file.readAll());
    if (name.endsWith(QLatin1String(".md"))) {
        text->setMarkdown(content);
        anchorHeadings(text->document());
    } else {
        text->setPlainText(content);
    }
    text->setProperty("shown", name);
    return true;
}

// The user's manual, which the program carries in itself: help needs nothing installed, no
// viewer for Markdown and no browser. It opens on the window's use. Its links lead to its
// headings and to the files it carries (the license, the README, the developer's guide), Back
// (Alt+Left, Backspace) to where each was followed from; a web address opens in the browser.
QDialog* makeHelpWindow(QWidget* parent) {
    auto* help = new QDialog(parent);
    help->setObjectName(QStringLiteral("Help"));
    help->setWindowTitle(fromUtf8(form1::HelpTitle));
    auto* text = new QTextBrowser(help);
    text->setObjectName(QStringLiteral("HelpText"));
    text->setAccessibleName(fromUtf8(form1::HelpTitle));
    text->setOpenLinks(false);
    text->setSearchPaths({QStringLiteral(":/help"), QStringLiteral(":/help/docs")});
    showHelpFile(text, QStringLiteral("docs/manual.md"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, help);
    QPushButton* back = buttons->addButton(QStringLiteral("&Back"), QDialogButtonBox::ActionRole);
    back->setObjectName(QStringLiteral("HelpBack"));
    back->setEnabled(false);
    // Where each link was followed from: the file shown, and how far down it stood.
    auto history = std::make_shared<std::vector<std::pair<QString, int>>>();
    const auto goBack = [text, back, history] {
        if (history->empty())
            return;
        const auto [name, scrolled] = history->back();
        history->pop_back();
        if (text->property("shown").toString() != name)
            showHelpFile(text, name);
        text->verticalScrollBar()->setValue(scrolled);
        back->setEnabled(!history->empty());
    };
    QObject::connect(text, &QTextBrowser::anchorClicked, text, [=](const QUrl& url) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
            QDesktopServices::openUrl(url);
            return;
        }
        const QString shown = text->property("shown").toString();
        const std::pair<QString, int> from{shown, text->verticalScrollBar()->value()};
        // A file is named from the folder of the one shown, as the documents' links are.
        const QString file =
            url.path().isEmpty()
                ? QString()
                : QDir::cleanPath(QFileInfo(shown).path() + QLatin1Char('/') + url.path());
        if (!file.isEmpty() && !showHelpFile(text, file))
            return; // a file the help does not carry
        history->push_back(from);
        back->setEnabled(true);
        if (url.hasFragment())
            text->scrollToAnchor(url.fragment());
        else
            text->verticalScrollBar()->setValue(0);
    });
    QObject::connect(back, &QPushButton::clicked, text, goBack);
    // Before the text's own keys: it would take Alt+Left for a history of its own, empty here.
    auto* keys = new BackKeys(goBack, help);
    text->installEventFilter(keys);
    help->installEventFilter(keys);
    QObject::connect(buttons, &QDialogButtonBox::rejected, help, &QDialog::reject);
    auto* layout = new QVBoxLayout(help);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // Some eighty columns by thirty lines of the manual's text, within the screen.
    const QFontMetrics metrics(text->font());
    QSize size(metrics.averageCharWidth() * 90, metrics.lineSpacing() * 32);
    if (const QScreen* screen = parent->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    help->resize(size);
    return help;
}

} // namespace

HelpLink::HelpLink(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    // Before the first change that a screen reader would be told of makes its interface.
    static const bool roles = [] {
        QAccessible::installFactory(accessibleOf);
        return true;
    }();
    Q_UNUSED(roles);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Room for the focus frame around the text.
constexpr int LinkMargin = 2;

QSize HelpLink::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * LinkMargin, metrics.height() + 2};
}

// Underlined in the link colour, at the right of its place, framed while it has the focus
// however the focus came.
void HelpLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Link));
    const QFontMetrics metrics(underlined);
    QRect at(0, 0, metrics.horizontalAdvance(text()) + 2 * LinkMargin, height());
    at.moveRight(rect().right());
    painter.drawText(at, Qt::AlignCenter, text());
    if (hasFocus()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        frame.rect = at;
        frame.state |= QStyle::State_KeyboardFocusChange;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
}

void HelpLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        click();
    else
        QAbstractButton::keyPressEvent(event);
}

QFont outputFont(double userPoints) {
    QFont font(fromUtf8(form1::BoxFontFaces.front()));
    // Where there is no Courier, the next fixed-pitch face rather than whatever fontconfig
    // would substitute: the columns only line up in a fixed pitch.
    QStringList faces;
    for (const std::string_view face : form1::BoxFontFaces)
        faces.append(fromUtf8(face));
    font.setFamilies(faces);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(form1::boxFontPointsFor(userPoints));
    font.setWeight(QFont::Normal);
    return font;
}

Form1::Form1(std::unique_ptr<FileDialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , CommonDialog1(std::move(dialogs))
    , Picture1(new QLabel(this))
    , Text2(makeTextBox(this, form1::Text2))
    , Text1(makeTextBox(nullptr, form1::Text1))
    , Command1(makeButton(this, form1::Command1))
    , Command2(makeButton(this, form1::Command2))
    , Command3(makeButton(this, form1::Command3))
    , Label1(makeLabel(this, form1::Label1, captionOf(form1::Label1), Qt::AlignLeft))
    , Label2(new HelpLink(captionOf(form1::Label2), this))
    , Label3(makeLabel(this, form1::Label3, QString(), Qt::AlignLeft))
    , wake_(new QTimer(this))
    , driver_(*this, settings()) {
    setObjectName(QStringLiteral("Form1"));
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

    Label2->setObjectName(fromUtf8(form1::Label2.name));
    Label2->setGeometry(geometryOf(form1::Label2));
    connect(Label2, &QAbstractButton::clicked, this, &Form1::showHelp);
    Label3->setTextFormat(Qt::PlainText);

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
    Text2->setOverwriteMode(form1::BoxTypesOver);
    Text2->setAccessibleDescription(fromUtf8(form1::BoxKeys));
    Text2->setToolTip(fromUtf8(form1::BoxKeys));
    Text2->installEventFilter(this);
    // A listing dropped on the box is the window's to load or refuse: typed into the box, its
    // address would change the conversion unseen.
    Text2->setAcceptDrops(false);
    Text2->viewport()->setAcceptDrops(false);
    connect(Text2, &QPlainTextEdit::cursorPositionChanged, this, &Form1::showStatusLine);

    CommonDialog1.defaultSuffix = fromUtf8(OutputSuffix);
    const std::pair<QKeySequence, std::function<void()>> boxKeys[] = {
        {QKeySequence(Qt::CTRL | static_cast<Qt::Key>(form1::FindKeyLetter)),
         [this] { findInBox(false); }},
        {QKeySequence(Qt::Key_F3), [this] { findInBox(true); }},
        {QKeySequence(Qt::CTRL | static_cast<Qt::Key>(form1::GoToLineKeyLetter)),
         [this] { goToLine(); }}};
    for (const auto& [keys, action] : boxKeys)
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    for (QPushButton* button : {Command1, Command2, Command3})
        button->installEventFilter(this);

    QWidget* previous = nullptr;
    for (const form1::Control* control : form1::TabOrder)
        if (auto* next = findChild<QWidget*>(fromUtf8(control->name))) {
            if (previous)
                setTabOrder(previous, next);
            previous = next;
        }

    // The driver's turns come whenever the window has nothing else to do.
    wake_->setSingleShot(true);
    connect(wake_, &QTimer::timeout, this, [this] { driver_.wake(); });
    showControls(driver_.controls());
}

Form1Settings Form1::settings() {
    Form1Settings settings;
    settings.files = std::make_shared<FileWork>();
    return settings;
}

// The focus shows from the moment the window does, not only after the first Tab.
void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setAttribute(Qt::WA_KeyboardFocusChange);
}

Form1::~Form1() = default;

// Keys the box must not take, and keys the buttons take as they do in a dialog.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const bool onBox = watched == Text2;
    if (onBox && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QTimer::singleShot(0, this, &Form1::showStatusLine); // once the focus has settled
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (onBox) {
        // Alt and a letter is a command's key, pressed or not (its button may be disabled):
        // typed into the box, it would change the conversion unseen.
        if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier))
            return true;
        const bool switchKey = (key->key() == Qt::Key_Insert && modifiers == Qt::NoModifier) ||
                               (key->key() == form1::OvertypeKeyLetter &&
                                modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
        if (switchKey) {
            Text2->setOverwriteMode(!Text2->overwriteMode());
            showStatusLine();
            return true;
        }
    } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
               modifiers == Qt::NoModifier) {
        auto* button = static_cast<QPushButton*>(watched);
        if (button->isEnabled())
            button->animateClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::showStatusLine() {
    QString whole = status_;
    if (Text2->hasFocus()) {
        const QTextCursor caret = Text2->textCursor();
        whole = fromUtf8(form1::withStatus(
            form1::caretPlace(
                static_cast<std::size_t>(caret.blockNumber()) + 1,
                form1::characterColumn(unitsOf(caret.block().text()),
                                       static_cast<std::size_t>(caret.positionInBlock())),
                Text2->overwriteMode()),
            status_.toStdString()));
        // The caret's place stays in sight: the end gives way.
        Label3->setText(Label3->fontMetrics().elidedText(whole, Qt::ElideRight, Label3->width()));
    } else {
        // A long path keeps its file name in sight: the folders give way, in their middle, and
        // where the name alone is too long, the middle of the name.
        const QFontMetrics metrics = Label3->fontMetrics();
        const int width = Label3->width();
        const qsizetype slash = whole.lastIndexOf(QLatin1Char('/'));
        const QString name = whole.mid(slash + 1);
        const int room = width - metrics.horizontalAdvance(QLatin1Char('/') + name);
        Label3->setText(slash < 0 || metrics.horizontalAdvance(whole) <= width
                            ? metrics.elidedText(whole, Qt::ElideMiddle, width)
                        : room > width / 3
                            ? metrics.elidedText(whole.left(slash), Qt::ElideMiddle, room) +
                                  QLatin1Char('/') + name
                            : metrics.elidedText(name, Qt::ElideMiddle, width));
    }
    const QString tip = !statusDetail_.isEmpty()  ? statusDetail_
                        : Label3->text() == whole ? QString()
                                                  : whole;
    Label3->setToolTip(tip);
    // A screen reader is given the whole of it.
    Label3->setAccessibleName(whole.isEmpty() ? fromUtf8(form1::Label3.spokenAs) : whole);
    Label3->setAccessibleDescription(statusDetail_);
}

void Form1::showStatus(const std::string& text, const std::string& detail) {
    status_ = fromUtf8(text);
    statusDetail_ = fromUtf8(detail);
    showStatusLine();
}

void Form1::findInBox(bool again) {
    if (!Text2->isVisible() || driver_.busy())
        return;
    if (!again || found_.isEmpty()) {
        const std::optional<QString> text = CommonDialog1.dialogs().askText(
            this, QString::fromUtf8(FindTitle), QString::fromUtf8(FindPrompt), found_);
        if (!text || text->isEmpty())
            return;
        found_ = *text;
    }
    Text2->setFocus(Qt::OtherFocusReason);
    if (Text2->find(found_))
        return;
    const QTextCursor from = Text2->textCursor();
    Text2->moveCursor(QTextCursor::Start);
    if (Text2->find(found_))
        return;
    Text2->setTextCursor(from);
    CommonDialog1.dialogs().showMessage(this, fromUtf8(notFoundNote(found_.toStdString())),
                                        MessageIcon::Information);
}

void Form1::goToLine() {
    if (!Text2->isVisible() || driver_.busy())
        return;
    const auto lines = static_cast<std::size_t>(Text2->document()->blockCount());
    const std::optional<QString> typed = CommonDialog1.dialogs().askText(
        this, QString::fromUtf8(GoToLineTitle), fromUtf8(goToLinePrompt(lines)),
        QString::number(Text2->textCursor().blockNumber() + 1));
    Text2->setFocus(Qt::OtherFocusReason);
    if (!typed)
        return;
    const std::optional<std::size_t> line = form1::lineAsked(typed->toStdString(), lines);
    if (!line) {
        CommonDialog1.dialogs().showMessage(
            this, fromUtf8(noSuchLineNote(typed->toStdString(), lines)), MessageIcon::Information);
        return;
    }
    Text2->setTextCursor(
        QTextCursor(Text2->document()->findBlockByNumber(static_cast<int>(*line))));
    Text2->centerCursor();
}

void Form1::Command1_Click() {
    driver_.load();
}

void Form1::Command2_Click() {
    driver_.save();
}

void Form1::Command3_Click() {
    driver_.quit();
}

void Form1::loadListing(const std::string& path) {
    driver_.loadListing(path);
}

// Closing the window is the driver's to allow: at once, after a question, or once work ends.
void Form1::closeEvent(QCloseEvent* event) {
    if (driver_.mayClose()) {
        event->accept();
        return;
    }
    event->ignore();
    driver_.closeWindow();
}

// The box grows with the window; the buttons and labels keep their row below it, the help
// line at the right edge.
void Form1::resizeEvent(QResizeEvent* event) {
    layOutControls(event->size());
    QWidget::resizeEvent(event);
}

// At a larger font the buttons and labels grow to their captions, and the window with them.
void Form1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        Text2->setFont(outputFont(pointsOf(font())));
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layOutControls(size());
    QWidget::changeEvent(event);
}

void Form1::layOutControls(QSize inside) {
    QWidget* const widgets[] = {Picture1, Text2,  Text1.get(), Command1, Command2,
                                Command3, Label1, Label2,      Label3};
    static_assert(std::size(widgets) == form1::AllControls.size());
    std::array<form1::Size, form1::AllControls.size()> needs{};
    for (std::size_t i = 0; i < needs.size(); ++i)
        if (form1::AllControls[i]->kind != form1::ControlKind::TextBox &&
            form1::AllControls[i]->kind != form1::ControlKind::Picture) {
            const QSize hint = widgets[i]->sizeHint();
            needs[i] = {hint.width(), hint.height()};
        }
    // The status line is made as wide as the caret's place can be, whatever it says now.
    needs.back().width =
        Label3->fontMetrics().horizontalAdvance(fromUtf8(form1::widestCaretPlace(true)));
    const form1::Arrangement arranged =
        form1::arrange({inside.width(), inside.height()}, needs, pixels);
    const QSize smallest(arranged.smallest.width, arranged.smallest.height);
    if (minimumSize() != smallest)
        setMinimumSize(smallest); // resizes a smaller window, which lays it out again
    for (std::size_t i = 0; i < needs.size(); ++i) {
        const form1::Twips& at = arranged.at[i];
        widgets[i]->setGeometry(at.left, at.top, at.width, at.height);
    }
    showStatusLine(); // elided for its new width
}

void Form1::showHelp() {
    if (!help_)
        help_ = makeHelpWindow(this);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!driver_.busy() && !droppedListing(event->mimeData()).empty())
        event->acceptProposedAction();
}

// A listing dropped on the window loads as if the Open dialog had chosen it.
void Form1::dropEvent(QDropEvent* event) {
    const std::string path = droppedListing(event->mimeData());
    if (driver_.busy() || path.empty())
        return;
    event->acceptProposedAction();
    driver_.drop(path);
}

// Each dialog answers as it closes: the toolkit waits for the user, not the view.
void Form1::askOpenFile(std::string_view filter) {
    CommonDialog1.fileName.clear();
    CommonDialog1.filter = fromUtf8(filter);
    std::optional<std::string> chosen;
    if (CommonDialog1.showOpen(this))
        chosen = bytesFromPath(CommonDialog1.fileName);
    driver_.fileChosen(std::move(chosen));
}

void Form1::askSaveFile(std::string_view filter, const std::string& proposal) {
    CommonDialog1.fileName = pathFromBytes(proposal);
    CommonDialog1.filter = fromUtf8(filter);
    std::optional<std::string> chosen;
    if (CommonDialog1.showSave(this))
        chosen = keptBytes(CommonDialog1.fileName, proposal);
    driver_.fileChosen(std::move(chosen));
}

void Form1::tell(const std::string& message, MessageKind kind) {
    CommonDialog1.dialogs().showMessage(this, fromUtf8(message),
                                        kind == MessageKind::Failure ? MessageIcon::Warning
                                                                     : MessageIcon::Information);
    driver_.told();
}

void Form1::ask(const std::string& question, const std::vector<std::string>& answers,
                std::size_t byDefault) {
    QStringList texts;
    for (const std::string& answer : form1::withAccessKeys(answers))
        texts << fromUtf8(answer);
    driver_.answered(CommonDialog1.dialogs().ask(this, fromUtf8(question), texts, byDefault));
}

// The box is filled with nothing to undo: the user's first Undo is of the user's own edit.
void Form1::clearBox() {
    Text1->clear();
    Text2->clear();
}

void Form1::appendToBox(std::string_view bytes) {
    QTextDocument* const document = Text2->document();
    document->setUndoRedoEnabled(false);
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(textFromBytes(bytes));
}

void Form1::boxFilled() {
    Text2->document()->setUndoRedoEnabled(true);
    Text2->moveCursor(QTextCursor::Start);
}

std::size_t Form1::boxLength() const {
    return static_cast<std::size_t>(Text2->document()->characterCount() - 1);
}

// Whole blocks, each one's own text raw, as the document holds it: the plain-text export would
// turn a no-break space (byte 0xA0) into a blank.
std::size_t Form1::boxBytes(std::size_t from, std::size_t to, std::string& bytes) const {
    const QTextDocument* const document = Text2->document();
    QTextBlock block = document->findBlock(static_cast<int>(from));
    while (block.isValid() && static_cast<std::size_t>(block.position()) < to) {
        if (block.position() > 0)
            bytes += "\r\n"; // the paragraph separator between blocks
        const QString text = block.text();
        bytes += BoxText.bytesOf({reinterpret_cast<const char16_t*>(text.utf16()),
                                  static_cast<std::size_t>(text.size())});
        block = block.next();
    }
    return block.isValid() ? static_cast<std::size_t>(block.position()) : boxLength();
}

void Form1::takeFromBox(std::size_t from, std::size_t units) {
    std::string bytes;
    const std::size_t next = boxBytes(from, from + units, bytes);
    driver_.boxTaken(std::move(bytes), next, next >= boxLength());
}

QByteArray Form1::outputBytes() {
    std::string bytes;
    boxBytes(0, boxLength(), bytes);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void Form1::showBusy(bool busy) {
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void Form1::showProgress(const std::string& caption) {
    progress_ =
        std::make_unique<QProgressDialog>(fromUtf8(caption), fromUtf8(CancelAnswer), 0, 0, this);
    progress_->setObjectName(QStringLiteral("Progress"));
    // Named for its work, so that a screen reader says what is under way.
    progress_->setWindowTitle(fromUtf8(caption));
    if (auto* bar = progress_->findChild<QProgressBar*>())
        bar->setAccessibleName(fromUtf8(caption));
    // Not modal: Qt takes no close for a window that a modal one blocks, and closing the window
    // is how a user may stop the work. The driver starts no command meanwhile.
    progress_->setWindowModality(Qt::NonModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    connect(progress_.get(), &QProgressDialog::canceled, this, [this] { driver_.cancel(); });
    progress_->show();
}

void Form1::showProgressDone(int permille) {
    if (progress_ && progress_->wasCanceled()) // however it came: Escape, or cancel() itself
        driver_.cancel();
    if (progress_ && permille >= 0) {
        progress_->setMaximum(1000);
        progress_->setValue(permille);
    }
}

void Form1::hideProgress() {
    progress_.reset();
}

void Form1::wakeAfter(int milliseconds) {
    wake_->start(milliseconds);
}

void Form1::wakeFromWork() {
    QMetaObject::invokeMethod(
        this, [this] { driver_.workEnded(); }, Qt::QueuedConnection);
}

// Once the event that led here is done: the driver may have been told of it from closeEvent.
void Form1::closeNow() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget::close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void Form1::showTitle(const std::string& title) {
    setWindowTitle(fromUtf8(title));
}

void Form1::showControls(const Form1Controls& controls) {
    Picture1->setVisible(controls.pictureShown);
    Text2->setVisible(controls.boxShown);
    Text2->setReadOnly(!controls.boxEditable);
    Picture1->raise();
    Command1->setEnabled(controls.loadEnabled);
    Command2->setEnabled(controls.saveEnabled);
}

void Form1::focusOnBox(bool box) {
    if (!box) {
        Command1->setFocus(Qt::OtherFocusReason);
        return;
    }
    Text2->setFocus(Qt::OtherFocusReason);
    // Said again once the window is back from the dialog that chose the listing: a screen reader
    // that hears of the window after the focus moved names only the window.
    QTimer::singleShot(0, Text2, [box = Text2] {
        if (box->hasFocus()) {
            QAccessibleEvent focused(box, QAccessible::Focus);
            QAccessible::updateAccessibility(&focused);
        }
    });
}

} // namespace sec2qlm
