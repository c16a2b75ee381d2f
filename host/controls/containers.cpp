/*
 * The panel paints its own bevel and caption, while the memo and page control wrap a Qt widget
 * registered through setInner, so that TControl keeps it filling the control and passes focus to
 * it. A sheet passes a new caption up to its page control, which relabels the matching tab. Sheet
 * sizes are computed from the page control's own size and refreshed whenever the base calls
 * placeSatellites.
 */
#include "controls/containers.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget *parent) : TControl(parent)
{
    useFormFont(this);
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
        const QColor tl = m_bevel == bvRaised ? light : dark;
        const QColor br = m_bevel == bvRaised ? dark : light;
        p.setPen(tl);
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        // Bottom and right are drawn last, so the bottom-left and top-right corners take their
        // colour.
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
    useFormFont(m_edit);
    resize(185, 89);
}

QString TMemo::Text() const { return m_edit->toPlainText(); }
void TMemo::setText(const QString &v) { m_edit->setPlainText(v); }
// Empty text gives one empty line, so setting an empty list reads back as one entry.
QStringList TMemo::Lines() const { return Text().split(QLatin1Char('\n')); }
void TMemo::setLines(const QStringList &v) { setText(v.join(QLatin1Char('\n'))); }
bool TMemo::ReadOnly() const { return m_edit->isReadOnly(); }
void TMemo::setReadOnly(bool v) { m_edit->setReadOnly(v); }


// ---------------------------------------------------------------- TTabSheet, TurPageControl

TTabSheet::TTabSheet(QWidget *parent) : TControl(parent)
{
    setTabStop(false);
}

void TTabSheet::setCaption(const QString &v)
{
    m_caption = v;
    // QTabWidget keeps its pages in an inner stack, so the page control is further up than
    // parent().
    for (QObject *o = parent(); o; o = o->parent())
        if (auto *pc = qobject_cast<TurPageControl *>(o)) {
            pc->sheetCaptionChanged(this);
            break;
        }
}

TurPageControl::TurPageControl(QWidget *parent) : TControl(parent), m_tabs(new QTabWidget(this))
{
    setInner(m_tabs);
    useFormFont(m_tabs);
    // The Tab key can reach the tab bar, but a mouse click does not move focus to it.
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
    sheet->resize(sheetSize());
}

QSize TurPageControl::sheetSize() const
{
    // The tab widget sizes its pages only when it is shown; controls anchored
    // to a sheet need its size while the layout is applied.
    const int tabs = m_tabs->tabBar()->sizeHint().height();
    // At 289 by 193 with a tab bar 25 high this gives 285 by 164.
    return QSize(std::max(0, width() - 4), std::max(0, height() - tabs - 4));
}

void TurPageControl::placeSatellites()
{
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->widget(i)->resize(sheetSize());
}

void TurPageControl::sheetCaptionChanged(TTabSheet *sheet)
{
    const int i = m_tabs->indexOf(sheet);
    if (i >= 0)
        m_tabs->setTabText(i, sheet->Caption());
}

QString TurPageControl::ActivePage() const
{
    QWidget *w = m_tabs->currentWidget();
    return w ? w->objectName() : QString();
}

void TurPageControl::setActivePage(const QString &name)
{
    // Matches objectName, not the caption; the first match wins, and an unknown name leaves the
    // current page.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->objectName() == name) {
            m_tabs->setCurrentIndex(i);
            return;
        }
}
