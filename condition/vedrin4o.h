#pragma once

// The condition form of the salesperson sales ranking.

#include "forms/baseopt.h"

class Toptvedrin4 : public TRPBaseOpt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit Toptvedrin4(QWidget *owner);

    TurButtonEdit *edEmployee01 = nullptr;
    TurButtonEdit *edEmployee02 = nullptr;
    TRadioGroup *rgOrder = nullptr;
    TurMaskEdit *edYM01 = nullptr;
    TurMaskEdit *edYM02 = nullptr;
    TurCheckBox *chkShow = nullptr;
    TurEdit *spTop = nullptr;
    TUpDown *UpDown1 = nullptr;

    bool BeforeStart() override;
    void OpenF2Window(quint16 &key, QWidget *sender) override;
    void FormInit() override;
    bool MakeCondition(QVariant &Cond) override;
    // The ranking as a chart of values by salesperson; always true.
    bool DoChart() override;
    // The array with its top-N choice unticked: the statement then ranks
    // everyone, as with the box unticked on the form.
    bool ConditionWithoutTop(QVariant &Cond) const override;
    // The year-month range, the array's first entry.
    bool ConditionPeriod(const QVariant &Cond, QString &From, QString &To) const override;
    bool ConditionWithPeriod(QVariant &Cond, const QString &From, const QString &To) const override;

    // Builds the condition array into Cond and checks it; false after the
    // message of the first refused condition.
    bool BuildCondition(QVariant &Cond);

public slots:
    void chkShowClick(QObject *sender);
    void spTopKeyPress(QObject *sender, QChar &key);
    void spTopExit(QObject *sender);
    void rgOrderClick(QObject *sender);
};
