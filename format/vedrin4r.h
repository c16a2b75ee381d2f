#pragma once

// The print format of the salesperson sales ranking: the ranking statement.

#include "forms/forms.h"

class Tfmtvedrin4 : public TRPDetailFmt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tfmtvedrin4(QWidget *owner);

    bool MakeSQLCommand(const QVariant &Cond) override;
};
