#pragma once

// A band of the report: page header, detail, summary or page footer; it holds
// the printed controls (report/printables.h).

#include "core/reportfw_global.h"

#include <QList>
#include <QWidget>

class TQRPrintable;
class TQuickRep;

class REPORTFW_EXPORT TQRBand : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(BandKind BandType MEMBER m_type)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledState)
public:
    enum BandKind { rbPageHeader, rbDetail, rbSummary, rbPageFooter };
    Q_ENUM(BandKind)
    explicit TQRBand(QWidget *parent = nullptr);
    BandKind bandType() const { return m_type; }
    int Height() const { return m_height; }
    void setHeight(int v) { m_height = v; }
    bool Enabled() const { return m_enabled; }
    void setEnabledState(bool v) { m_enabled = v; }
    TQuickRep *report() const;
    QList<TQRPrintable *> printables() const;

    // The height the band takes now: its own, or more where a control stretches.
    qreal printHeight();

signals:
    void BeforePrint(QObject *sender, bool &PrintBand);

private:
    BandKind m_type = rbDetail;
    int m_height = 20;
    bool m_enabled = true;
};
