#pragma once

// The print format of the salesperson sales ranking: the ranking statement,
// the header captions and the ranks, shares and total written while printing.

#include "forms/basefmt.h"

#include <optional>

class Tfmtvedrin4 : public TRPDetailFmt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tfmtvedrin4(QWidget *owner);

    TQRShape *QRShape1 = nullptr;
    TQRShape *QRShape3 = nullptr;
    TQRLabel *QRLabel2 = nullptr;
    TQRLabel *lblCustom = nullptr;
    TQRLabel *lblYear = nullptr;
    TQRLabel *QRLabel1 = nullptr;
    TQRLabel *lblOrder = nullptr;
    TQRLabel *QRLabel3 = nullptr;
    TQRLabel *QRLabel4 = nullptr;
    TQRLabel *QRLabel5 = nullptr;
    TQRLabel *QRLabel11 = nullptr;
    TQRLabel *lblDate = nullptr;
    TQRDBText *txtKEA025A = nullptr;
    TQRDBText *txtDBA002 = nullptr;
    TQRLabel *lblNO = nullptr;
    TQRLabel *lblPercent = nullptr;
    TQRLabel *QRLabel12 = nullptr;
    TQRLabel *lblSumKEA025A = nullptr;
    TQRLabel *QRLabel13 = nullptr;
    TQRDBText *txtKEA006 = nullptr;

    void FormInit() override;
    bool MakeSQLCommand(const QVariant &Cond) override;
    void SetupRPCtrlObj() override;
    void SetupRPCtrlField() override;
    // The sales, return and (for profit) stock-cost lines of one salesperson,
    // or for quantity the stock lines, under the ranking's period, bounds
    // and data rights.
    QString MakeLinesSQL(const QVariant &Cond, const QString &Salesperson) override;
    QString linesCaption(const QString &field) const override;
    // The period, the salespeople and the basis as the header prints them.
    QStringList conditionTexts() const override;
    // The period line of them ("起止年月：2026/01 ~ 2026/06"), once the
    // statement is made.
    QString periodText() const { return m_conditionTexts.value(0); }

    qint32 numStyle() const { return NumStyle; }
    bool costFlag() const { return CostFlag; }
    long double grandTotal() const { return GrandTotal; }
    double runningSum() const { return RunningSum; }

public slots:
    void QuickRep1BeforePrint(QObject *Sender, bool &PrintReport) override;
    void bndDetailBeforePrint(QObject *Sender, bool &PrintBand);
    void bndSummaryBeforePrint(QObject *Sender, bool &PrintBand);
    void lblPercentPrint(QObject *sender, QString &Value);

public:

    // A top count enters the statement only when it is the digits 0 to 9
    // alone, blanks around them allowed, of a value up to 2147483647; a count
    // of blanks means "no top clause". The text the statement takes, or none.
    static std::optional<QString> topCount(const QString &count);
    static bool isTopCount(const QString &count);
    static bool isBlankCount(const QString &count);

private:
    struct Filters;
    // A null salesperson: every one within the bounds.
    Filters filters(const QVariant &Cond, const QString &salesperson) const;

    // A row's value rounded to the style's decimals; NULL reads as 0.
    double roundedValue() const;

    QStringList m_conditionTexts;
    qint32 RankNo = 0;
    qint32 NumStyle = 0;
    bool CostFlag = false;
    long double GrandTotal = 0;
    double PrevValue = 0;
    double RunningSum = 0;
};
