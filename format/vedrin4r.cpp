#include "format/vedrin4r.h"

#include "condition/vedrin4o.h"
#include "core/utils.h"

namespace {

// Trimming as the form's texts are trimmed: blanks and control characters at
// both ends, nothing else (an ideographic blank is not trimmed).
QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

} // namespace

bool Tfmtvedrin4::isTopCount(const QString &count)
{
    const QString s = trimBlanks(count);
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool Tfmtvedrin4::isBlankCount(const QString &count)
{
    return trimBlanks(count).isEmpty();
}

Tfmtvedrin4::Tfmtvedrin4(QWidget *owner) : TRPDetailFmt(owner)
{
    applyLayout("Tfmtvedrin4");
}

void Tfmtvedrin4::FormInit()
{
    TRPDetailFmt::FormInit();
    CostFlag = false;
    NumStyle = 4;
    const auto *owner = qobject_cast<const Toptvedrin4 *>(parentWidget());
    const int basis = owner && owner->rgOrder ? owner->rgOrder->ItemIndex() : -1;
    if (basis == 0 || basis == 1)
        CostFlag = true;
    else if (basis == 2)
        NumStyle = 1;
    FormatFlag = true;
}

void Tfmtvedrin4::SetupRPCtrlObj()
{
    TRPDetailFmt::SetupRPCtrlObj();
    AddRPCostObj(QStringLiteral("txtKEA025A"), CostFlag, NumStyle);
    AddRPCostObj(QStringLiteral("lblSumKEA025A"), CostFlag, NumStyle);
}

void Tfmtvedrin4::SetupRPCtrlField()
{
    TRPDetailFmt::SetupRPCtrlField();
    AddRPCostObj(QStringLiteral("KEA025A"), CostFlag, NumStyle);
}

bool Tfmtvedrin4::MakeSQLCommand(const QVariant &Cond)
{
    TRPDetailFmt::MakeSQLCommand(Cond);
    const QVariantList cond = Cond.toList();
    const QVariantList ymRange = cond.value(0).toList();
    const QVariantList employeeRange = cond.value(1).toList();
    const QVariantList orderChoice = cond.value(2).toList();
    const QVariantList topChoice = cond.value(3).toList();

    const QString startYM = ymRange.value(0).toString();
    const QString endYM = ymRange.value(1).toString();
    const QString startDay = IIf(!startYM.isEmpty(), startYM + QStringLiteral("01"), QString()).toString();
    // Day 31 for every month: the dates are compared as text.
    const QString endDay = IIf(!endYM.isEmpty(), endYM + QStringLiteral("31"), QString()).toString();
    const QString firstEmployee = employeeRange.value(0).toString();
    const QString lastEmployee = employeeRange.value(1).toString();

    auto filter = [&](const QString &start, const QString &employeeField, const QString &dateField,
                      const QString &table, const QString &rightsField) {
        QString where = GenStartEndSQL(start, employeeField, firstEmployee, lastEmployee);
        where = GenStartEndSQL(where, dateField, startDay, endDay);
        return where + AddSecurity(table, QString(), rightsField, QString(), QString());
    };
    const QString salesFilter = filter(QStringLiteral("where (1=1) "), QStringLiteral("KEA006"),
                                       QStringLiteral("KEA003"), QStringLiteral("JSKKEA"), QStringLiteral("KEA004"));
    const QString returnFilter = filter(QStringLiteral("where (1=1) "), QStringLiteral("KFA006"),
                                        QStringLiteral("KFA003"), QStringLiteral("JSKKFA"), QStringLiteral("KFA004"));
    const QString stockFilter = filter(QStringLiteral(" where (LNA001='33' or LNA001='34') "), QStringLiteral("LNA021"),
                                       QStringLiteral("LNA006"), QStringLiteral("JSKLNA"), QStringLiteral("LNA018"));

    QString topClause;
    const QString count = topChoice.value(1).toString();
    // Only a whole number enters the statement, with the blanks it was typed with.
    if (topChoice.value(0).toBool() && isTopCount(count))
        topClause = QStringLiteral(" top ") + count + QStringLiteral(" with ties ");

    const qint32 basis = orderChoice.value(0).toInt();
    if (basis < 2) {
        // The stock-cost branch is joined with UNION ALL: a plain UNION would
        // merge a cost row into an equal sales row of the same salesperson.
        const QString costUnion =
            basis == 1 ? QStringLiteral(" union all  select LNA021 as KEA006,sum(LNA013*LNA015) as KEA025A,1 as SIGN from JSKLNA ")
                             + stockFilter + QStringLiteral(" group by LNA021")
                       : QString();
        SQLSelect = QStringLiteral(" select ") + topClause
                    + QStringLiteral(" KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from ")
                    + QStringLiteral("( select KEA006,sum(KEA025) as KEA025A,1 as SIGN ") + QStringLiteral(" from JSKKEA ")
                    + salesFilter + QStringLiteral(" group by KEA006 union ")
                    + QStringLiteral(" select KFA006 as KEA006,sum(KFA025) as KEA025A,(-1) as SIGN ")
                    + QStringLiteral(" from JSKKFA ") + returnFilter + QStringLiteral(" group by KFA006 ") + costUnion
                    + QStringLiteral(") as Temp1,QAVDBA");
    } else {
        SQLSelect = QStringLiteral("select ") + topClause + QStringLiteral(" KEA006,DBA002,sum(KEA025A) as KEA025A from ")
                    + QStringLiteral("( select LNA021 as KEA006,sum(LNA011*LNA015*(-1)) as KEA025A ")
                    + QStringLiteral(" from JSKLNA ") + stockFilter + QStringLiteral(" group by LNA021 ) as Temp1,QAVDBA");
    }
    SQLFrom = QString();
    SQLWhere = QStringLiteral(" where DBA001=KEA006 ");
    SQLGroupOrder = QStringLiteral(" group by KEA006,DBA002 order by KEA025A desc");
    return true;
}
