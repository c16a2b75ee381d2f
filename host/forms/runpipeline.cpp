// The run of a condition form's report: the print format made and its
// statement built, its rows, the grid view over them. Members of TRPBaseOpt,
// whose status and last error they set.

#include "forms/baseopt.h"

#include "core/messagecodes.h"
#include "data/database.h"
#include "data/dataset.h"
#include "forms/basefmt.h"
#include "forms/gridhost.h"
#include "report/output.h"
#include "session/session.h"

#include <exception>
#include <memory>

GridHost::~GridHost() = default;

namespace {

// A form of cls owned by owner, when it is a T (a class or an interface);
// null with the reason in *error when there is no class, it makes another
// kind of form, or its constructor threw (a faulty layout, say).
template<class T>
std::unique_ptr<QWidget> makeForm(const FormClass &cls, QWidget *owner, const QString &kind, QString *error)
{
    if (cls.isNull()) {
        *error = QStringLiteral("the report registers no %1").arg(kind);
        return nullptr;
    }
    try {
        std::unique_ptr<QWidget> w(cls.create(owner));
        if (qobject_cast<T *>(w.get()))
            return w;
        *error = QStringLiteral("%1 is not a %2").arg(cls.name(), kind);
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
    }
    return nullptr;
}

} // namespace

void TRPBaseOpt::formFailed()
{
    // The module's own objects failed, not the database: the report could
    // not be made.
    m_status = RunStatus::FormatFailed;
    QAVMsgDlg(MessageCode::ReportNotMade, {m_lastError}, Interaction::Error, QString());
}

TRPBaseFmt *TRPBaseOpt::prepareReport()
{
    m_lastError.clear();
    // The registered classes follow the choices made now.
    FormInit();
    m_reversedRanges.clear();
    QVariant cond;
    if (!MakeCondition(cond)) {
        m_status = RunStatus::Refused;
        return nullptr;
    }
    m_format.reset();
    m_compared = Compared();
    std::unique_ptr<QWidget> w = makeForm<TRPBaseFmt>(RPBaseFmtClass, this, QStringLiteral("print format"), &m_lastError);
    if (!w) {
        formFailed();
        return nullptr;
    }
    m_format.reset(qobject_cast<TRPBaseFmt *>(w.release()));
    m_format->setUp();
    m_format->MakeSQLCommand(cond);
    m_format->setCondition(cond);
    m_format->QuickRep1->setExportName(ReportOutput::exportFileName(m_format->QuickRep1->reportTitle(), reportPeriod()));
    m_status = RunStatus::Ok;
    return m_format.get();
}

TRPBaseFmt *TRPBaseOpt::runReport()
{
    TRPBaseFmt *fmt = prepareReport();
    if (!fmt)
        return nullptr;
    if (!fmt->openData(&m_lastError)) {
        if (fmt->lastOpenCancelled()) {
            m_status = RunStatus::Cancelled;   // the user's own stop: nothing to say
            return nullptr;
        }
        m_status = RunStatus::DatabaseFailed;
        const CompanyDb *db = session()->database();
        if (!db || !db->isOpen())
            QAVMsgDlg(MessageCode::NoDatabase, {}, Interaction::Warning, QString());
        else
            QAVMsgDlg(MessageCode::DatabaseError, {m_lastError}, Interaction::Error, QString());
        return nullptr;
    }
    if (session()->settings().useConditionStore)
        saveConditions();
    return fmt;
}

TRPBaseOpt::WholeStatus TRPBaseOpt::wholeOfField(const QString &field, double *total, QString *error)
{
    if (!m_format)
        return WholeStatus::NoCut;
    QVariant cond = m_format->condition();
    if (!ConditionWithoutTop(cond))
        return WholeStatus::NoCut;
    std::unique_ptr<QWidget> w = makeForm<TRPBaseFmt>(RPBaseFmtClass, this, QStringLiteral("print format"), error);
    if (!w)
        return WholeStatus::Failed;
    auto *fmt = qobject_cast<TRPBaseFmt *>(w.get());
    fmt->setUp();
    fmt->MakeSQLCommand(cond);
    if (!fmt->openData(error))
        return fmt->lastOpenCancelled() ? WholeStatus::Cancelled : WholeStatus::Failed;
    TurADODataSet *rows = fmt->urADODataSet1;
    TField *f = rows->findField(field);
    if (!f) {
        *error = QStringLiteral("the statement without the top-N cut gives no %1").arg(field);
        return WholeStatus::Failed;
    }
    double sum = 0;
    const DataColumn &values = rows->column(f->index());
    for (qsizetype r = 0; r < values.size(); ++r)
        if (!values.isNull(r))
            sum += values.type() == FieldType::Float ? values.floatAt(r) : double(values.integerAt(r));
    *total = sum;
    return WholeStatus::Ok;
}

