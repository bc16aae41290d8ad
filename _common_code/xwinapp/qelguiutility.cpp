#include "_common_code/xwinapp/qelguiutility.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QValidator>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "_common_code/xwinapp/reasonplace.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace pelmora {

namespace {

// Qt's own maximum length of an edit's text.
constexpr int kQtMaxLength = 32767;

// The names of the helpers an edit gets as its children: the text
// SayBelowEdit shows below it, and the rules of a multi-line edit.
constexpr const char* kReasonName = "pelmoraReasonBelowEdit";
constexpr const char* kPlainRulesName = "pelmoraPlainEditRules";

// The edit's child of that name and type (these helpers have no meta-object
// of their own, which findChild would need).
template <typename Helper>
Helper* HelperOf(const QObject* edit, const char* name)
{
    for (QObject* child : edit->children())
        if (child->objectName() == QLatin1String(name))
            if (auto* helper = dynamic_cast<Helper*>(child))
                return helper;
    return nullptr;
}

// Where `now` differs from `before`: the span of `now` that a change put in
// (from, to), the same start and end found from both sides.
std::pair<int, int> InsertedSpan(const QString& before, const QString& now)
{
    const int common = static_cast<int>(std::min(before.size(), now.size()));
    int prefix = 0;
    while (prefix < common && before[prefix] == now[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < common - prefix && before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    return {prefix, static_cast<int>(now.size()) - suffix};
}

// The characters that end a line: a one-line field takes none of them.
bool IsLineBreak(char32_t c)
{
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The control characters no field keeps as typed: a NUL ends a text in a
// test file, a DLE marks an encoded setting, and none of the others is a
// letter or a sign that a file or a printed page shows. Windows-1252 has no
// control of the upper half: their bytes are its own letters, or bytes it
// leaves undefined, which no name may hold. A tab is stored as it is typed.
// The line breaks are the field's to take or refuse.
bool IsControl(char32_t c)
{
    return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F);
}

// The line breaks a box of several lines takes: it holds each as a line feed.
bool IsBoxLineBreak(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

// What an edit put in that its field cannot hold: the letters Windows-1252
// lacks (as NameNotStorableText names them), the control characters and, for
// a one-line field, any line break.
struct Refusal {
    std::string characters;
    std::string charactersWhat;  // what holds the letters, when not the field itself
    std::u32string controls;  // each once, in their order
    bool lineBreak = false;
    bool Any() const { return lineBreak || !characters.empty() || !controls.empty(); }
};

Refusal RefusalOf(const QString& inserted, bool oneLine)
{
    Refusal refusal;
    std::string unstorable;
    for (const char32_t c : inserted.toUcs4()) {
        if (oneLine && IsLineBreak(c)) {
            refusal.lineBreak = true;
            continue;
        }
        if (!oneLine && IsBoxLineBreak(c))
            continue;
        if (IsControl(c)) {
            if (refusal.controls.find(c) == std::u32string::npos)
                refusal.controls += c;
            continue;
        }
        const std::string one = QString::fromUcs4(&c, 1).toStdString();
        if (!CharactersWithoutCp1252Form(one).empty())
            unstorable += one;
    }
    if (!unstorable.empty())
        refusal.characters = CharactersWithoutCp1252Form(unstorable);
    return refusal;
}

// Why the control characters cannot be taken, each named by its code, as the
// user sees none of them.
std::string ControlsNotStorableText(const std::string& what, const std::u32string& controls)
{
    std::vector<std::string> codes;
    for (const char32_t control : controls) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(control));
        codes.emplace_back(code);
    }
    const std::string named = pelmora::AndList(codes);
    const bool one = controls.size() == 1;
    return "The " + what + " cannot contain the control character" + (one ? " " : "s ") + named +
           ": test files, settings files and the lists of tests would not keep " + (one ? "it" : "them") +
           " as typed.";
}

// The reasons, a line each: the letters, the control characters, the line
// break (`lineBreakWhy` says why a line break cannot be held).
std::string RefusalReasons(const std::string& what, const Refusal& refusal, const std::string& lineBreakWhy)
{
    std::string text;
    // Letters a path refuses are those of its file's name alone.
    if (!refusal.characters.empty())
        text = (refusal.charactersWhat.empty() ? NameNotStorableText(what, refusal.characters)
                                               : FileNameNotStorableText(refusal.charactersWhat, refusal.characters)) +
               "\n";
    if (!refusal.controls.empty())
        text += ControlsNotStorableText(what, refusal.controls) + "\n";
    if (refusal.lineBreak)
        text += "The " + what + " cannot contain a line break: " + lineBreakWhy + ".\n";
    return text;
}

void TellRefusal(const std::string& what, const Refusal& refusal, const std::string& consequence,
                 const std::string& caption)
{
    ShowMessage(RefusalReasons(what, refusal, "the field holds one line") + consequence, MessageIcon::Warning,
                ButtonsOk, caption);
}

// Whether a key puts its text in as characters typed: no shortcut (Ctrl,
// Alt, Meta) and none of the keys that edit or move (Return, Tab, Backspace,
// Escape, Delete, the arrows), whose texts are control characters of their
// own where they have one. A key that types a character has that character's
// code, or none it knows (Qt::Key_unknown); the others come after Escape.
bool TypesCharacters(const QKeyEvent* key)
{
    if (key->text().isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    return key->key() < Qt::Key_Escape || key->key() == Qt::Key_unknown;
}

// Lays the reason's lines out `width` pixels wide (a word longer than that
// is broken inside it) and, with a painter, draws them at `at`; the size the
// lines take.
QSizeF LayOutReason(const QString& text, const QFont& font, qreal width, QPainter* painter = nullptr,
                    const QPointF& at = {})
{
    const QFontMetricsF metrics(font);
    const std::vector<QString> lines = WrapToWidth(text, font, std::max<qreal>(width, 1), nullptr);
    if (painter)
        painter->setFont(font);
    qreal widest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(lines[i]));
        if (painter)
            painter->drawText(QPointF(at.x(), at.y() + static_cast<qreal>(i) * metrics.lineSpacing() + metrics.ascent()),
                              lines[i]);
    }
    return {widest, static_cast<qreal>(lines.size()) * metrics.lineSpacing()};
}

// The text SayBelowEdit shows: a tooltip's look, plain text, and no target
// for the mouse, so that a click meant for the control it lies over reaches
// that control. It lies within the edit's window and the screen, its lines
// broken to their width, and over no button of the window nor the edit
// (PlaceReason). It goes when the user types or clicks anywhere, leaves the
// edit, or after a while.
// Where a list shows its entries, in its viewport: a short list's lie
// above the space it leaves blank; any other view's fill what it shows of them.
QRect ShownEntries(const QAbstractItemView& view)
{
    const QAbstractItemModel* model = view.model();
    const QWidget* viewport = view.viewport();
    if (model == nullptr || viewport == nullptr || !viewport->isVisible())
        return {};
    const QModelIndex root = view.rootIndex();
    const int rows = model->rowCount(root);
    if (rows == 0)
        return {};
    constexpr int kMostRowsLookedAt = 200;
    if (qobject_cast<const QListView*>(&view) == nullptr || rows > kMostRowsLookedAt)
        return viewport->rect();
    QRect entries;
    const int columns = model->columnCount(root);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            entries |= view.visualRect(model->index(row, column, root)) & viewport->rect();
    return entries;
}

class ReasonBelow : public QLabel {
public:
    explicit ReasonBelow(QWidget* edit)
        : QLabel(edit, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
          edit_(edit)
    {
        setObjectName(kReasonName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setTextFormat(Qt::PlainText);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setPalette(QToolTip::palette());
        setAutoFillBackground(true);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
        setIndent(1);
        hideTimer_.setSingleShot(true);
        connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
        edit->installEventFilter(this);
    }

    void Say(const QString& text)
    {
        setText(text);
        const QWidget* holder = edit_->window();
        ReasonRoom room;
        room.edit = QRect(edit_->mapToGlobal(QPoint(0, 0)), edit_->size());
        room.window = QRect(holder->mapToGlobal(QPoint(0, 0)), holder->size());
        const QScreen* screen = edit_->screen();
        room.screen = screen ? screen->availableGeometry() : room.window;
        room.keepClear.push_back(room.edit);
        // The buttons of the edit's own window that a click may be meant for,
        // as far as they are in sight.
        for (const QAbstractButton* button : holder->findChildren<QAbstractButton*>()) {
            if (button->window() != holder || !button->isVisible() || !button->isEnabled())
                continue;
            const QRect shown = button->visibleRegion().boundingRect();
            if (!shown.isEmpty())
                room.keepClear.emplace_back(button->mapToGlobal(shown.topLeft()), shown.size());
        }
        // The entries the window's lists show: what the user reads there.
        for (const QAbstractItemView* view : holder->findChildren<QAbstractItemView*>()) {
            if (view->window() != holder || !view->isVisible())
                continue;
            const QRect shown = ShownEntries(*view);
            if (!shown.isEmpty())
                room.entries.emplace_back(view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
        }
        room.leastSideWidth = 24 * fontMetrics().averageCharWidth();
        setGeometry(PlaceReason(room, [this](int most) { return SizeFor(most); }));
        show();
        // On X11 a window shown with the flag still takes the clicks on it:
        // the flag reaches its input when it changes while the window shows.
        if (QWindow* window = windowHandle()) {
            window->setFlag(Qt::WindowTransparentForInput, false);
            window->setFlag(Qt::WindowTransparentForInput, true);
        }
        // As long as a tooltip stays: ten seconds, and more for a long text.
        hideTimer_.start(10000 + 40 * std::max(0, static_cast<int>(text.size()) - 100));
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            hide();
            break;
        case QEvent::KeyPress:
        case QEvent::FocusOut:
        case QEvent::Hide:
            if (watched == edit_)
                hide();
            break;
        default:
            break;
        }
        return false;
    }

    void hideEvent(QHideEvent* event) override
    {
        qApp->removeEventFilter(this);
        hideTimer_.stop();
        QLabel::hideEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        painter.setPen(palette().color(QPalette::ToolTipText));
        const QRect lines = contentsRect().marginsRemoved(Padding());
        LayOutReason(text(), font(), lines.width(), &painter, lines.topLeft());
    }

private:
    // Between the frame and the lines.
    QMargins Padding() const
    {
        return {margin() + indent(), margin(), margin() + indent(), margin()};
    }

    // The label's size with its lines at most `most` pixels wide (frame and
    // padding included).
    QSize SizeFor(int most) const
    {
        const QMargins around = Padding() + contentsMargins() + QMargins(frameWidth(), frameWidth(), frameWidth(),
                                                                          frameWidth());
        const int sides = around.left() + around.right();
        const QSizeF lines = LayOutReason(text(), font(), most - sides);
        return {std::min(most, static_cast<int>(std::ceil(lines.width())) + sides),
                static_cast<int>(std::ceil(lines.height())) + around.top() + around.bottom()};
    }

    QWidget* edit_;
    QTimer hideTimer_;
};

// What a one-line edit refuses of the user's edits, and why. As the edit's
// validator it sees each change before the edit takes it: a change it
// refuses leaves the edit's text, selection, caret and undo steps as they
// were. A change is the user's while the edit can undo it and has nothing
// to redo: the program's setText clears the steps, an undo or redo goes
// back to a text the edit held before.
//
// The edit's maximum length is the typing limit, or the length of a longer
// text of the program's, and it changes only with the program's text: Qt
// puts the text again, with the caret at its end and no undo steps, when it
// changes. A user's change that leaves the text longer than the limit and
// than the text before is refused here instead.
class LineEditRules : public QValidator {
public:
    static LineEditRules* Of(QLineEdit* edit)
    {
        if (auto* rules = dynamic_cast<LineEditRules*>(const_cast<QValidator*>(edit->validator())))
            return rules;
        return new LineEditRules(edit);
    }
    static int LimitOf(const QLineEdit* edit)
    {
        const auto* rules = dynamic_cast<const LineEditRules*>(edit->validator());
        return rules ? rules->limit_ : kQtMaxLength;
    }

    void SetLimit(int limit, const QString& reason)
    {
        limit_ = limit;
        limitReason_ = reason;
        edit_->setMaxLength(std::max(limit, static_cast<int>(edit_->text().size())));
    }
    void SetRefusal(std::string what, std::string consequence, std::string caption, bool namesFile)
    {
        refuses_ = true;
        what_ = std::move(what);
        consequence_ = std::move(consequence);
        caption_ = std::move(caption);
        namesFile_ = namesFile;
    }

    State validate(QString& text, int&) const override
    {
        if (edit_->isUndoAvailable() && !edit_->isRedoAvailable()) {
            const auto [from, to] = InsertedSpan(kept_, text);
            Refusal refusal = refuses_ ? RefusalOf(text.mid(from, to - from), true) : Refusal{};
            if (refusal.Any()) {
                pending_ = std::move(refusal);
                return Invalid;
            }
            if (text.size() > std::max(limit_, static_cast<int>(kept_.size())))
                return Invalid;
        }
        kept_ = text;
        return Acceptable;
    }

protected:
    // A drop moves the caret to where it lands before the edit takes the
    // text; a refused drop puts back the caret and selection of before.
    // A control character or a line break typed is refused here: the edit
    // puts in only the printable characters a key types, and would drop
    // the others without a word.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && refuses_ && !edit_->isReadOnly()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (TypesCharacters(key)) {
                const Refusal refusal = RefusalOf(key->text(), true);
                if (!refusal.controls.empty() || refusal.lineBreak) {
                    Tell(refusal);
                    return true;
                }
            }
        } else if (event->type() == QEvent::DragEnter) {
            beforeDrop_ = {edit_->cursorPosition(), edit_->selectionStart(), edit_->selectionLength()};
        } else if (event->type() == QEvent::Drop) {
            dropping_ = true;
            QMetaObject::invokeMethod(this, [this] { dropping_ = false; }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    struct Caret {
        int position = 0, selectionStart = -1, selectionLength = 0;
    };

    explicit LineEditRules(QLineEdit* edit) : QValidator(edit), edit_(edit), kept_(edit->text())
    {
        edit->setValidator(this);
        edit->installEventFilter(this);
        // The edit says it refused a change (past the limit, or here) while
        // it still holds it: the reason is given once the edit has its text
        // back. A paste past the limit that holds a refused letter is said
        // to be past the limit first, and then refused: the box alone says why.
        connect(edit, &QLineEdit::inputRejected, this, [this] {
            if (pending_) {
                ++refusals_;
                if (dropping_)
                    QMetaObject::invokeMethod(this, [this, caret = beforeDrop_] { PutCaret(caret); },
                                              Qt::QueuedConnection);
                Tell(*pending_);
                pending_.reset();
            } else if (!limitReason_.isEmpty()) {
                QMetaObject::invokeMethod(
                    this,
                    [this, refusals = refusals_] {
                        if (refusals == refusals_)
                            SayBelowEdit(edit_, limitReason_);
                    },
                    Qt::QueuedConnection);
            }
        });
    }

    // Said once the keystroke or change that brought it is over.
    void Tell(Refusal refusal)
    {
        // A text that names a test file gives the reason its file's name gives.
        if (namesFile_)
            refusal.charactersWhat = what_;
        QMetaObject::invokeMethod(
            this, [this, refusal] { TellRefusal(what_, refusal, consequence_, caption_); }, Qt::QueuedConnection);
    }

    void PutCaret(const Caret& caret)
    {
        if (caret.selectionStart < 0) {
            edit_->setCursorPosition(caret.position);
            return;
        }
        // The selection's anchor is the end the caret is not at.
        const bool atStart = caret.position == caret.selectionStart;
        edit_->setSelection(atStart ? caret.selectionStart + caret.selectionLength : caret.selectionStart,
                            atStart ? -caret.selectionLength : caret.selectionLength);
    }

    QLineEdit* edit_;
    int limit_ = kQtMaxLength;
    QString limitReason_;
    bool refuses_ = false;
    bool namesFile_ = false;  // the text is the name of a test file
    std::string what_, consequence_, caption_;
    int refusals_ = 0;  // refused changes told so far
    bool dropping_ = false;
    Caret beforeDrop_;
    mutable QString kept_;  // the text as the edit last took it
    mutable std::optional<Refusal> pending_;
};

// The same for a multi-line edit, which has no validator: a keystroke that
// would put in a refused letter is held back before the edit sees it; a paste
// or drop is taken back as it lands, the text, selection and caret kept
// before it put back. A change past the limit keeps what fits.
class PlainEditRules : public QObject {
public:
    static PlainEditRules* Of(QPlainTextEdit* edit)
    {
        if (auto* rules = Find(edit))
            return rules;
        return new PlainEditRules(edit);
    }
    static PlainEditRules* Find(const QPlainTextEdit* edit) { return HelperOf<PlainEditRules>(edit, kPlainRulesName); }

    void SetLimit(int limit, const QString& reason)
    {
        limit_ = limit;
        limitReason_ = reason;
    }
    void SetRefusal(std::string what, std::string consequence, std::string caption)
    {
        refuses_ = true;
        what_ = std::move(what);
        consequence_ = std::move(consequence);
        caption_ = std::move(caption);
    }
    void SetProgramText(const QString& text)
    {
        changing_ = true;
        edit_->setPlainText(text);
        changing_ = false;
        Keep();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A drop, or a paste with the middle button, first moves the caret
        // to where it lands: the caret kept is the one before. (The edit is
        // asked nothing here: while it is being destroyed it is no text edit.)
        if (watched == viewport_) {
            if (event->type() == QEvent::Drop || (event->type() == QEvent::MouseButtonRelease &&
                                                  static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)) {
                landing_ = true;
                QMetaObject::invokeMethod(this, [this] { landing_ = false; }, Qt::QueuedConnection);
            }
            return false;
        }
        if (watched != edit_ || !refuses_ ||
            (event->type() != QEvent::KeyPress && event->type() != QEvent::InputMethod) || edit_->isReadOnly())
            return false;
        QString typed;
        if (event->type() == QEvent::KeyPress) {
            // A key that edits or moves (Backspace, Escape, Return, Tab) puts
            // in no text of its own. A control character a key types is
            // refused here too: the edit, which takes only printable ones
            // and tabs, would drop it without a word.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (TypesCharacters(key))
                typed = key->text();
        } else if (event->type() == QEvent::InputMethod) {
            typed = static_cast<QInputMethodEvent*>(event)->commitString();
        }
        const Refusal refusal = RefusalOf(typed, false);
        if (!refusal.Any())
            return false;
        Tell(refusal);
        return true;
    }

private:
    explicit PlainEditRules(QPlainTextEdit* edit) : QObject(edit), edit_(edit), viewport_(edit->viewport())
    {
        setObjectName(kPlainRulesName);
        Keep();
        edit->installEventFilter(this);
        viewport_->installEventFilter(this);
        connect(edit, &QPlainTextEdit::textChanged, this, [this] { OnChange(); });
        // The selection and caret of the text as it was kept; a change moves
        // them before it says the text changed, and those are not kept.
        const auto keepCursor = [this] {
            if (!changing_ && !landing_ && edit_->toPlainText() == kept_)
                KeepCursor();
        };
        connect(edit, &QPlainTextEdit::cursorPositionChanged, this, keepCursor);
        connect(edit, &QPlainTextEdit::selectionChanged, this, keepCursor);
    }

    void Keep()
    {
        kept_ = edit_->toPlainText();
        KeepCursor();
    }
    void KeepCursor()
    {
        keptAnchor_ = edit_->textCursor().anchor();
        keptPosition_ = edit_->textCursor().position();
    }

    void OnChange()
    {
        if (changing_)
            return;
        const QString now = edit_->toPlainText();
        if (now == kept_) {
            KeepCursor();
            return;
        }
        const auto [from, to] = InsertedSpan(kept_, now);
        const Refusal refusal = refuses_ ? RefusalOf(now.mid(from, to - from), false) : Refusal{};
        changing_ = true;
        if (refusal.Any()) {
            // The span the change took out of the kept text goes back in its place.
            QTextCursor cursor(edit_->document());
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.joinPreviousEditBlock();
            cursor.insertText(kept_.mid(from, kept_.size() - (now.size() - to)));
            cursor.endEditBlock();
            QTextCursor shown(edit_->document());
            shown.setPosition(keptAnchor_);
            shown.setPosition(keptPosition_, QTextCursor::KeepAnchor);
            edit_->setTextCursor(shown);
            changing_ = false;
            Tell(refusal);
            return;
        }
        const int most = std::max(limit_, static_cast<int>(kept_.size()));
        if (now.size() > most) {
            // Only the end of what the change put in goes: the text around it,
            // a stored text longer than the limit too, stays whole.
            int keep = std::max(from, to - static_cast<int>(now.size() - most));
            // A character beyond the first plane is kept whole or left out whole.
            if (keep > from && now[keep - 1].isHighSurrogate())
                --keep;
            QTextCursor cursor(edit_->document());
            cursor.setPosition(keep);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.joinPreviousEditBlock();
            cursor.removeSelectedText();  // the caret stays where the kept part ends
            cursor.endEditBlock();
            edit_->setTextCursor(cursor);
            if (!limitReason_.isEmpty())
                SayBelowEdit(edit_, limitReason_);
        }
        changing_ = false;
        Keep();
    }

    // Said once the keystroke or change that brought it is over.
    void Tell(const Refusal& refusal)
    {
        QMetaObject::invokeMethod(
            this, [this, refusal] { TellRefusal(what_, refusal, consequence_, caption_); }, Qt::QueuedConnection);
    }

    QPlainTextEdit* edit_;
    QWidget* viewport_;
    int limit_ = kQtMaxLength;
    QString limitReason_;
    bool refuses_ = false;
    std::string what_, consequence_, caption_;
    bool changing_ = false;  // the program, or these rules, change the text
    bool landing_ = false;   // a drop or a paste is moving the caret
    QString kept_;
    int keptAnchor_ = 0, keptPosition_ = 0;
};

FolderChooser& Chooser()
{
    static FolderChooser chooser;
    return chooser;
}

}  // namespace

void SetFolderChooser(FolderChooser chooser) { Chooser() = std::move(chooser); }

std::string BrowseForFolder(QWidget* owner, const std::string& title)
{
    std::string folder;
    if (Chooser())
        folder = Chooser()(owner, title);
    else
        folder = QFileDialog::getExistingDirectory(owner, QString::fromStdString(title)).toStdString();
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void CreateDefaultFont(std::optional<QFont>& font)
{
    if (font)
        return;
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(14);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    font = f;
}

QListWidgetItem* SelectedListItem(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

std::vector<QString> WrapToWidth(const QString& text, const QFont& font, qreal width, const QPaintDevice* device)
{
    std::vector<QString> lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (QString paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.endsWith(QLatin1Char('\r')))
            paragraph.chop(1);
        if (paragraph.isEmpty()) {
            lines.emplace_back();
            continue;
        }
        QTextLayout layout(paragraph, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max<qreal>(width, 0));
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (!part.isEmpty() && part.back().isSpace())
                part.chop(1);
            lines.push_back(part);
        }
        layout.endLayout();
    }
    return lines;
}

void LimitTyping(QLineEdit* edit, int limit, const QString& reason)
{
    LineEditRules::Of(edit)->SetLimit(limit, reason);
}

void SetEditText(QLineEdit* edit, const QString& text)
{
    edit->setMaxLength(std::max(LineEditRules::LimitOf(edit), static_cast<int>(text.size())));
    edit->setText(text);
}

void LimitTyping(QPlainTextEdit* edit, int limit, const QString& reason)
{
    PlainEditRules::Of(edit)->SetLimit(limit, reason);
}

void SetEditText(QPlainTextEdit* edit, const QString& text)
{
    if (PlainEditRules* rules = PlainEditRules::Find(edit))
        rules->SetProgramText(text);
    else
        edit->setPlainText(text);
}

void SayBelowEdit(QWidget* edit, const QString& text)
{
    auto* reason = HelperOf<ReasonBelow>(edit, kReasonName);
    if (!reason)
        reason = new ReasonBelow(edit);
    reason->Say(text);
}

void RefuseUnstorableTyping(QLineEdit* edit, std::string what, std::string consequence, std::string caption)
{
    LineEditRules::Of(edit)->SetRefusal(std::move(what), std::move(consequence), std::move(caption), false);
}

void RefuseUnstorableFileNameTyping(QLineEdit* edit, std::string what, std::string consequence, std::string caption)
{
    LineEditRules::Of(edit)->SetRefusal(std::move(what), std::move(consequence), std::move(caption), true);
}

void RefuseUnstorableTyping(QPlainTextEdit* edit, std::string what, std::string consequence, std::string caption)
{
    PlainEditRules::Of(edit)->SetRefusal(std::move(what), std::move(consequence), std::move(caption));
}

std::string UnstorableCharactersText(const std::string& what, const QString& text, const std::string& lineBreakWhy)
{
    return RefusalReasons(what, RefusalOf(text, true), lineBreakWhy);
}

std::string UnstorablePathCharactersText(const std::string& what, const std::string& nameWhat, const QString& path,
                                         const std::string& lineBreakWhy)
{
    Refusal refusal = RefusalOf(path, true);
    refusal.characters = RefusalOf(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), true).characters;
    refusal.charactersWhat = nameWhat;
    return RefusalReasons(what, refusal, lineBreakWhy);
}

}  // namespace pelmora
