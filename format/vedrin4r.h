#pragma once

// The print format of the salesperson sales ranking: the ranking statement.

#include "forms/forms.h"

class Tfmtvedrin4 : public TRPDetailFmt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tfmtvedrin4(QWidget *owner);

    bool MakeSQLCommand(const QVariant &Cond) override;

    // A top count enters the statement only when, trimmed of blanks, it is
    // the digits 0 to 9 alone; a count of blanks means "no top clause".
    static bool isTopCount(const QString &count);
    static bool isBlankCount(const QString &count);
};
