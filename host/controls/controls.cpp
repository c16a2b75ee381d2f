/*
 * Puts a classic set of form controls, with captions, anchors, named colours and click or change
 * events, on top of Qt widgets. Typically a control wraps one Qt widget registered through
 * setInner, which fills it and takes its focus, and the inner widget's signals come out again with
 * the control as sender. Geometry setters and move or resize events end in placeSatellites, which
 * subclasses override to carry along parts such as an edit's label. Call layoutApplied once the
 * geometry is set, because anchor margins are measured from the position at that moment and later
 * parent resizes are worked out from them.
 */
#include "controls/controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

// Keys outside this list give 0, and TurEdit::handleKey relies on that: a hot key of 0 means none,
// so an ordinary letter can never match one.
quint16 virtualKeyOf(int qtKey)
{
    // Qt numbers its function keys consecutively, so an offset is enough: F5 becomes 112 + 4 =
    // 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return quint16(112 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Insert: return 45;
    default: return 0;
    }
}

// The lookup ignores case and surrounding blanks. An unknown name gives an invalid QColor, not
// black, and setters test isValid on it before they store the name.
QColor colorFromName(const QString &name)
{
    // The table is built once, on the first call. Its keys must be lower case because the name is
    // lowered before the lookup.
    static const QHash<QString, QColor> named = [] {
        QHash<QString, QColor> h;
        h.insert(QStringLiteral("clblack"), QColor(0, 0, 0));
        h.insert(QStringLiteral("clwhite"), QColor(255, 255, 255));
        h.insert(QStringLiteral("clred"), QColor(255, 0, 0));
        h.insert(QStringLiteral("clblue"), QColor(0, 0, 255));
        h.insert(QStringLiteral("clgreen"), QColor(0, 128, 0));
        h.insert(QStringLiteral("clnavy"), QColor(0, 0, 128));
        h.insert(QStringLiteral("clmaroon"), QColor(128, 0, 0));
        h.insert(QStringLiteral("clgray"), QColor(128, 128, 128));
        h.insert(QStringLiteral("clsilver"), QColor(192, 192, 192));
        h.insert(QStringLiteral("clwindowtext"), QColor(0, 0, 0));
        h.insert(QStringLiteral("clwindow"), QColor(255, 255, 255));
        h.insert(QStringLiteral("clbtnface"), QColor(240, 240, 240));
        h.insert(QStringLiteral("clbtntext"), QColor(0, 0, 0));
        h.insert(QStringLiteral("clinfobk"), QColor(255, 255, 225));
        return h;
    }();
    const QString key = name.trimmed().toLower();
    // Names starting with # go to Qt's own parser, which also answers a malformed value with an
    // invalid colour.
    if (key.startsWith(QLatin1Char('#'))) {
        QColor c = QColor::fromString(key);
        return c;
    }
    return named.value(key);
}

QFont defaultFormFont()
{
    QFont f;
    // The forms are designed on a Song face whose Latin letters and blanks are
    // half as wide as a Chinese character; where it is missing, the monospaced
    // Micro Hei keeps those proportions (captions that leave room with blanks
    // rely on them).
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans Mono CJK SC")});
    // A pixel size keeps the text independent of the screen's DPI, so it goes on fitting controls
    // placed at pixel coordinates. A point size would grow or shrink with that setting.
    f.setPixelSize(12);
    return f;
}

