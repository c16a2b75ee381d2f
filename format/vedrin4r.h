#pragma once

// The print format of the salesperson sales ranking: the ranking statement.

#include "forms/forms.h"

class Tfmtvedrin4 : public TRPDetailFmt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tfmtvedrin4(QWidget *owner);

    void FormInit() override;
    bool MakeSQLCommand(const QVariant &Cond) override;
    void SetupRPCtrlObj() override;
    void SetupRPCtrlField() override;

    // A top count enters the statement only when, trimmed of blanks, it is
    // the digits 0 to 9 alone; a count of blanks means "no top clause".
    static bool isTopCount(const QString &count);
    static bool isBlankCount(const QString &count);

private:
    // Number style of the value column (4 money, 1 quantity) and whether it
    // holds money, fixed by FormInit from the ranking basis.
    qint32 NumStyle = 0;
    bool CostFlag = false;
};
