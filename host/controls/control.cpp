#include "controls/control.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QScreen>

quint16 virtualKeyOf(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return quint16(VirtualKey::F1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VirtualKey::Return;
    case Qt::Key_Escape: return VirtualKey::Escape;
    case Qt::Key_Delete: return VirtualKey::Delete;
    case Qt::Key_Insert: return VirtualKey::Insert;
    default: return 0;
    }
}

QColor colorFromName(const QString &name)
{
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
    if (key.startsWith(QLatin1Char('#'))) {
        QColor c = QColor::fromString(key);
        return c;
    }
    return named.value(key);
}

namespace {

// The faces a layout means by the Song face, under their Chinese and Latin names.
bool isSongFace(const QString &name)
{
    static const QStringList names{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("新宋体"),
                                   QStringLiteral("NSimSun")};
    return names.contains(name.trimmed(), Qt::CaseInsensitive);
}

} // namespace

QSize sizeOnScreen(const QWidget *window, const QSize &wanted)
{
    const QWidget *anchor = window->parentWidget() ? window->parentWidget()->window() : window;
    QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // A title bar and borders as most window managers draw them.
    const QSize frame(16, 48);
    return wanted.boundedTo(screen->availableGeometry().size() - frame);
}

QFont defaultFormFont()
{
    QFont f;
    // The forms are designed on the Song face: at 12 pixels a blank or a Latin
    // letter is 6 pixels, a Chinese character 12, and captions that leave room
    // for a control with blanks rely on it. Where no Song face is installed
    // AR PL UMing CN stands in, with the same widths; the Micro Hei faces are
    // the last resort (their blank is 7 pixels).
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("AR PL UMing CN"),
                   QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans Mono CJK SC")});
    f.setPixelSize(12);
    return f;
}

void useFormFont(QWidget *widget)
{
    const QFont f = defaultFormFont();
    if (widget->font() != f)
        widget->setFont(f);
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

void TFont::setHeight(int v)
{
    m_height = v;
    apply();
}

int TFont::Size() const
{
    return qRound(std::abs(m_height) * 72.0 / 96.0);
}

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

void TFont::endUpdate()
{
    if (--m_updating == 0 && m_pending)
        apply();
}

void TFont::apply()
{
    if (m_updating > 0) {
        m_pending = true;
        return;
    }
    m_pending = false;
    // The default font already is the Song face or its stand-in.
    QFont f = defaultFormFont();
    if (!m_name.isEmpty() && !isSongFace(m_name)) {
        QStringList fams = f.families();
        fams.prepend(m_name);
        f.setFamilies(fams);
    }
    f.setPixelSize(std::max(1, std::abs(m_height)));
    f.setBold(m_style.testFlag(fsBold));
    f.setItalic(m_style.testFlag(fsItalic));
    f.setUnderline(m_style.testFlag(fsUnderline));
    f.setStrikeOut(m_style.testFlag(fsStrikeOut));
    m_target->setFont(f);
    if (m_fontOnly)
        return;
    QPalette pal = m_target->palette();
    const QColor color = qcolor();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    m_target->setPalette(pal);
    for (QWidget *w : m_target->findChildren<QWidget *>()) {
        w->setFont(f);
        w->setPalette(pal);
    }
}

// ---------------------------------------------------------------- TControl

TControl::TControl(QWidget *parent) : QWidget(parent), m_font(new TFont(this)) {}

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
    QWidget *target = m_inner ? m_inner : this;
    if (!v)
        target->setFocusPolicy(Qt::NoFocus);
}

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
    case crDefault: unsetCursor(); break;
    }
}

void TControl::layoutApplied()
{
    captureAnchorMargins();
    placeSatellites();
}

void TControl::captureAnchorMargins()
{
    QWidget *p = parentWidget();
    if (!p)
        return;
    if (m_anchorParent != p) {
        if (m_anchorParent)
            m_anchorParent->removeEventFilter(this);
        m_anchorParent = p;
        p->installEventFilter(this);
    }
    m_rightMargin = p->width() - (x() + width());
    m_bottomMargin = p->height() - (y() + height());
}

bool TControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchorParent && event->type() == QEvent::Resize && m_rightMargin != -1) {
        // Anchored right or bottom: keep the distance to that edge, stretching
        // when anchored on both sides.
        QRect g = geometry();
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
        const int r = m_rightMargin, b = m_bottomMargin;
        setGeometry(g);
        m_rightMargin = r;
        m_bottomMargin = b;
    }
    return QWidget::eventFilter(watched, event);
}

bool TControl::focusNextPrevChild(bool next)
{
    // Qt takes a widget with a focus proxy for a tab stop wherever it stands
    // in the focus chain. Every control hands its focus to an inner widget,
    // and the layout chains those inner widgets in tab order; so the Tab key
    // walks the chain over the widgets that take the focus themselves.
    QWidget *win = window();
    QWidget *from = win->focusWidget() ? win->focusWidget() : this;
    auto step = [next](QWidget *w) { return next ? w->nextInFocusChain() : w->previousInFocusChain(); };
    for (QWidget *w = step(from); w && w != from; w = step(w)) {
        if (w->focusProxy() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->window() != win
            || !w->isEnabled() || !w->isVisibleTo(win))
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void TControl::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
    placeSatellites();
}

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
    useFormFont(m_label);
    useFormFont(this);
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
    setTransparent(m_transparent);
}

void TLabel::setTextColor(const QColor &c)
{
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, c);
    m_label->setPalette(pal);
}

void TLabel::fit()
{
    if (!m_autoSize)
        return;
    // Forms of a class set the same captions in the same fonts, and measuring
    // a text is most of what setting a caption costs: the sizes are kept, a
    // bounded number of them, on the user-interface thread that labels live on.
    static QHash<std::pair<QFont, QString>, QSize> measured;
    const QFont font = m_label->font();
    std::pair<QFont, QString> key{font, m_label->text()};
    auto it = measured.constFind(key);
    if (it == measured.cend()) {
        if (measured.size() >= 1024)
            measured.clear();
        const QFontMetrics fm(font);
        it = measured.insert(std::move(key), QSize(fm.horizontalAdvance(m_label->text()), fm.height()));
    }
    resize(it->width(), std::max(height(), it->height()));
}