// The pictures are drawn in code on a transparent 16 by 16 pixmap, so no image files are needed.
// An index without its own case gets the ellipsis.
QIcon glyphIcon(int index)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.4));
    switch (index) {
    case 7: // lookup: a magnifier
        p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
        p.setPen(QPen(QColor(40, 40, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
        break;
    case 0: // calendar
        p.drawRect(QRectF(2.5, 3.5, 11, 10));
        p.drawLine(QPointF(2.5, 6.5), QPointF(13.5, 6.5));
        break;
    default: // ellipsis
        // The dots are centred at x = 4, 8 and 12, which spreads them evenly over the 16 pixels.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(4 + 4 * i, 10), 0.8, 0.8);
        break;
    }
    return QIcon(pm);
}

// ---------------------------------------------------------------- TFont

TFont::TFont(QWidget *target) : QObject(target), m_target(target) {}

void TFont::setColor(const QString &v)
{
    if (!colorFromName(v).isValid())
        return; // an unknown colour is not taken; the layout loader reports it
    m_color = v;
    apply();
}

// The sign is stored as given, but apply and Size use only the magnitude: -12 and 12 both draw at
// 12 pixels.
void TFont::setHeight(int v)
{
    m_height = v;
    apply();
}

// Converts pixels to points at 96 pixels per inch: a height of -12 reads as 9 points.
int TFont::Size() const
{
    return qRound(std::abs(m_height) * 72.0 / 96.0);
}

// The inverse of Size, stored as a negative height. 10 points give 13.33, kept as -13, and Size
// turns that back into 9.75, rounded to 10, so the round trip holds.
void TFont::setSize(int v)
{
    m_height = -qRound(v * 96.0 / 72.0);
    apply();
}

void TFont::setName(const QString &v)
{
    m_name = v;
    apply();
}

void TFont::setStyle(FontStyles v)
{
    m_style = v;
    apply();
}

QColor TFont::qcolor() const
{
    return colorFromName(m_color);
}

// Rebuilds the whole font from the stored fields on every change, so the order in which the
// setters are called does not matter. Widgets added below the target later get the font only at
// the next call.
void TFont::apply()
{
    QFont f = defaultFormFont();
    if (!m_name.isEmpty()) {
        // The requested family goes in front and the default ones stay behind it as fallbacks.
        QStringList fams = f.families();
        fams.prepend(m_name);
        // "宋体" is the Song face; where it is missing fontconfig picks a CJK face.
        f.setFamilies(fams);
    }
    // QFont does not accept a pixel size of zero or less, so a height of 0 is drawn at 1 pixel.
    f.setPixelSize(std::max(1, std::abs(m_height)));
    f.setBold(m_style.testFlag(fsBold));
    f.setItalic(m_style.testFlag(fsItalic));
    f.setUnderline(m_style.testFlag(fsUnderline));
    f.setStrikeOut(m_style.testFlag(fsStrikeOut));
    m_target->setFont(f);
    // Starting from the target's current palette keeps its other roles. Labels draw with
    // WindowText and edit fields with Text, so both are set.
    QPalette pal = m_target->palette();
    pal.setColor(QPalette::WindowText, qcolor());
    pal.setColor(QPalette::Text, qcolor());
    m_target->setPalette(pal);
    // Passing the font to the top widget alone would not do: the inner widgets were given a font
    // of their own in their constructors, and that wins over an inherited one. The search is
    // recursive and also reaches nested controls.
    for (QWidget *w : m_target->findChildren<QWidget *>()) {
        w->setFont(f);
        w->setPalette(pal);
    }
}

// ---------------------------------------------------------------- TControl

TControl::TControl(QWidget *parent) : QWidget(parent), m_font(new TFont(this)) {}

// Called from the constructor of a control that wraps a Qt widget. Controls that paint themselves,
// such as TPanel, do not call it, hence the null tests on m_inner. The focus proxy makes setFocus
// on the control land in the inner widget.
void TControl::setInner(QWidget *inner)
{
    m_inner = inner;
    inner->setGeometry(rect());
    setFocusProxy(inner);
}

// A hidden widget gets its move and resize events only when it is shown, so
// the parts that follow the control are placed here as well.
void TControl::setLeft(int v)
{
    move(v, y());
    placeSatellites();
}

void TControl::setTop(int v)
{
    move(x(), v);
    placeSatellites();
}

void TControl::setWidth(int v)
{
    // A negative width is taken as 0. The inner widget is sized here too, since resizeEvent may
    // not run until the control is shown.
    resize(std::max(0, v), height());
    if (m_inner)
        m_inner->setGeometry(rect());
    placeSatellites();
}

void TControl::setHeight(int v)
{
    resize(width(), std::max(0, v));
    if (m_inner)
        m_inner->setGeometry(rect());
    placeSatellites();
}

// Extended by subclasses whose state reaches beyond the control itself: TurEdit carries its label
// along, and TToolButton has its toolbar close the gap.
void TControl::setVisibleState(bool v)
{
    setVisible(v);
}

void TControl::setEnabledState(bool v)
{
    setEnabled(v);
}

void TControl::setTabStop(bool v)
{
    m_tabStop = v;
    // Focus lands on the inner widget when there is one, so that is where the policy has to
    // change.
    QWidget *target = m_inner ? m_inner : this;
    if (!v)
        target->setFocusPolicy(Qt::NoFocus);
}

// Margins are measured again from the current geometry, so the new anchors hold the distances seen
// now and not those of an earlier layout.
void TControl::setAnchors(AnchorKinds v)
{
    m_anchors = v;
    captureAnchorMargins();
}

void TControl::setCursorKind(CursorKind v)
{
    m_cursor = v;
    switch (v) {
    case crArrow: setCursor(Qt::ArrowCursor); break;
    case crIBeam: setCursor(Qt::IBeamCursor); break;
    case crHandPoint: setCursor(Qt::PointingHandCursor); break;
    case crHourGlass: setCursor(Qt::WaitCursor); break;
    // Unsetting, as opposed to choosing the arrow, lets the control inherit its parent's cursor.
    case crDefault: unsetCursor(); break;
    }
}

void TControl::layoutApplied()
{
    captureAnchorMargins();
    placeSatellites();
}

// Records the gaps between the control and its parent's right and bottom edges. eventFilter
// restores these gaps after each parent resize, so this must run while both have their designed
// sizes. Without a parent it does nothing.
void TControl::captureAnchorMargins()
{
    QWidget *p = parentWidget();
    if (!p)
        return;
    // The parent's resizes are watched through an event filter. When the control has moved to
    // another parent the old filter is removed first, otherwise the former parent would go on
    // moving it.
    if (m_anchorParent != p) {
        if (m_anchorParent)
            m_anchorParent->removeEventFilter(this);
        m_anchorParent = p;
        p->installEventFilter(this);
    }
    // In a parent 400 wide, a control at x = 300 with width 80 has a right margin of 20.
    m_rightMargin = p->width() - (x() + width());
    m_bottomMargin = p->height() - (y() + height());
}

bool TControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchorParent && event->type() == QEvent::Resize && m_rightMargin != -1) {
        // Anchored right or bottom: keep the distance to that edge, stretching
        // when anchored on both sides.
        QRect g = geometry();
        // The parent already has its new size when this event arrives. Say it grew from 400 to 500
        // with a right margin of 20: a control 80 wide anchored right only moves to x = 400, while
        // one at x = 10 anchored on both sides widens from 370 to 470.
        const QSize ps = m_anchorParent->size();
        if (m_anchors.testFlag(akRight)) {
            if (m_anchors.testFlag(akLeft))
                g.setWidth(std::max(0, ps.width() - m_rightMargin - g.x()));
            else
                g.moveLeft(ps.width() - m_rightMargin - g.width());
        }
        if (m_anchors.testFlag(akBottom)) {
            if (m_anchors.testFlag(akTop))
                g.setHeight(std::max(0, ps.height() - m_bottomMargin - g.y()));
            else
                g.moveTop(ps.height() - m_bottomMargin - g.height());
        }
        // The margins are held over the move and never recomputed from the result. A control
        // squeezed to width 0 by a small parent therefore gets its full width back when the parent
        // grows again.
        const int r = m_rightMargin, b = m_bottomMargin;
        setGeometry(g);
        m_rightMargin = r;
        m_bottomMargin = b;
    }
    // The event is passed on and not consumed, so the parent and the other controls watching it
    // still see the resize.
    return QWidget::eventFilter(watched, event);
}

