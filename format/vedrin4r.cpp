#include "format/vedrin4r.h"

#include "condition/vedrin4o.h"
#include "core/utils.h"
#include "data/dataset.h"
#include "forms/layout.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// Only the blank itself surrounds a count: the form's keys let nothing else
// in, and a control character or a NUL from a file is not a blank.
qsizetype blanksBefore(QStringView s)
{
    qsizetype n = 0;
    while (n < s.size() && s.at(n) == u' ')
        ++n;
    return n;
}

qsizetype blanksAfter(QStringView s)
{
    qsizetype n = 0;
    while (n < s.size() && s.at(s.size() - 1 - n) == u' ')
        ++n;
    return n;
}

} // namespace

std::optional<QString> Tfmtvedrin4::topCount(const QString &count)
{
    const qsizetype before = blanksBefore(count);
    if (before == count.size())
        return std::nullopt;
    const qsizetype after = blanksAfter(count);
    const QStringView digits = QStringView(count).mid(before, count.size() - before - after);
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // The engines count rows in a 32-bit integer; leading zeros as typed
    // ("007") do not make a count larger.
    QStringView significant = digits;
    while (significant.size() > 1 && significant.front() == u'0')
        significant = significant.mid(1);
    if (significant.size() > 10 || significant.toLongLong() > std::numeric_limits<qint32>::max())
        return std::nullopt;
    // Rebuilt from what was checked, so nothing else can reach the statement.
    return QString(before, u' ') + digits.toString() + QString(after, u' ');
}

bool Tfmtvedrin4::isTopCount(const QString &count)
{
    return topCount(count).has_value();
}

bool Tfmtvedrin4::isBlankCount(const QString &count)
{
    return blanksBefore(count) == count.size();
}

Tfmtvedrin4::Tfmtvedrin4(QWidget *owner) : TRPDetailFmt(owner)
{
    applyLayout("Tfmtvedrin4");
    ComponentBinder(this)(QRShape1, "QRShape1")(QRShape3, "QRShape3")(QRLabel2, "QRLabel2")(lblCustom, "lblCustom")(
        lblYear, "lblYear")(QRLabel1, "QRLabel1")(lblOrder, "lblOrder")(QRLabel3, "QRLabel3")(QRLabel4, "QRLabel4")(
        QRLabel5, "QRLabel5")(QRLabel11, "QRLabel11")(lblDate, "lblDate")(txtKEA025A, "txtKEA025A")(
        txtDBA002, "txtDBA002")(lblNO, "lblNO")(lblPercent, "lblPercent")(QRLabel12, "QRLabel12")(
        lblSumKEA025A, "lblSumKEA025A")(QRLabel13, "QRLabel13")(txtKEA006, "txtKEA006")
        .finish();
}

