#include "forms/basefmt.h"

#include "core/messagecodes.h"
#include "core/utils.h"
#include "data/database.h"
#include "data/dataset.h"
#include "forms/baseopt.h"
#include "forms/busyselect.h"
#include "forms/layout.h"
#include "session/session.h"

#include <QLocale>

#include <utility>

TRPBaseFmt::TRPBaseFmt(QWidget *owner) : TForm(owner)
{
    applyLayout("TRPBaseFmt");
    ComponentBinder(this)(urADODataSet1, "urADODataSet1")(QuickRep1, "QuickRep1")(bndPageHeader, "bndPageHeader")(
        bndPageFooter, "bndPageFooter")(lblCompany, "lblCompany")(lblReportName, "lblReportName")(
        shpReportName, "shpReportName")(lblNowTimeC, "lblNowTimeC")(lblNowTime, "lblNowTime")(lblPage, "lblPage")(
        lblPageNo, "lblPageNo")(lblMake, "lblMake")(lblNowDate, "lblNowDate")(lblUserName, "lblUserName")(
        lblPageState, "lblPageState")
        .finish();
    // The footer says whether more pages follow.
    connect(lblPageState, &TQRCustomLabel::OnPrint, this, [this](QObject *, QString &text) {
        text = QuickRep1->onLastPage() ? tr("Last page") : tr("Continued");
    });
    Session *s = session();
    DateFlag = s->settings().dateFlag;
    DateSeparator = s->settings().dateSeparator;
    bool ok = false;
    const int qty = s->systemParameter(QStringLiteral("CAA010")).toInt(&ok);
    if (ok)
        StyleDecimals[1] = qty;
    const int money = s->systemParameter(QStringLiteral("CAA013")).toInt(&ok);
    if (ok)
        StyleDecimals[4] = money;
}

TRPBaseFmt::~TRPBaseFmt() = default;

void TRPBaseFmt::FormInit() {}

bool TRPBaseFmt::MakeSQLCommand(const QVariant &)
{
    SQLSelect.clear();
    SQLFrom.clear();
    SQLWhere.clear();
    SQLGroupOrder.clear();
    return true;
}

void TRPBaseFmt::SetupRPCtrlObj() {}

void TRPBaseFmt::SetupRPCtrlField() {}

QString TRPBaseFmt::MakeLinesSQL(const QVariant &, const QString &)
{
    return QString();
}

QString TRPBaseFmt::linesCaption(const QString &) const
{
    return QString();
}

bool TRPBaseFmt::openLines(const QString &salesperson, TurADODataSet *rows, QString *error, bool *none,
                           QWidget *busyParent, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    setUp();
    const QString sql = MakeLinesSQL(m_condition, salesperson);
    if (none)
        *none = sql.isEmpty();
    if (sql.isEmpty()) {
        *error = QStringLiteral("this report has no lines behind its figures");
        return false;
    }
    CompanyDb *db = session()->database();
    if (!db || !db->isOpen()) {
        *error = QStringLiteral("no company database is open");
        return false;
    }
    bool stopped = false;
    const bool ok = busyParent && busyParent->isVisible()
                        ? selectWithBusyWindow(*db, sql, rows, busyParent, error, &stopped)
                        : db->select(sql, rows, error);
    if (cancelled)
        *cancelled = stopped;
    if (!ok)
        return false;
    for (TField *f : rows->fields())
        if (const QString caption = linesCaption(f->fieldName()); !caption.isEmpty())
            f->setDisplayLabel(caption);
    applyCostObjects(rows);
    return true;
}

QString TRPBaseFmt::AddSecurity(const QString &table, const QString &alias, const QString &field, const QString &,
                                const QString &) const
{
    Q_ASSERT_X(alias.isEmpty(), "AddSecurity", "qualified rights fields are not supported");
    return session()->user().securityCondition(table, field);
}

void TRPBaseFmt::setUp()
{
    if (m_setUp)
        return;
    m_setUp = true;
    FormInit();
    SetupRPCtrlObj();
    SetupRPCtrlField();
}

QString TRPBaseFmt::GetSQL(const QVariant &Cond)
{
    setUp();
    MakeSQLCommand(Cond);
    setCondition(Cond);
    // The rows of this statement are the condition form's own (its chart):
    // the form shows them by this format's cost rule, and compares them
    // under these conditions.
    if (TRPBaseOpt *opt = conditionForm()) {
        opt->takeCostRule(*this);
        opt->noteChartCondition(Cond);
    }
    return joinedSQL();
}