void TControl::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
    placeSatellites();
}

// Gives the inner widget the full area. A subclass that needs room for a button calls this first
// and narrows the inner widget afterwards; the other way round its change would be lost.
void TControl::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (m_inner)
        m_inner->setGeometry(rect());
    placeSatellites();
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(QWidget *parent) : TControl(parent), m_label(new QLabel(this))
{
    setInner(m_label);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setFont(defaultFormFont());
    setFont(defaultFormFont());
    setFocusPolicy(Qt::NoFocus);
    m_label->setFocusPolicy(Qt::NoFocus);
    setTabStop(false);
    resize(40, 12);
}

QString TLabel::Caption() const { return m_label->text(); }

void TLabel::setCaption(const QString &v)
{
    m_label->setText(v);
    fit();
}

// An opaque label is filled from the Window role of its palette, so the stored colour is copied
// there when filling is switched on.
void TLabel::setTransparent(bool v)
{
    m_transparent = v;
    m_label->setAutoFillBackground(!v);
    if (!v) {
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::Window, colorFromName(m_color));
        m_label->setPalette(pal);
    }
}

void TLabel::setAutoSize(bool v)
{
    m_autoSize = v;
    fit();
}

void TLabel::setAlignment(TextAlignment v)
{
    m_alignment = v;
    Qt::Alignment a = Qt::AlignVCenter;
    a |= v == taRightJustify ? Qt::AlignRight : v == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    m_label->setAlignment(a);
}

void TLabel::setColorName(const QString &v)
{
    if (!colorFromName(v).isValid())
        return;
    m_color = v;
    // Runs the transparency setter again with the same value to bring the new colour into the
    // palette. On a transparent label the colour is only remembered.
    setTransparent(m_transparent);
}

// Changes the inner label alone and leaves the TFont colour untouched, so a later change to the
// control's TFont replaces this colour.
void TLabel::setTextColor(const QColor &c)
{
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, c);
    m_label->setPalette(pal);
}

// The width follows the text exactly, but the height only grows: a label 12 high with a font 15
// high becomes 15 and stays so under a smaller font. The left edge does not move, whatever the
// alignment.
void TLabel::fit()
{
    if (!m_autoSize)
        return;
    const QFontMetrics fm(m_label->font());
    resize(fm.horizontalAdvance(m_label->text()), std::max(height(), fm.height()));
}

TBoundLabel::TBoundLabel(QWidget *parent) : TLabel(parent) {}

// ---------------------------------------------------------------- TSpeedButton