bool TRPBaseOpt::comparisonCondition(const QVariant &cond, ComparePeriod kind, bool keepTop, QVariant *out,
                                     QString *why) const
{
    QString from, to;
    if (!ConditionPeriod(cond, from, to)) {
        *why = tr("The report's conditions have no period.");
        return false;
    }
    QString shiftedFrom, shiftedTo;
    if (!PeriodShift::shift(kind, from, to, &shiftedFrom, &shiftedTo, why))
        return false;
    QVariant shifted = cond;
    if (!ConditionWithPeriod(shifted, shiftedFrom, shiftedTo)) {
        *why = tr("The report's conditions have no period.");
        return false;
    }
    if (!keepTop)
        ConditionWithoutTop(shifted);
    *out = shifted;
    return true;
}

bool TRPBaseOpt::makeCompared(const QVariant &cond, ComparePeriod kind, bool withTop, Compared *out, QString *error,
                              bool *unavailable)
{
    *unavailable = false;
    QVariant all;
    if (!comparisonCondition(cond, kind, false, &all, error)) {
        *unavailable = true;
        return false;
    }
    // Only a run with a cut has a top N to fall out of.
    QVariant uncut = cond;
    const bool cut = ConditionWithoutTop(uncut);
    QVariant top;
    if (withTop && cut && !comparisonCondition(cond, kind, true, &top, error)) {
        *unavailable = true;
        return false;
    }
    auto make = [&](const QVariant &c) -> std::unique_ptr<TRPBaseFmt> {
        std::unique_ptr<QWidget> w = makeForm<TRPBaseFmt>(RPBaseFmtClass, this, QStringLiteral("print format"), error);
        if (!w)
            return nullptr;
        std::unique_ptr<TRPBaseFmt> fmt(qobject_cast<TRPBaseFmt *>(w.release()));
        fmt->setUp();
        fmt->MakeSQLCommand(c);
        fmt->setCondition(c);
        return fmt;
    };
    Compared c;
    c.kind = kind;
    c.cond = cond;
    if (!(c.all = make(all)))
        return false;
    if (withTop && cut && !(c.top = make(top)))
        return false;
    *out = std::move(c);
    return true;
}

TRPBaseOpt::CompareStatus TRPBaseOpt::finishCompare(Compared &c, const QString &valueField, PeriodComparison *out,
                                                    QString *error)
{
    if (!c.ran) {
        if (!c.top)
            c.all->setCompanions({});
        else
            c.all->setCompanions({c.top.get()});
        if (!c.all->openData(error))
            return c.all->lastOpenCancelled() ? CompareStatus::Cancelled : CompareStatus::Failed;
        c.ran = true;
    }
    const TField *value = c.all->urADODataSet1->findField(valueField);
    PeriodComparison result;
    if (!PeriodComparison::build(*c.all->urADODataSet1, valueField, value ? value->decimals() : -1, &result, error))
        return CompareStatus::Failed;
    result.kind = c.kind;
    QString from, to;
    if (ConditionPeriod(c.all->condition(), from, to)) {
        result.from = from;
        result.to = to;
    }
    if (c.top) {
        result.topKnown = true;
        const TurADODataSet *rows = c.top->urADODataSet1;
        for (int r = 0; r < rows->recordCount(); ++r)
            result.topKeys.insert(rows->value(r, 0).toString());
    }
    *out = std::move(result);
    return CompareStatus::Ok;
}

TRPBaseOpt::CompareStatus TRPBaseOpt::comparePeriod(ComparePeriod kind, const QString &valueField, bool withTop,
                                                    PeriodComparison *out, QString *error)
{
    if (!m_format) {
        *error = tr("There is no run to compare.");
        return CompareStatus::Unavailable;
    }
    const QVariant cond = m_format->condition();
    // What was made beside the run (or asked before) serves again; a wish
    // for the fallen-out that it lacks makes it anew.
    QVariant uncut = cond;
    const bool needsTop = withTop && ConditionWithoutTop(uncut);
    if (m_compared.kind != kind || !m_compared.all || (needsTop && !m_compared.top)) {
        Compared c;
        bool unavailable = false;
        if (!makeCompared(cond, kind, withTop, &c, error, &unavailable))
            return unavailable ? CompareStatus::Unavailable : CompareStatus::Failed;
        m_compared = std::move(c);
    }
    return finishCompare(m_compared, valueField, out, error);
}