void Tfmtvedrin4::FormInit()
{
    TRPDetailFmt::FormInit();
    CostFlag = false;
    NumStyle = 4;
    const auto *opt = qobject_cast<const Toptvedrin4 *>(parentWidget());
    const qint32 b = opt && opt->rgOrder ? opt->rgOrder->ItemIndex() : -1;
    if (b == 0 || b == 1)
        CostFlag = true;
    else if (b == 2)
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

double Tfmtvedrin4::roundedValue() const
{
    return FourOutFiveIn(urADODataSet1->fieldByName(QStringLiteral("KEA025A"))->asFloat(),
                         StyleDecimals.value(NumStyle));
}

void Tfmtvedrin4::QuickRep1BeforePrint(QObject *Sender, bool &PrintReport)
{
    TRPDetailFmt::QuickRep1BeforePrint(Sender, PrintReport);
    RankNo = 0;
    GrandTotal = 0;
    PrevValue = 0;
    RunningSum = 0;
    if (!urADODataSet1->active())
        urADODataSet1->open();
    for (urADODataSet1->first(); !urADODataSet1->eof(); urADODataSet1->next())
        GrandTotal += static_cast<long double>(roundedValue());
    urADODataSet1->first();
}

void Tfmtvedrin4::bndDetailBeforePrint(QObject *, bool &)
{
    const double v = roundedValue();
    // A first row of 0 is rank 1 like any first row: a rank of 0 reads as a
    // fault.
    if (CompareFloat(PrevValue, v) != 0 || RankNo == 0)
        ++RankNo;
    const long double p = static_cast<long double>(DoDiv(v, double(GrandTotal))) * 100.0L;
    // "%4.2f": two decimals in the user's locale, no grouping, at least four
    // characters; the percent sign is added as the label prints.
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    lblPercent->setCaption(loc.toString(double(p), 'f', 2).rightJustified(4, QLatin1Char(' ')));
    lblNO->setCaption(QString::number(RankNo));
    PrevValue = v;
    const long double sum =
        static_cast<long double>(urADODataSet1->fieldByName(QStringLiteral("KEA025A"))->asFloat()) + RunningSum;
    RunningSum = FourOutFiveIn(double(sum), StyleDecimals.value(NumStyle));
}

void Tfmtvedrin4::bndSummaryBeforePrint(QObject *, bool &)
{
    lblSumKEA025A->setCaption(FormatByNumStyle(static_cast<long double>(RunningSum), NumStyle));
}

void Tfmtvedrin4::lblPercentPrint(QObject *sender, QString &Value)
{
    if (Value.isEmpty())
        return;
    bool ok = false;
    QLocale loc;
    double x = loc.toDouble(Value.trimmed(), &ok);
    if (!ok)
        x = 0;
    auto *label = qobject_cast<TQRCustomLabel *>(sender);
    const qint32 sign = CompareFloat(x, 0);
    if (label)
        label->setFontColor(sign > 0 ? QColor(0, 0, 0) : sign == 0 ? QColor(0, 0, 255) : QColor(255, 0, 0));
    Value += QLatin1Char('%');
}

// The where-texts of the three line tables for a condition array: the
// period, the salesperson bounds and the user's data rights. One place, so
// the ranking and the lines behind its figures select the same lines.
struct Tfmtvedrin4::Filters
{
    QString sales, returns, stock;
};

Tfmtvedrin4::Filters Tfmtvedrin4::filters(const QVariant &Cond, const QString &salesperson) const
{
    const QVariantList cond = Cond.toList();
    const QVariantList ymRange = cond.value(0).toList();
    const QVariantList employeeRange = cond.value(1).toList();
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
        // One salesperson within the bounds: the code compares as the
        // ranking's grouping does (the column's own collation).
        if (!salesperson.isNull())
            where += QStringLiteral("and ") + employeeField + QStringLiteral("=") + QuotedSQL(salesperson)
                     + QStringLiteral(" ");
        return where + AddSecurity(table, QString(), rightsField, QString(), QString());
    };
    return {filter(QStringLiteral("where (1=1) "), QStringLiteral("KEA006"), QStringLiteral("KEA003"),
                   QStringLiteral("JSKKEA"), QStringLiteral("KEA004")),
            filter(QStringLiteral("where (1=1) "), QStringLiteral("KFA006"), QStringLiteral("KFA003"),
                   QStringLiteral("JSKKFA"), QStringLiteral("KFA004")),
            filter(QStringLiteral(" where (LNA001='33' or LNA001='34') "), QStringLiteral("LNA021"),
                   QStringLiteral("LNA006"), QStringLiteral("JSKLNA"), QStringLiteral("LNA018"))};
}