TSpeedButton::TSpeedButton(QWidget *parent) : TControl(parent), m_button(new QToolButton(this))
{
    setInner(m_button);
    // Without a focus policy a click leaves the focus in the field being edited, so that field
    // raises no OnExit.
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

TurEdit::TurEdit(QWidget *parent)
    : TControl(parent), m_edit(new QLineEdit(this)), m_label(new TBoundLabel(parent))
{
    // The label is a child of the same parent, not of this control, because a child would be
    // clipped to the edit's rectangle. The price is that visibility, enabling, parent and position
    // have to be passed to it by hand.
    setInner(m_edit);
    m_edit->setFont(defaultFormFont());
    // This filter is how eventFilter gets to see the keys and focus changes of the inner edit.
    m_edit->installEventFilter(this);
    m_label->setObjectName(QString());
    m_label->setCaption(QString());
    // textChanged also fires when code changes the text, so setText raises OnChange just as typing
    // does.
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
    // The label's width follows its caption, and a label on the left is placed by its right edge,
    // so it must be moved again.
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
    // The style sheet overrides the palette's greying, so the disabled look needs a rule of its
    // own.
    if (v == bsNone)
        m_edit->setStyleSheet(QStringLiteral(
            "QLineEdit { background: white; border: none; border-bottom: 1px solid #7a7a7a; padding: 0; }"
            "QLineEdit:disabled { background: #f0f0f0; color: #808080; }"));
    else
        m_edit->setStyleSheet(QString());
}

bool TurEdit::ReadOnly() const { return m_edit->isReadOnly(); }
void TurEdit::setReadOnly(bool v) { m_edit->setReadOnly(v); }

void TurEdit::setMaxLength(int v)
{
    m_maxLength = v;
    // Zero or less stands for no limit and becomes 32767, the usual QLineEdit maximum. m_maxLength
    // keeps the value as it was given.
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

// Keeps the label beside the edit when the edit moves to another parent. Qt hides a widget whose
// parent changes, so its visibility is set again. isHidden is asked because it tells what was
// requested even while the new parent is not on screen yet.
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
    // The base class has just given the edit the full width. A control 121 wide with 18 reserved
    // for the button leaves 103 for the text.
    if (innerButtonWidth() > 0)
        m_edit->setGeometry(0, 0, std::max(0, width() - innerButtonWidth()), height());
}

// Positions are in the parent's coordinates, so nothing is done while label and edit have
// different parents; changeEvent calls again once they agree. For an edit at (100, 50) that is 20
// high, a 40 by 12 label on the left with spacing 3 goes to (57, 54).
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

// Events of the inner edit are handled here, and everything still unconsumed goes on to TControl,
// which needs the parent's resize events for anchoring.
bool TurEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // The filter runs before the line edit sees the key, so returning true keeps the key
            // from it.
            if (handleKey(static_cast<QKeyEvent *>(event)))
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

// Returns true when the key is used up. The hot key is tried first, then OnKeyPress may keep,
// replace or swallow the typed character.
bool TurEdit::handleKey(QKeyEvent *ke)
{
    const quint16 vk = virtualKeyOf(ke->key());
    // The test for 0 is needed because virtualKeyOf also gives 0 for letters. Any modifier rules
    // the match out, so Shift+F5 is not the F5 hot key.
    if (m_hotKey != 0 && vk == m_hotKey && ke->modifiers() == Qt::NoModifier) {
        // The request goes to the nearest ancestor that implements LookupHost. The hot key counts
        // as used even when there is none, so it never reaches the line edit.
        for (QObject *o = parent(); o; o = o->parent()) {
            if (auto *host = dynamic_cast<LookupHost *>(o)) {
                host->lookupRequested(vk, this);
                return true;
            }
        }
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
    // The handler can change ch, so the typed character is kept for comparison. If it is
    // unchanged, Qt processes the key in the normal way.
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

// ---------------------------------------------------------------- TurMaskEdit

TurMaskEdit::TurMaskEdit(QWidget *parent) : TurEdit(parent), m_button(new TSpeedButton(parent))
{
    m_button->setObjectName(QString());
    m_button->setVisible(false);
}

// Translates a mask of the form mask;part;blank into Qt's mask;blank. The middle part is not used.
// For example, "0000-00-00;1;_" becomes "9999-99-99;_".
QString TurMaskEdit::qtInputMask(const QString &classicMask)
{
    if (classicMask.isEmpty())
        return QString();
    const QStringList parts = classicMask.split(QLatin1Char(';'));
    const QString mask = parts.value(0);
    const QString blank = parts.value(2, QStringLiteral("_"));
    QString out;
    for (const QChar c : mask) {
        // The two notations use 0 and 9 the opposite way round, so the digits are swapped.
        if (c == QLatin1Char('0'))
            out += QLatin1Char('9'); // required digit
        else if (c == QLatin1Char('9'))
            out += QLatin1Char('0'); // optional digit
        else if (c.isLetterOrNumber() || QStringLiteral("><!\\[]{}").contains(c) || c == QLatin1Char(';'))
            out += QLatin1Char('\\') + QString(c);
        else
            out += c;
    }
    // A missing third part gives an underscore, while one that is present but empty gives a space.
    // Qt takes a single blank character, so only the first is used.
    out += QLatin1Char(';') + (blank.isEmpty() ? QStringLiteral(" ") : blank.left(1));
    return out;
}

void TurMaskEdit::setEditMask(const QString &v)
{
    m_mask = v;
    // The text is read before the mask changes and entered again afterwards, so it is fitted to
    // the new mask.
    const QString text = m_edit->text();
    m_edit->setInputMask(qtInputMask(v));
    m_edit->setText(text);
}

// Hiding the edit takes the button with it, but showing the edit leaves the button as it is.
void TurMaskEdit::setVisibleState(bool v)
{
    TurEdit::setVisibleState(v);
    if (!v)
        m_button->setVisible(false);
}

// ---------------------------------------------------------------- TurButtonEdit

TurButtonEdit::TurButtonEdit(QWidget *parent) : TurEdit(parent), m_button(new QToolButton(this))
{
    // The focus stays in the edit when the button is clicked, so OnDialog is not preceded by
    // OnExit.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(true);
    // Set explicitly, otherwise the button would inherit a cursor chosen for the whole control.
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

// The space TurEdit::resizeEvent keeps free on the right: a square button of at most 18 pixels
// plus the spacing. The button width must stay the same formula as in resizeEvent below, or the
// text and the button overlap or drift apart.
int TurButtonEdit::innerButtonWidth() const
{
    return std::min(height(), 18) + m_spacing;
}

void TurButtonEdit::resizeEvent(QResizeEvent *e)
{
    // The base class narrows the edit first, then the button takes the right end. At 121 by 20 it
    // is 18 wide and starts at x = 103.
    TurEdit::resizeEvent(e);
    const int bw = std::min(height(), 18);
    m_button->setGeometry(width() - bw, 0, bw, height());
    m_button->raise();
}

// ---------------------------------------------------------------- TurCheckBox

TurCheckBox::TurCheckBox(QWidget *parent) : TControl(parent), m_box(new QCheckBox(this))
{
    setInner(m_box);
    m_box->setFont(defaultFormFont());
    // The classic box: a 13-pixel square and 4 pixels before the caption, so
    // captions line up with controls placed over them.
    m_box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; padding: 0; margin: 0; }"
                                        "QCheckBox::indicator { width: 13px; height: 13px; }"));
    // toggled also fires when code changes the box, so setChecked raises OnClick if the value
    // really changes.
    connect(m_box, &QCheckBox::toggled, this, [this] { emit OnClick(this); });
    resize(97, 17);
}

QString TurCheckBox::Caption() const { return m_box->text(); }
void TurCheckBox::setCaption(const QString &v) { m_box->setText(v); }
bool TurCheckBox::Checked() const { return m_box->isChecked(); }
void TurCheckBox::setChecked(bool v) { m_box->setChecked(v); }

// Tells the grey state apart, which Checked cannot: Qt counts a partly checked box as checked, so
// Checked is true for cbGrayed as well.
TurCheckBox::CheckState TurCheckBox::State() const
{
    switch (m_box->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
    }
}

void TurCheckBox::setState(CheckState v)
{
    // Three-way clicking is on only after cbGrayed has been set; setting another state returns the
    // box to plain on and off.
    m_box->setTristate(v == cbGrayed);
    m_box->setCheckState(v == cbChecked ? Qt::Checked : v == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(QWidget *parent) : TControl(parent)
{
    setFont(defaultFormFont());
    resize(185, 105);
}

void TRadioGroup::setCaption(const QString &v)
{
    m_caption = v;
    update();
}

void TRadioGroup::setColumns(int v)
{
    // At least one column is needed because arrange divides by this number.
    m_columns = std::max(1, v);
    arrange();
}

void TRadioGroup::setItems(const QStringList &v)
{
    m_items = v;
    // A selection beyond the new list is dropped without an OnClick. An index that still fits is
    // kept, even if its text is now different.
    if (m_index >= m_items.size())
        m_index = -1;
    rebuild();
}

// Changes the text in place, so the button and its selection survive. The index must be valid,
// since m_items and m_buttons run in parallel.
void TRadioGroup::setItem(int index, const QString &text)
{
    Q_ASSERT(index >= 0 && index < m_items.size());
    m_items[index] = text;
    m_buttons[index]->setText(text);
}

// -1 clears the selection. Out-of-range and unchanged values are ignored, so OnClick means a real
// change, whether it came from code or from a click.
void TRadioGroup::setItemIndex(int v)
{
    if (v < -1 || v >= m_items.size() || v == m_index)
        return;
    m_index = v;
    syncChecks();
    emit OnClick(this);
}

QRadioButton *TRadioGroup::button(int index) const
{
    return m_buttons.value(index);
}

// Makes one button per item in the same order, so an index means the same thing in m_items and
// m_buttons.
void TRadioGroup::rebuild()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        auto *b = new QRadioButton(m_items.at(i), this);
        b->setFont(font());
        // The group enforces the single choice itself. With Qt's automatic exclusivity the checked
        // button could not be unchecked, and an index of -1 could not be shown.
        b->setAutoExclusive(false);
        // clicked is used because it does not fire when syncChecks sets the buttons from code. A
        // click on the selected button has just unchecked it, so syncChecks puts the mark back.
        connect(b, &QRadioButton::clicked, this, [this, i] {
            if (m_index == i)
                syncChecks();
            else
                setItemIndex(i);
        });
        // Children created after their parent is on screen stay hidden until they are shown
        // explicitly.
        b->show();
        m_buttons.append(b);
    }
    syncChecks();
    arrange();
}

void TRadioGroup::syncChecks()
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == m_index);
    // Focus goes to the selected button, or to the first one when nothing is selected. With no
    // buttons the value is null, which clears the proxy.
    setFocusProxy(m_index >= 0 ? m_buttons.value(m_index) : m_buttons.value(0));
}

