#include "controls/edits.h"

#include "controls/toolbar.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QScopedValueRollback>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

TBoundLabel::TBoundLabel(QWidget *parent) : TLabel(parent) {}

// ---------------------------------------------------------------- TSpeedButton

TSpeedButton::TSpeedButton(QWidget *parent) : TControl(parent), m_button(new QToolButton(this))
{
    setInner(m_button);
    m_button->setFocusPolicy(Qt::NoFocus);
    setTabStop(false);
    connect(m_button, &QToolButton::clicked, this, [this] { emit OnClick(this); });
}

bool TSpeedButton::Flat() const { return m_button->autoRaise(); }
void TSpeedButton::setFlat(bool v) { m_button->setAutoRaise(v); }

void TSpeedButton::setGlyphIndex(int v)
{
    m_glyph = v;
    m_button->setIcon(glyphIcon(v));
}

QString TSpeedButton::Caption() const { return m_button->text(); }
void TSpeedButton::setCaption(const QString &v) { m_button->setText(v); }

// ---------------------------------------------------------------- TurEdit

namespace {

// The line edit of a TurEdit. Without a border it is a white field with a
// thin underline, greyed when disabled; it keeps those colours whatever
// palette it is handed (a Font set on the control hands down its own). A
// style sheet per edit gave the same look at a good part of the cost of
// building a form.
class FieldLineEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    void setUnderlined(bool v)
    {
        if (v == m_underlined)
            return;
        m_underlined = v;
        // The underline's row is kept free of text, as a bottom border would.
        setTextMargins(0, 0, 0, v ? 1 : 0);
        keepColours();
        update();
    }

protected:
    void changeEvent(QEvent *e) override
    {
        QLineEdit::changeEvent(e);
        if (e->type() == QEvent::PaletteChange && m_underlined)
            keepColours();
    }
    // A masked field takes typing from its first empty place however it is
    // entered: entered by the keyboard or as the window's first field, all
    // its text is selected, so typing fills it from the start (Qt leaves the
    // cursor where it was, often past the last place, where typing does
    // nothing). Coming back from another window or a menu is no entry: the
    // cursor stays where the user left it.
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        if (inputMask().isEmpty())
            return;
        const Qt::FocusReason reason = e->reason();
        const bool returning =
            m_entered && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
        m_entered = true;
        // A click places the cursor itself (mousePressEvent).
        if (!returning && reason != Qt::MouseFocusReason)
            selectAll();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
            m_entered = false;
        QLineEdit::focusOutEvent(e);
    }
    // A click past what a masked field holds puts the cursor after it, not
    // among the blanks, where the digits typed would land apart.
    void mousePressEvent(QMouseEvent *e) override
    {
        QLineEdit::mousePressEvent(e);
        if (inputMask().isEmpty() || e->button() != Qt::LeftButton || hasSelectedText())
            return;
        if (const int end = typedEnd(); cursorPosition() > end)
            setCursorPosition(end);
    }
    void paintEvent(QPaintEvent *e) override
    {
        QLineEdit::paintEvent(e);
        if (!m_underlined)
            return;
        QPainter p(this);
        p.setPen(QColor(0x7a, 0x7a, 0x7a));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
    }

private:
    // The place after the last character typed into a masked field: blanks
    // and the literals among them do not count.
    int typedEnd() const
    {
        // Qt's mask: a backslash makes the next character a literal, "><!" and the
        // reserved "[]{}" take no place, the first ";" starts the blank.
        const QString mask = inputMask();
        const qsizetype delimiter = mask.indexOf(u';');
        const QChar blank = delimiter >= 0 && delimiter + 1 < mask.size() ? mask.at(delimiter + 1) : QChar(u' ');
        QList<bool> takesInput;
        for (qsizetype i = 0; i < (delimiter >= 0 ? delimiter : mask.size()); ++i) {
            const QChar c = mask.at(i);
            if (c == u'\\') {
                ++i;
                takesInput << false;
            } else if (!QStringView(u"><![]{}").contains(c)) {
                takesInput << QStringView(u"AaNnXx90DdHhBb#").contains(c);
            }
        }
        const QString shown = displayText();
        for (int i = int(shown.size()) - 1; i >= 0; --i)
            if (takesInput.value(i) && shown.at(i) != blank)
                return i + 1;
        return 0;
    }
    void keepColours()
    {
        const QPalette plain = QApplication::palette(this);
        auto colour = [&](QPalette::ColorGroup g, QPalette::ColorRole r, const QColor &borderless) {
            return m_underlined ? borderless : plain.color(g, r);
        };
        QPalette pal = palette();
        const QPalette before = pal;
        pal.setColor(QPalette::Active, QPalette::Base, colour(QPalette::Active, QPalette::Base, Qt::white));
        pal.setColor(QPalette::Inactive, QPalette::Base, colour(QPalette::Inactive, QPalette::Base, Qt::white));
        pal.setColor(QPalette::Disabled, QPalette::Base, colour(QPalette::Disabled, QPalette::Base, QColor(0xf0, 0xf0, 0xf0)));
        pal.setColor(QPalette::Disabled, QPalette::Text, colour(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80)));
        if (pal != before || pal.resolveMask() != before.resolveMask())
            setPalette(pal);
    }
    bool m_underlined = false;
    bool m_entered = false;   // focused by an entry, not left since
};

} // namespace