TRPBaseOpt::CompareStatus TRPBaseOpt::compareChart(ComparePeriod kind, const QString &valueField,
                                                   PeriodComparison *out, QString *error)
{
    if (!m_chartCondition.isValid()) {
        *error = tr("There is no chart to compare.");
        return CompareStatus::Unavailable;
    }
    // The chart's own, apart from the grid's: its conditions are its statement's.
    Compared c;
    bool unavailable = false;
    if (!makeCompared(m_chartCondition, kind, false, &c, error, &unavailable))
        return unavailable ? CompareStatus::Unavailable : CompareStatus::Failed;
    return finishCompare(c, valueField, out, error);
}

GridHost *TRPBaseOpt::openGridView()
{
    if (!checkOutputRight(Output::Grid))
        return nullptr;
    TRPBaseFmt *fmt = prepareReport();
    if (!fmt)
        return nullptr;
    // A form registers its grid view by a basis of its conditions; with none
    // chosen there is no class, and that is the user's to mend, not a fault
    // of the module.
    if (RPBaseGridClass.isNull()) {
        m_status = RunStatus::NoBasisChosen;
        QAVMsgDlg(MessageCode::NoBasisChosen, {}, Interaction::Warning, QString());
        return nullptr;
    }
    std::unique_ptr<QWidget> w = makeForm<GridHost>(RPBaseGridClass, this, QStringLiteral("grid view"), &m_lastError);
    if (!w) {
        formFailed();
        return nullptr;
    }
    // A comparison wanted runs beside the main statement, in its worker. One
    // that cannot be made is said by the grid, which shows the run without it.
    if (m_comparison != ComparePeriod::None) {
        Compared c;
        QString why;
        bool unavailable = false;
        if (makeCompared(fmt->condition(), m_comparison, session()->settings().compareFellOut, &c, &why, &unavailable)) {
            m_compared = std::move(c);
            QList<TRPBaseFmt *> companions{m_compared.all.get()};
            if (m_compared.top)
                companions << m_compared.top.get();
            fmt->setCompanions(companions);
            m_compared.ran = true;   // once openData has run them; a failed run fails the grid too
        }
    }
    auto *grid = qobject_cast<GridHost *>(w.get());
    if (!grid->fillFor(fmt, this)) {
        m_compared = Compared();
        m_status = grid->fillCancelled() ? RunStatus::Cancelled : RunStatus::DatabaseFailed;
        return nullptr;
    }
    m_status = RunStatus::Ok;
    if (session()->settings().useConditionStore)
        saveConditions();
    w.release();
    return grid;
}

TRPBaseGrid *TRPBaseOpt::openGrid()
{
    GridHost *grid = openGridView();
    return grid ? grid->gridForm() : nullptr;
}

void TRPBaseOpt::runFor(Output output)
{
    // One run at a time: the toolbar stays live while a statement runs.
    if (m_running)
        return;
    // The buttons are disabled without their right; a command that reaches
    // here some other way is refused all the same.
    if (output != Output::Grid && !checkOutputRight(output))
        return;
    m_running = true;
    if (output == Output::Grid) {
        if (GridHost *grid = openGridView()) {
            grid->showWindow();
            emit reportReady(currentFormat(), output);
        }
    } else if (TRPBaseFmt *fmt = runReport()) {
        emit reportReady(fmt, output);
    }
    m_running = false;
}

void TRPBaseOpt::noteRange(const QString &caption, const QString &from, const QString &to)
{
    // Texts compare as the statement compares codes and periods.
    if (!from.isEmpty() && !to.isEmpty() && from > to)
        m_reversedRanges << tr("%1 runs backwards: %2 ~ %3.").arg(caption.trimmed(), from, to);
}

QString TRPBaseOpt::noRowsText() const
{
    return QStringList(QStringList{tr("No rows for these conditions.")} + m_reversedRanges).join(QLatin1Char(' '));
}