void TRadioGroup::arrange()
{
    if (m_buttons.isEmpty())
        return;
    // Items fill the columns top to bottom, sharing the space below the caption.
    const int top = 14, left = 8;
    // Rounds up so that no item is left over: 5 items in 2 columns need 3 rows, and item 4 lands
    // in column 1, row 1.
    const int rows = (int(m_buttons.size()) + m_columns - 1) / m_columns;
    const int colWidth = (width() - left) / m_columns;
    // Rows are never lower than 16 pixels, even if the last ones then run past the bottom edge.
    const int rowHeight = std::max(16, (height() - top - 4) / std::max(1, rows));
    for (int i = 0; i < m_buttons.size(); ++i) {
        const int col = i / rows, row = i % rows;
        m_buttons[i]->setGeometry(left + col * colWidth, top + row * rowHeight, colWidth - 4, rowHeight);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent *e)
{
    TControl::resizeEvent(e);
    arrange();
}

void TRadioGroup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    // The frame begins at half the caption's height, so the caption sits across its top line. The
    // white rectangle one pixel further in gives the grey line an engraved look.
    const int cy = fm.height() / 2;
    p.setPen(QColor(160, 160, 160));
    p.drawRect(QRect(0, cy, width() - 1, height() - cy - 1));
    p.setPen(QColor(255, 255, 255));
    p.drawRect(QRect(1, cy + 1, width() - 3, height() - cy - 3));
    if (!m_caption.isEmpty()) {
        const int tw = fm.horizontalAdvance(m_caption) + 4;
        // Painting the background behind the caption interrupts the frame line there, so this must
        // come after the frame and before the text.
        p.fillRect(QRect(6, 0, tw, fm.height()), palette().window());
        p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : QColor(128, 128, 128));
        p.drawText(QRect(8, 0, tw, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    }
}

// ---------------------------------------------------------------- TUpDown

TUpDown::TUpDown(QWidget *parent)
    : TControl(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    for (QToolButton *b : {m_up, m_down}) {
        b->setArrowType(b == m_up ? Qt::UpArrow : Qt::DownArrow);
        // A button held down repeats its clicked signal, so step runs again and again.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(5, 5));
        b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #a0a0a0; background: #f0f0f0; padding: 0; }"
                                        "QToolButton:pressed { background: #d8d8d8; }"));
    }
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    setFocusPolicy(Qt::NoFocus);
    resize(17, 25);
}