TurEdit::TurEdit(QWidget *parent)
    : TControl(parent), m_edit(new FieldLineEdit(this)), m_label(new TBoundLabel(parent))
{
    setInner(m_edit);
    useFormFont(m_edit);
    m_edit->installEventFilter(this);
    m_label->setObjectName(QString());
    m_label->setCaption(QString());
    connect(m_edit, &QLineEdit::textChanged, this, [this] { emit OnChange(this); });
    resize(121, 20);
    setBorderStyle(bsSingle);
}

QString TurEdit::Text() const { return m_edit->text(); }
void TurEdit::setText(const QString &v) { m_edit->setText(v); }
QString TurEdit::Caption() const { return m_label->Caption(); }

void TurEdit::setCaption(const QString &v)
{
    m_label->setCaption(v);
    placeSatellites();
}

void TurEdit::setLabelColor(const QString &v)
{
    const QColor c = colorFromName(v);
    if (!c.isValid())
        return;
    m_labelColor = v;
    m_label->setTextColor(c);
}

void TurEdit::setLabelPosition(LabelPositionKind v)
{
    m_labelPosition = v;
    placeSatellites();
}

void TurEdit::setLabelSpacing(int v)
{
    m_labelSpacing = v;
    placeSatellites();
}

void TurEdit::setBorderStyle(BorderStyleKind v)
{
    m_borderStyle = v;
    // Without a border the edit is still drawn as a white field with a thin
    // underline, so an empty field stays visible on the grey form.
    m_edit->setFrame(v == bsSingle);
    static_cast<FieldLineEdit *>(m_edit)->setUnderlined(v == bsNone);
}

bool TurEdit::ReadOnly() const { return m_edit->isReadOnly(); }
void TurEdit::setReadOnly(bool v) { m_edit->setReadOnly(v); }

void TurEdit::setMaxLength(int v)
{
    m_maxLength = v;
    m_edit->setMaxLength(v > 0 ? v : 32767);
}

void TurEdit::setBiDiMode(BiDiModeKind v)
{
    m_bidi = v;
    m_edit->setLayoutDirection(v == bdRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void TurEdit::setVisibleState(bool v)
{
    TControl::setVisibleState(v);
    m_label->setVisible(v);
}

void TurEdit::setEnabledState(bool v)
{
    TControl::setEnabledState(v);
    m_label->setEnabled(v);
}

void TurEdit::changeEvent(QEvent *e)
{
    TControl::changeEvent(e);
    if (e->type() == QEvent::ParentChange) {
        m_label->setParent(parentWidget());
        m_label->setVisible(!isHidden());
        placeSatellites();
    }
}

void TurEdit::resizeEvent(QResizeEvent *e)
{
    TControl::resizeEvent(e);
    if (innerButtonWidth() > 0)
        m_edit->setGeometry(0, 0, std::max(0, width() - innerButtonWidth()), height());
}

void TurEdit::placeSatellites()
{
    if (!m_label || m_label->parentWidget() != parentWidget())
        return;
    const int lw = m_label->width(), lh = m_label->height();
    switch (m_labelPosition) {
    case lpLeft:
        m_label->move(x() - m_labelSpacing - lw, y() + (height() - lh) / 2);
        break;
    case lpRight:
        m_label->move(x() + width() + m_labelSpacing, y() + (height() - lh) / 2);
        break;
    case lpBelow:
        m_label->move(x(), y() + height() + m_labelSpacing);
        break;
    case lpAbove:
        m_label->move(x(), y() - m_labelSpacing - lh);
        break;
    }
}

bool TurEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (handleKey(static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::InputMethod:
            if (!m_resending && handleCommit(static_cast<QInputMethodEvent *>(event)))
                return true;
            break;
        case QEvent::FocusIn:
            emit OnEnter(this);
            break;
        case QEvent::FocusOut: {
            // Leaving the field, not the window: another window taking the
            // focus or a popup opening is no exit.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                emit OnExit(this);
            break;
        }
        default:
            break;
        }
    }
    return TControl::eventFilter(watched, event);
}

namespace {

bool isEditingKey(const QKeyEvent *ke)
{
    for (const QKeySequence::StandardKey k : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,
                                              QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo})
        if (ke->matches(k))
            return true;
    return false;
}

} // namespace