QString Tfmtvedrin4::MakeLinesSQL(const QVariant &Cond, const QString &Salesperson)
{
    const Filters f = filters(Cond, Salesperson);
    const qint32 basis = Cond.toList().value(2).toList().value(0).toInt();
    const QString order = QStringLiteral(" order by LINEDATE,LINEDOC,LINENUM,LINEKIND");
    // Each value as the ranking counts it: returns negative, a stock-cost
    // line by its factor, a stock quantity against its factor.
    if (basis == 2)
        return QStringLiteral("select case when LNA001='33' then ") + QuotedSQL(tr("出库"))
               + QStringLiteral(" else ") + QuotedSQL(tr("退回入库"))
               + QStringLiteral(" end as LINEKIND,LNA006 as LINEDATE,LNA002 as LINEDOC,LNA003 as LINENUM,"
                                "LNA018 as LINEDEPT,LNA011*LNA015*(-1) as KEA025A from JSKLNA ")
               + f.stock + order;
    if (basis < 0 || basis > 2)
        return QString();
    QString sql = QStringLiteral("select ") + QuotedSQL(tr("销货"))
                  + QStringLiteral(" as LINEKIND,KEA003 as LINEDATE,KEA001 as LINEDOC,KEA002 as LINENUM,"
                                   "KEA005 as LINECUST,KEA004 as LINEDEPT,KEA025 as KEA025A from JSKKEA ")
                  + f.sales + QStringLiteral(" union all select ") + QuotedSQL(tr("销退"))
                  + QStringLiteral(",KFA003,KFA001,KFA002,KFA005,KFA004,KFA025*(-1) from JSKKFA ") + f.returns;
    if (basis == 1)
        sql += QStringLiteral(" union all select ") + QuotedSQL(tr("成本"))
               + QStringLiteral(",LNA006,LNA002,LNA003,NULL,LNA018,LNA013*LNA015 from JSKLNA ") + f.stock;
    return sql + order;
}

QString Tfmtvedrin4::linesCaption(const QString &field) const
{
    if (field == QLatin1String("LINEKIND"))
        return tr("类别");
    if (field == QLatin1String("LINEDATE"))
        return tr("日期");
    if (field == QLatin1String("LINEDOC"))
        return tr("单号");
    if (field == QLatin1String("LINENUM"))
        return tr("项次");
    if (field == QLatin1String("LINECUST"))
        return tr("客户");
    if (field == QLatin1String("LINEDEPT"))
        return tr("部门");
    if (field == QLatin1String("KEA025A"))
        return QRLabel5->Caption();
    return QString();
}

bool Tfmtvedrin4::MakeSQLCommand(const QVariant &Cond)
{
    TRPDetailFmt::MakeSQLCommand(Cond);
    const QVariantList cond = Cond.toList();
    const QVariantList ymRange = cond.value(0).toList();
    const QVariantList employeeRange = cond.value(1).toList();
    const QVariantList orderChoice = cond.value(2).toList();
    const QVariantList topChoice = cond.value(3).toList();
    const QString firstEmployee = employeeRange.value(0).toString();
    const QString lastEmployee = employeeRange.value(1).toString();
    const Filters f = filters(Cond, QString());
    const QString &salesFilter = f.sales;
    const QString &returnFilter = f.returns;
    const QString &stockFilter = f.stock;

    QString topClause;
    // Only a whole number enters the statement, with the blanks it was typed with.
    const std::optional<QString> count = topCount(topChoice.value(1).toString());
    if (topChoice.value(0).toBool() && count)
        topClause = QStringLiteral(" top ") + *count + QStringLiteral(" with ties ");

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

    lblDate->setCaption(TransDateOut(ymRange.value(0).toString(), DateFlag, DateSeparator) + QStringLiteral(" ~ ")
                        + TransDateOut(ymRange.value(1).toString(), DateFlag, DateSeparator));
    lblCustom->setCaption(firstEmployee + QStringLiteral(" ~ ") + lastEmployee);
    if (basis >= 0 && basis <= 2)
        lblOrder->setCaption(orderChoice.value(1 + basis).toString());
    QRLabel5->setCaption(lblOrder->Caption());

    // A caption and its value as one line, without the blanks that line the
    // printed colons up; a colon of Latin text is followed by a blank, as the
    // page's gap between the two labels reads.
    auto line = [](const TQRLabel *caption, const TQRLabel *value) {
        static const QRegularExpression beforeColon(QStringLiteral("\\s+(?=[:：])"));
        const QString c = caption->Caption().trimmed().remove(beforeColon);
        const QString v = value->Caption();
        return c + (c.endsWith(u':') && !v.startsWith(u' ') ? QStringLiteral(" ") : QString()) + v;
    };
    m_conditionTexts = QStringList{line(lblYear, lblDate), line(QRLabel2, lblCustom)};
    if (basis >= 0 && basis <= 2)
        m_conditionTexts << line(QRLabel1, lblOrder);
    return true;
}

QStringList Tfmtvedrin4::conditionTexts() const
{
    return m_conditionTexts.isEmpty() ? TRPDetailFmt::conditionTexts() : m_conditionTexts;
}