void TUpDown::setAssociate(QWidget *w)
{
    m_associate = w;
    // A TurEdit shows the current position at once. Another kind of widget is remembered but not
    // written to.
    if (auto *edit = qobject_cast<TurEdit *>(w))
        edit->setText(QString::number(m_position));
}

void TUpDown::setPosition(int v)
{
    // std::clamp needs its lower bound first, so the limits are ordered here. That covers the
    // moment when one limit has been changed and the other has not.
    m_position = std::clamp(v, std::min(m_min, m_max), std::max(m_min, m_max));
    if (auto *edit = qobject_cast<TurEdit *>(m_associate.data()))
        edit->setText(QString::number(m_position));
}

void TUpDown::step(int direction)
{
    if (!isEnabled())
        return;
    // The associated edit holds the truth: a number typed there is where the
    // arrows continue from.
    if (auto *edit = qobject_cast<TurEdit *>(m_associate.data())) {
        // Text that is not a number leaves the last position in force. If 7 was typed in a range
        // of 0 to 10, an up arrow with increment 1 gives 8.
        bool ok = false;
        const int typed = edit->Text().trimmed().toInt(&ok);
        if (ok)
            m_position = std::clamp(typed, m_min, m_max);
    }
    // In a range of 0 to 10, stepping up from 10 gives 11, which becomes 0 with wrapping and 10
    // without.
    int next = m_position + direction * m_increment;
    if (next > m_max)
        next = m_wrap ? m_min : m_max;
    else if (next < m_min)
        next = m_wrap ? m_max : m_min;
    setPosition(next);
    // Sent after the edit has been updated, so a handler reads the new number. It is also sent
    // when a limit kept the position where it was.
    emit OnClick(this);
}

