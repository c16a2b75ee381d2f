/*
 * Draws the small glyph icons and lays out the tool bar and its buttons, putting off icon work
 * until something has to be painted or measured. A glyph icon holds just an index until Qt asks
 * its engine for pixels or sizes, and the pixmaps behind it are shared through the process-wide
 * QPixmapCache. A tool button likewise remembers its image index and loads the icon when shown.
 * The bar places its buttons by absolute geometry in one row, and a button whose visibility is set
 * through its own setter asks the parent bar to lay that row out again.
 */
#include "controls/toolbar.h"

#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QToolButton>

namespace {

QPixmap glyphPixmap(int index)
{
    // Drawn once per process: every button edit of every form asks for one.
    const QString key = QStringLiteral("reportfw-glyph-%1").arg(index);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = QPixmap(16, 16);
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is cached and returned, since a
        // pixmap should not be copied while it is being painted on.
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
            // The dots are centred at x = 4, 8 and 12.
            for (int i = 0; i < 3; ++i)
                p.drawEllipse(QPointF(4 + 4 * i, 10), 0.8, 0.8);
            break;
        }
    }
    QPixmapCache::insert(key, pm);
    return pm;
}

// The glyph is drawn when it is first asked for (to paint the button, or
// for its sizes): a form that is never seen, as in a batch run, draws none.
// Everything else is the pixmap icon's, so the glyph looks as one.
class GlyphIconEngine : public QIconEngine
{
public:
    explicit GlyphIconEngine(int index) : m_index(index) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("reportfw-glyph"); }
    // The copy takes only the index; its own first use finds the pixmap in the cache or draws it
    // again.
    QIconEngine *clone() const override { return new GlyphIconEngine(m_index); }

private:
    const QIcon &icon()
    {
        if (m_icon.isNull())
            m_icon = QIcon(glyphPixmap(m_index));
        return m_icon;
    }
    int m_index;
    QIcon m_icon;
};

} // namespace

QIcon glyphIcon(int index)
{
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(index));
}

// ---------------------------------------------------------------- TToolButton, TToolBar

TToolButton::TToolButton(QWidget *parent) : TControl(parent), m_button(new QToolButton(this))
{
    setInner(m_button);
    useFormFont(m_button);
    m_button->setAutoRaise(true);
    m_button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A click leaves the keyboard focus where it was, so a field being edited does not lose it.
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
    // Clearing the flag lets makeIcon run again; a button not yet visible waits for showEvent.
    m_iconSet = false;
    if (isVisible())
        makeIcon();
}

void TToolButton::showEvent(QShowEvent *e)
{
    TControl::showEvent(e);
    makeIcon();
}

void TToolButton::makeIcon()
{
    // Icons are made when the button is first seen: a form driven without a
    // screen never pays for loading the icon engines.
    if (m_iconSet)
        return;
    // Set before the range check, so an index outside 0 to 8 is not tried again at each show.
    m_iconSet = true;
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_FileDialogContentsView, QStyle::SP_DialogSaveButton, QStyle::SP_FileIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_ComputerIcon, QStyle::SP_DirLinkIcon,
        QStyle::SP_DialogApplyButton, QStyle::SP_DialogCloseButton, QStyle::SP_BrowserReload};
    if (m_image >= 0 && m_image < int(std::size(icons)))
        m_button->setIcon(style()->standardIcon(icons[m_image]));
}

void TToolButton::setVisibleState(bool v)
{
    TControl::setVisibleState(v);
    if (auto *bar = qobject_cast<TToolBar *>(parentWidget()))
        bar->arrange();
}

void TToolButton::click()
{
    // isHidden, unlike !isVisible, is false for a button merely sitting in a form that was never
    // shown, so such a button can still be clicked from code.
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

TToolButton *TToolBar::buttonNamed(const QString &name) const
{
    return findChild<TToolButton *>(name, Qt::FindDirectChildrenOnly);
}

TToolButton *TToolBar::ChartButton() const { return buttonNamed(QStringLiteral("ChartButton")); }
TToolButton *TToolBar::SiblingButton() const { return buttonNamed(QStringLiteral("SiblingButton")); }

// Hidden buttons take no place: with a width of 52, the first shown button starts at x = 2 and the
// next at 54. The order is that of children().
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
    // A button being constructed is not yet a TToolButton when ChildAdded arrives, so arrange
    // skips it then; this pass places it.
    arrange();
}

bool TToolBar::event(QEvent *e)
{
    // A button shown or hidden re-flows the row.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved || e->type() == QEvent::LayoutRequest)
        arrange();
    return TControl::event(e);
}
