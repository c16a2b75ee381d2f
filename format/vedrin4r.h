#pragma once

// The print format of the salesperson sales ranking: the ranking statement.

#include "forms/forms.h"

#include <optional>

class Tfmtvedrin4 : public TRPDetailFmt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tfmtvedrin4(QWidget *owner);

    bool MakeSQLCommand(const QVariant &Cond) override;

    // A top count enters the statement only when it is the digits 0 to 9
    // alone, blanks around them allowed, of a value up to 2147483647; a count
    // of blanks means "no top clause". The text the statement takes, or none.
    static std::optional<QString> topCount(const QString &count);
    static bool isTopCount(const QString &count);
    static bool isBlankCount(const QString &count);
};