void TUpDown::resizeEvent(QResizeEvent *e)
{
    TControl::resizeEvent(e);
    // The lower button takes the odd pixel: a height of 25 splits into 12 and 13.
    const int h = height() / 2;
    m_up->setGeometry(0, 0, width(), h);
    m_down->setGeometry(0, h, width(), height() - h);
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget *parent) : TControl(parent)
{
    setFont(defaultFormFont());
    setTabStop(false);
    resize(185, 41);
}

void TPanel::setCaption(const QString &v)
{
    m_caption = v;
    update();
}

void TPanel::setBevelOuter(BevelKind v)
{
    m_bevel = v;
    update();
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_bevel != bvNone) {
        const QColor light(255, 255, 255), dark(160, 160, 160);
        // Light from the top left makes a panel look raised, and swapping the two colours makes it
        // look sunken.
        const QColor tl = m_bevel == bvRaised ? light : dark;
        const QColor br = m_bevel == bvRaised ? dark : light;
        p.setPen(tl);
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(br);
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
    if (!m_caption.isEmpty())
        p.drawText(rect(), Qt::AlignCenter, m_caption);
}

// ---------------------------------------------------------------- TMemo

TMemo::TMemo(QWidget *parent) : TControl(parent), m_edit(new QPlainTextEdit(this))
{
    setInner(m_edit);
    m_edit->setFont(defaultFormFont());
    resize(185, 89);
}

QString TMemo::Text() const { return m_edit->toPlainText(); }
void TMemo::setText(const QString &v) { m_edit->setPlainText(v); }
// An empty memo gives a list holding one empty string, not an empty list.
QStringList TMemo::Lines() const { return Text().split(QLatin1Char('\n')); }
void TMemo::setLines(const QStringList &v) { setText(v.join(QLatin1Char('\n'))); }
bool TMemo::ReadOnly() const { return m_edit->isReadOnly(); }
void TMemo::setReadOnly(bool v) { m_edit->setReadOnly(v); }

// ---------------------------------------------------------------- TDcComboBox

TDcComboBox::TDcComboBox(QWidget *parent) : TControl(parent), m_combo(new QComboBox(this))
{
    setInner(m_combo);
    m_combo->setFont(defaultFormFont());
    // The signal follows the index and not the user, so changes made from code raise OnChange too.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { emit OnChange(this); });
    resize(145, 20);
}

QStringList TDcComboBox::Items() const
{
    QStringList out;
    for (int i = 0; i < m_combo->count(); ++i)
        out << m_combo->itemText(i);
    return out;
}

void TDcComboBox::setItems(const QStringList &v)
{
    // clear drops the index and refilling selects the first item, so the old index is saved and
    // set again. It keeps the position, not the text: index 2 survives a list of three or more,
    // and a shorter one leaves nothing selected. OnChange can fire during these steps.
    const int keep = m_combo->currentIndex();
    m_combo->clear();
    m_combo->addItems(v);
    m_combo->setCurrentIndex(keep < v.size() ? keep : -1);
}

int TDcComboBox::ItemIndex() const { return m_combo->currentIndex(); }

void TDcComboBox::setItemIndex(int v)
{
    if (v >= -1 && v < m_combo->count())
        m_combo->setCurrentIndex(v);
}

QString TDcComboBox::Text() const { return m_combo->currentText(); }

// ---------------------------------------------------------------- TTabSheet, TurPageControl

TTabSheet::TTabSheet(QWidget *parent) : TControl(parent)
{
    setTabStop(false);
}

void TTabSheet::setCaption(const QString &v)
{
    m_caption = v;
    // QTabWidget keeps its pages inside an inner stack, so the page control is not the direct
    // parent and has to be searched for upwards.
    for (QObject *o = parent(); o; o = o->parent())
        if (auto *pc = qobject_cast<TurPageControl *>(o)) {
            pc->sheetCaptionChanged(this);
            break;
        }
}

TurPageControl::TurPageControl(QWidget *parent) : TControl(parent), m_tabs(new QTabWidget(this))
{
    setInner(m_tabs);
    m_tabs->setFont(defaultFormFont());
    m_tabs->tabBar()->setFocusPolicy(Qt::TabFocus);
    resize(289, 193);
}

QWidget *TurPageControl::clientWidget()
{
    return m_tabs;
}

void TurPageControl::addSheet(TTabSheet *sheet)
{
    m_tabs->addTab(sheet, sheet->Caption());
    // Gives the page a usable size straight away, before the tab widget does its own layout.
    sheet->resize(sheetSize());
}

