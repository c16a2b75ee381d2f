/*
 * Holds a report band's controls as child widgets, without ever showing on screen, and works out
 * the height they need.
 */
#include "report/band.h"

#include "report/printables.h"
#include "report/quickrep.h"

#include <algorithm>

TQRBand::TQRBand(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DontShowOnScreen);
    hide();
}

TQuickRep *TQRBand::report() const
{
    return qobject_cast<TQuickRep *>(parent());
}

QList<TQRPrintable *> TQRBand::printables() const
{
    QList<TQRPrintable *> out;
    for (QObject *o : children())
        if (auto *p = qobject_cast<TQRPrintable *>(o); p && p->Enabled())
            out << p;
    return out;
}

// With a Height of 20, a control at Top 15 that prints 12 high makes it 27.
qreal TQRBand::printHeight()
{
    qreal h = m_height;
    for (TQRPrintable *p : printables())
        h = std::max(h, p->Top() + p->printHeight());
    return h;
}