bool TRPBaseFmt::openData(QString *error)
{
    CompanyDb *db = session()->database();
    if (!db || !db->isOpen()) {
        *error = QStringLiteral("no company database is open");
        return false;
    }
    m_openCancelled = false;
    QList<TRPBaseFmt *> formats{this};
    for (const QPointer<TRPBaseFmt> &f : std::exchange(m_companions, {}))
        if (f)
            formats << f.data();
    const TRPBaseOpt *opt = conditionForm();
    bool ok = true;
    if (opt && opt->isVisible()) {
        QList<std::pair<QString, TurADODataSet *>> selects;
        for (TRPBaseFmt *f : std::as_const(formats))
            selects.append({f->joinedSQL(), f->urADODataSet1});
        ok = selectAllWithBusyWindow(*db, selects, const_cast<TRPBaseOpt *>(opt), error, &m_openCancelled);
    } else {
        for (TRPBaseFmt *f : std::as_const(formats))
            if (!(ok = db->select(f->joinedSQL(), f->urADODataSet1, error)))
                break;
    }
    if (!ok)
        return false;
    for (TRPBaseFmt *f : std::as_const(formats))
        f->applyCostObjects();
    return true;
}

void TRPBaseFmt::AddRPCostObj(const QString &name, bool money, qint32 style)
{
    m_costObjects.append({name, money, style});
}

bool TRPBaseFmt::showsCost() const
{
    return session()->user().permissionFlags() & CostPermission;
}

void TRPBaseFmt::applyCostObjects(TurADODataSet *rows) const
{
    const bool cost = showsCost();
    for (const CostObject &o : std::as_const(m_costObjects)) {
        if (TField *f = rows->findField(o.name)) {
            // Through the field's own text, so the page, the grid and the
            // batch table show the same.
            if (FormatFlag)
                f->setDecimals(StyleDecimals.value(o.style, 2));
            f->setMaskText(o.money && !cost ? costMask() : QString());
        }
    }
}

void TRPBaseFmt::applyCostObjects()
{
    applyCostObjects(urADODataSet1);
    const bool cost = showsCost();
    for (const CostObject &o : std::as_const(m_costObjects)) {
        const bool masked = o.money && !cost;
        if (auto *label = QuickRep1->findChild<TQRCustomLabel *>(o.name))
            label->setMaskText(masked ? costMask() : QString());
    }
}

QStringList TRPBaseFmt::conditionTexts() const
{
    QStringList lines;
    if (const TRPBaseOpt *form = conditionForm())
        for (const QString &line : {form->CondOne, form->CondTwo, form->CondThr})
            if (!line.trimmed().isEmpty())
                lines << line;
    return lines;
}

TRPBaseOpt *TRPBaseFmt::conditionForm() const
{
    return qobject_cast<TRPBaseOpt *>(parentWidget());
}

void TRPBaseFmt::QuickRep1BeforePrint(QObject *, bool &)
{
    applyCostObjects();
    fillFrameworkControls();
}

void TRPBaseFmt::fillFrameworkControls()
{
    Session *s = session();
    const QDateTime at = QuickRep1->printTime();
    const QLocale c = QLocale::c();
    lblCompany->setCaption(s->systemParameter(QStringLiteral("COMPANYNAME")));
    if (lblReportName->Caption().isEmpty())
        lblReportName->setCaption(windowTitle());
    QuickRep1->setProperty("ReportTitle", lblReportName->Caption());
    lblNowTimeC->setCaption(tr("Time:"));
    lblNowTime->setCaption(c.toString(at.time(), QStringLiteral("hh:mm")));
    lblPage->setCaption(tr("Page:"));
    lblPageNo->setProperty("PageTemplate", tr("%1 of %2"));
    lblMake->setCaption(tr("Made:"));
    lblNowDate->setCaption(c.toString(at.date(), QStringLiteral("yyyy/MM/dd")));
    const UserRights &user = s->user();
    lblUserName->setCaption(user.userName().isEmpty() ? user.userId() : user.userName());
    // What every PDF of the report says of itself.
    QuickRep1->setProperty("ReportAuthor", lblUserName->Caption());
    QuickRep1->setProperty("ReportSubject", conditionTexts().join(QStringLiteral("; ")));
}

bool TRPBaseFmt::preparePages(const TQuickRep::Progress &progress)
{
    if (QuickRep1->prepare(progress))
        return true;
    if (!QuickRep1->error().isEmpty())
        QAVMsgDlg(MessageCode::ReportNotMade, {QuickRep1->error()}, Interaction::Error, QString());
    return false;
}

QString TRPBaseFmt::FormatByNumStyle(long double value, qint32 style) const
{
    return numberText(double(value), StyleDecimals.value(style, 2));
}

TRPDetailFmt::TRPDetailFmt(QWidget *owner) : TRPBaseFmt(owner)
{
    applyLayout("TRPDetailFmt");
    ComponentBinder(this)(bndDetail, "bndDetail")(bndSummary, "bndSummary")(QRShape2, "QRShape2")(mmoNote, "mmoNote")(
        lblEndPage, "lblEndPage")(lblSignin, "lblSignin")
        .finish();
}

void TRPDetailFmt::fillFrameworkControls()
{
    TRPBaseFmt::fillFrameworkControls();
    // The summary prints once, on the last page.
    lblEndPage->setCaption(tr("-- End --"));
    // The note and the sign-in line the user wrote on the condition form.
    const TRPBaseOpt *opt = conditionForm();
    mmoNote->setLines(opt && opt->mmoNote ? opt->mmoNote->Lines() : QStringList());
    lblSignin->setCaption(opt && opt->edtSignin ? opt->edtSignin->Text() : QString());
}