QSize TurPageControl::sheetSize() const
{
    // The tab widget sizes its pages only when it is shown; controls anchored
    // to a sheet need its size while the layout is applied.
    const int tabs = m_tabs->tabBar()->sizeHint().height();
    // With a tab bar 25 high, a control of 289 by 193 gives pages of 285 by 164. Very small
    // controls give 0, not a negative size.
    return QSize(std::max(0, width() - 4), std::max(0, height() - tabs - 4));
}

// The pages count as parts that follow the control, so setWidth and setHeight reach them even
// while it is hidden.
void TurPageControl::placeSatellites()
{
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->widget(i)->resize(sheetSize());
}

void TurPageControl::sheetCaptionChanged(TTabSheet *sheet)
{
    const int i = m_tabs->indexOf(sheet);
    // A sheet can get its caption before it has been added. It has no tab then, and addSheet reads
    // the caption later.
    if (i >= 0)
        m_tabs->setTabText(i, sheet->Caption());
}

QString TurPageControl::ActivePage() const
{
    QWidget *w = m_tabs->currentWidget();
    return w ? w->objectName() : QString();
}

// Pages are found by object name, the same value ActivePage returns. An unknown name leaves the
// current page in place.
void TurPageControl::setActivePage(const QString &name)
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->objectName() == name) {
            m_tabs->setCurrentIndex(i);
            return;
        }
}

// ---------------------------------------------------------------- TToolButton, TToolBar

TToolButton::TToolButton(QWidget *parent) : TControl(parent), m_button(new QToolButton(this))
{
    setInner(m_button);
    m_button->setFont(defaultFormFont());
    m_button->setAutoRaise(true);
    m_button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_button->setFocusPolicy(Qt::NoFocus);
    setTabStop(false);
    connect(m_button, &QToolButton::clicked, this, [this] { emit OnClick(this); });
    resize(52, 38);
}

QString TToolButton::Caption() const { return m_button->text(); }
void TToolButton::setCaption(const QString &v) { m_button->setText(v); }

void TToolButton::setImageIndex(int v)
{
    m_image = v;
    // Marks the icon as out of date. A visible button loads the new one now, and a hidden one
    // waits until it is shown. The null event tells showEvent that it is not a real show.
    m_iconSet = false;
    if (isVisible())
        showEvent(nullptr);
}

void TToolButton::showEvent(QShowEvent *e)
{
    // Icons are made when the button is first seen: a form driven without a
    // screen never pays for loading the icon engines.
    if (e)
        TControl::showEvent(e);
    if (m_iconSet)
        return;
    m_iconSet = true;
    const int v = m_image;
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_FileDialogContentsView, QStyle::SP_DialogSaveButton, QStyle::SP_FileIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_ComputerIcon, QStyle::SP_DirLinkIcon,
        QStyle::SP_DialogApplyButton, QStyle::SP_DialogCloseButton, QStyle::SP_BrowserReload};
    // An index outside the table sets no icon, and since the flag is already up it is not tried
    // again until the image index is set again.
    if (v >= 0 && v < int(std::size(icons)))
        m_button->setIcon(style()->standardIcon(icons[v]));
}

void TToolButton::setVisibleState(bool v)
{
    TControl::setVisibleState(v);
    if (auto *bar = qobject_cast<TToolBar *>(parentWidget()))
        bar->arrange();
}

void TToolButton::click()
{
    // Acts like a user's click, so a disabled or hidden button ignores it. isHidden is asked and
    // not visibility, so the call also works while the form itself is not on screen.
    if (isEnabled() && !isHidden())
        m_button->click();
}

TToolBar::TToolBar(QWidget *parent) : TControl(parent)
{
    setTabStop(false);
    resize(400, 40);
}

void TToolBar::setButtonWidth(int v)
{
    m_buttonWidth = v;
    arrange();
}

// Looks at direct children only and returns null when no button has that name.
TToolButton *TToolBar::buttonNamed(const QString &name) const
{
    return findChild<TToolButton *>(name, Qt::FindDirectChildrenOnly);
}

TToolButton *TToolBar::ChartButton() const { return buttonNamed(QStringLiteral("ChartButton")); }
TToolButton *TToolBar::SiblingButton() const { return buttonNamed(QStringLiteral("SiblingButton")); }

// Places the buttons from left to right in child order and skips hidden ones. With a button width
// of 52 they start at 2, 54 and 106.
void TToolBar::arrange()
{
    int x = 2;
    for (QObject *o : children()) {
        auto *b = qobject_cast<TToolButton *>(o);
        if (!b || b->isHidden())
            continue;
        b->setGeometry(x, 1, m_buttonWidth, height() - 2);
        x += m_buttonWidth;
    }
}

void TToolBar::layoutApplied()
{
    TControl::layoutApplied();
    // A new button announces itself while it is still being constructed, when qobject_cast cannot
    // recognise it yet. This pass, after the layout is complete, gives it its place.
    arrange();
}

bool TToolBar::event(QEvent *e)
{
    // A button shown or hidden re-flows the row.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved || e->type() == QEvent::LayoutRequest)
        arrange();
    return TControl::event(e);
}
