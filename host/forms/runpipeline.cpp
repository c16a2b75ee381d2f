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
    auto *grid = qobject_cast<GridHost *>(w.get());
    if (!grid->fillFor(fmt, this)) {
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
