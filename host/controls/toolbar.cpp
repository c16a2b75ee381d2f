#include "controls/toolbar.h"

#include <QEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QToolButton>

QIcon glyphIcon(int index)
{
    // Drawn once per process: every button edit of every form asks for one.
    const QString key = QStringLiteral("reportfw-glyph-%1").arg(index);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return QIcon(pm);
    pm = QPixmap(16, 16);
    pm.fill(Qt::transparent);
    {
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
            for (int i = 0; i < 3; ++i)
                p.drawEllipse(QPointF(4 + 4 * i, 10), 0.8, 0.8);
            break;
        }
    }
    QPixmapCache::insert(key, pm);
    return QIcon(pm);
}

// ---------------------------------------------------------------- TToolButton, TToolBar

TToolButton::TToolButton(QWidget *parent) : TControl(parent), m_button(new QToolButton(this))
{
    setInner(m_button);
    useFormFont(m_button);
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
    arrange();
}

bool TToolBar::event(QEvent *e)
{
    // A button shown or hidden re-flows the row.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved || e->type() == QEvent::LayoutRequest)
        arrange();
    return TControl::event(e);
}