bool TurEdit::handleKey(QKeyEvent *ke)
{
    const quint16 vk = virtualKeyOf(ke->key());
    if (m_hotKey != 0 && vk == m_hotKey && ke->modifiers() == Qt::NoModifier) {
        for (QObject *o = parent(); o; o = o->parent()) {
            if (auto *host = dynamic_cast<LookupHost *>(o)) {
                host->lookupRequested(vk, this);
                return true;
            }
        }
        return true;
    }
    // The editing keys (select all, copy, cut, paste, undo, redo) are the
    // field's own, not characters typed for the hook. Pasted text is typed
    // text all the same: the hook judges it character by character.
    if (isEditingKey(ke)) {
        if (!ke->matches(QKeySequence::Paste))
            return false;
        const QString pasted = QGuiApplication::clipboard()->text();
        const QString kept = passKeyPress(pasted);
        if (kept == pasted)
            return false;
        if (!kept.isEmpty() && !m_edit->isReadOnly())
            m_edit->insert(kept);
        return true;
    }
    if (ke->text().size() > 1) {
        // One key that types several characters: each one passes the hook.
        const QString kept = passKeyPress(ke->text());
        if (kept == ke->text())
            return false;
        if (!kept.isEmpty() && !m_edit->isReadOnly())
            m_edit->insert(kept);
        return true;
    }
    // The character a key press types, as the classic key-press hook sees it:
    // backspace is #8, other control characters pass as themselves.
    QChar ch;
    if (ke->key() == Qt::Key_Backspace)
        ch = QChar(8);
    else if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab)
        return false;
    else if (!ke->text().isEmpty())
        ch = ke->text().at(0);
    else
        return false; // arrows, Delete, function keys: no character
    const QChar original = ch;
    emit OnKeyPress(this, ch);
    if (ch == original)
        return false;
    if (ch.isNull())
        return true; // swallowed
    if (ch == QChar(8))
        m_edit->backspace();
    else if (!m_edit->isReadOnly())
        m_edit->insert(QString(ch));
    return true;
}

QString TurEdit::passKeyPress(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar ch : text) {
        emit OnKeyPress(this, ch);
        if (!ch.isNull())
            kept += ch;
    }
    return kept;
}

bool TurEdit::handleCommit(QInputMethodEvent *ime)
{
    // Text an input method commits is typed text too: the key-press hook
    // judges it character by character, as if each had been a key.
    const QString committed = ime->commitString();
    if (committed.isEmpty())
        return false;
    const QString kept = passKeyPress(committed);
    if (kept == committed)
        return false;
    QInputMethodEvent filtered(ime->preeditString(), ime->attributes());
    filtered.setCommitString(kept, ime->replacementStart(), ime->replacementLength());
    const QScopedValueRollback<bool> resending(m_resending, true);
    QCoreApplication::sendEvent(m_edit, &filtered);
    return true;
}

// ---------------------------------------------------------------- TurMaskEdit

TurMaskEdit::TurMaskEdit(QWidget *parent) : TurEdit(parent), m_button(new TSpeedButton(parent))
{
    m_button->setObjectName(QString());
    m_button->setVisible(false);
}

QString TurMaskEdit::qtInputMask(const QString &classicMask)
{
    if (classicMask.isEmpty())
        return QString();
    const QStringList parts = classicMask.split(QLatin1Char(';'));
    const QString mask = parts.value(0);
    const QString blank = parts.value(2, QStringLiteral("_"));
    QString out;
    for (const QChar c : mask) {
        if (c == QLatin1Char('0'))
            out += QLatin1Char('9'); // required digit
        else if (c == QLatin1Char('9'))
            out += QLatin1Char('0'); // optional digit
        else if (c.isLetterOrNumber() || QStringLiteral("><!\\[]{}").contains(c) || c == QLatin1Char(';'))
            out += QLatin1Char('\\') + QString(c);
        else
            out += c;
    }
    out += QLatin1Char(';') + (blank.isEmpty() ? QStringLiteral(" ") : blank.left(1));
    return out;
}

void TurMaskEdit::setEditMask(const QString &v)
{
    m_mask = v;
    const QString text = m_edit->text();
    m_edit->setInputMask(qtInputMask(v));
    m_edit->setText(text);
}

void TurMaskEdit::setVisibleState(bool v)
{
    TurEdit::setVisibleState(v);
    if (!v)
        m_button->setVisible(false);
}

// ---------------------------------------------------------------- TurButtonEdit

TurButtonEdit::TurButtonEdit(QWidget *parent) : TurEdit(parent), m_button(new QToolButton(this))
{
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(true);
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setIconSize(QSize(12, 12));
    connect(m_button, &QToolButton::clicked, this, [this] { emit OnDialog(this); });
}

void TurButtonEdit::setButtonGlyphIndex(int v)
{
    m_glyph = v;
    m_button->setIcon(glyphIcon(v));
}

void TurButtonEdit::setButtonSpacing(int v)
{
    m_spacing = v;
    update();
}

int TurButtonEdit::innerButtonWidth() const
{
    return std::min(height(), 18) + m_spacing;
}

void TurButtonEdit::resizeEvent(QResizeEvent *e)
{
    TurEdit::resizeEvent(e);
    const int bw = std::min(height(), 18);
    m_button->setGeometry(width() - bw, 0, bw, height());
    m_button->raise();
}
