/*
 * Runs the option form of the sales ranking: it sets the fields up, turns them into a condition,
 * and draws the chart. BeforeStart prepares the fields and FormInit picks the grid class from the
 * basis chosen in rgOrder. MakeCondition and DoChart both go through BuildCondition, so report and
 * chart read and check the fields alike. The condition is a nested list read by position, and the
 * other condition methods rewrite a copy of it without touching the form.
 */
#include "condition/vedrin4o.h"

#include "chart/chartview.h"
#include "core/messagecodes.h"
#include "core/utils.h"
#include "data/dataset.h"
#include "format/vedrin4r.h"
#include "forms/conditionstore.h"
#include "forms/decoder.h"
#include "forms/layout.h"
#include "grid/vedrin4g_1.h"
#include "grid/vedrin4g_2.h"
#include "session/session.h"

#include <QDialog>

#include <memory>

Toptvedrin4::Toptvedrin4(QWidget *owner) : TRPBaseOpt(owner)
{
    applyLayout("Toptvedrin4");
    ComponentBinder(this)(edEmployee01, "edEmployee01")(edEmployee02, "edEmployee02")(rgOrder, "rgOrder")(
        edYM01, "edYM01")(edYM02, "edYM02")(chkShow, "chkShow")(spTop, "spTop")(UpDown1, "UpDown1")
        .finish();
}

// The count keeps its text while disabled and still goes into the condition, with the unticked
// state beside it.
void Toptvedrin4::chkShowClick(QObject *)
{
    const bool on = chkShow->Checked();
    spTop->setEnabledState(on);
    UpDown1->setEnabledState(on);
}

void Toptvedrin4::spTopKeyPress(QObject *, QChar &key)
{
    // Character 8 is backspace, let through so that digits can be deleted. Only typed keys are
    // filtered here; BuildCondition checks the whole text.
    if (key == QChar(8) || (key >= u'0' && key <= u'9'))
        return;
    key = QChar(0);
}

void Toptvedrin4::spTopExit(QObject *)
{
    // Only a truly empty text becomes 10. Blanks stay, since BuildCondition takes them as no
    // limit.
    if (spTop->Text().isEmpty())
        spTop->setText(QStringLiteral("10"));
}

void Toptvedrin4::rgOrderClick(QObject *)
{
    TToolButton *chart = ToolBar->ChartButton();
    switch (rgOrder->ItemIndex()) {
    case 0:
    case 1:
        // Bases 0 and 1 need both permission bits; lacking either one disables the button. Basis
        // 2, or none chosen, follows the sibling button instead.
        chart->setEnabledState((PermissionFlags & PermitChart) && (PermissionFlags & PermitGrid));
        break;
    default:
        chart->setEnabledState(ToolBar->SiblingButton()->Enabled());
        break;
    }
}

bool Toptvedrin4::BeforeStart()
{
    // Shown before the framework's start, which then sees the button.
    ToolBar->ChartButton()->setVisibleState(true);
    if (!TRPBaseOpt::BeforeStart())
        return false;
    // Called directly because no click has happened yet, so the button would not otherwise match
    // the basis already chosen.
    rgOrderClick(nullptr);
    for (TurMaskEdit *ym : {edYM01, edYM02}) {
        // With "/" as separator, "2025/12" becomes "202512"; with an empty one there is nothing to
        // strip.
        if (!DateSeparator.isEmpty())
            ym->setText(QString(ym->Text()).remove(DateSeparator));
    }
    // The texts lose their separators first, so the mask never meets them.
    for (TurMaskEdit *ym : {edYM01, edYM02})
        ym->setEditMask(GetDateFormat(DateFlag, DateSeparator, 6));
    // This caption is more than a label: BuildCondition copies it into the condition, and CondTwo
    // and the chart's value column show it, so it has to be set before any of them is made.
    rgOrder->setItem(0, Decoder->GetInfo(7, QStringLiteral("CAA006")) == QLatin1String("F") ? tr("金额") : tr("本币金额"));
    chkShowClick(this);
    return true;
}

void Toptvedrin4::OpenF2Window(quint16 &key, QWidget *sender)
{
    TRPBaseOpt::OpenF2Window(key, sender);
    if (sender == edEmployee01 || sender == edEmployee02) {
        const QString chosen = OpenF2Form(QStringLiteral("QAVDBA"), QStringLiteral("001"), QStringList(),
                                          QStringList{QStringLiteral("DBA001")}, false, false, QString());
        PutDatas(chosen, sender, nullptr, nullptr);
    }
}

void Toptvedrin4::FormInit()
{
    TRPBaseOpt::FormInit();
    // One format class serves all three bases; the basis reaches it through the condition. DoChart
    // creates its format from this class too.
    SetRPBaseFmtClass(FormClass::of<Tfmtvedrin4>());
    SetUseRPSQL(false);
    switch (rgOrder->ItemIndex()) {
    case 0: RPBaseGridClass = FormClass::of<Tgrdvedrin4>(); break;
    case 1: RPBaseGridClass = FormClass::of<Tgrdvedrin4_1>(); break;
    case 2: RPBaseGridClass = FormClass::of<Tgrdvedrin4_2>(); break;
    default: break;   // no basis chosen: the class stays as it was
    }
}

// Cond is filled even when the result is false, so a caller must go by the result and not by
// whether Cond holds something.
bool Toptvedrin4::BuildCondition(QVariant &Cond)
{
    // The qualified name matters: a plain MakeCondition call would reach this class's own, which
    // calls BuildCondition again without end.
    TRPBaseOpt::MakeCondition(Cond);
    const QString start = TransDateIn(edYM01->Text(), DateFlag, DateSeparator);
    const QString end = TransDateIn(edYM02->Text(), DateFlag, DateSeparator);
    if (spTop->Text().isEmpty())
        spTop->setText(QStringLiteral("10"));

    const QStringList items = rgOrder->Items();
    // The order is fixed, as the methods below index into it: 0 period, 1 employees, 2 basis index
    // and its three texts, 3 tick and count. A ticked box with 10 gives {true, "10"} at position
    // 3.
    Cond = QVariantList{
        QVariantList{start, end},
        QVariantList{edEmployee01->Text(), edEmployee02->Text()},
        QVariantList{qint32(rgOrder->ItemIndex()), items.value(0), items.value(1), items.value(2)},
        QVariantList{chkShow->Checked(), spTop->Text()},
    };

    bool result = true;
    // An empty end of the range is allowed and not checked. When both ends are bad the focus goes
    // to the first, and the count is not looked at until the period passes, so one attempt gives
    // one message.
    const bool startBad = !start.isEmpty() && !CheckDate(start, 6);
    if (startBad || (!end.isEmpty() && !CheckDate(end, 6))) {
        QAVMsgDlg(MessageCode::PeriodInvalid, QStringList(), 0, QString());
        // The user goes on where the fault is.
        (startBad ? edYM01 : edYM02)->setFocus();
        result = false;
    } else if (chkShow->Checked()) {
        // A count that is not a whole number the engines take (pasted or
        // restored) is refused here rather than dropped silently; blanks
        // alone mean "no limit".
        const QString count = spTop->Text();
        if (!Tfmtvedrin4::isBlankCount(count) && !Tfmtvedrin4::isTopCount(count)) {
            QAVMsgDlg(MessageCode::TopCountInvalid, QStringList(), 0, QString());
            result = false;
        }
    }
    return result;
}

bool Toptvedrin4::MakeCondition(QVariant &Cond)
{
    TRPBaseOpt::MakeCondition(Cond);
    const bool result = BuildCondition(Cond);
    // These lines show the texts as they stand in the fields, not the converted dates in Cond, and
    // are set even when the check failed.
    CondOne = edYM01->EditLabel()->Caption() + QStringLiteral(": ") + edYM01->Text() + QStringLiteral(" ~ ")
              + edYM02->Text();
    // With no basis chosen there is no item to name; the line then ends after its colon.
    CondTwo = rgOrder->Caption() + QStringLiteral("    : ") + rgOrder->Items().value(rgOrder->ItemIndex());
    CondThr = edEmployee01->Caption() + QStringLiteral("  : ") + edEmployee01->Text() + QStringLiteral(" ~ ")
              + edEmployee02->Text();
    // A range given backwards is run as given; a run without rows says so.
    noteRange(edYM01->EditLabel()->Caption(), edYM01->Text(), edYM02->Text());
    noteRange(edEmployee01->Caption(), edEmployee01->Text(), edEmployee02->Text());
    return result;
}

bool Toptvedrin4::ConditionWithoutTop(QVariant &Cond) const
{
    // Works on a copy, so Cond is unchanged when there is no limit to lift. {true, "10"} becomes
    // {false, "10"}. A condition too short to hold position 3 reads as unticked and returns here,
    // before the indexed writes.
    QVariantList cond = Cond.toList();
    QVariantList top = cond.value(3).toList();
    // The statement cuts only for a ticked box with a count it takes.
    if (!top.value(0).toBool() || !Tfmtvedrin4::topCount(top.value(1).toString()))
        return false;
    top[0] = false;
    cond[3] = top;
    Cond = cond;
    return true;
}

bool Toptvedrin4::ConditionPeriod(const QVariant &Cond, QString &From, QString &To) const
{
    // Missing entries read as empty strings, so even an empty condition gives true with both ends
    // empty.
    const QVariantList range = Cond.toList().value(0).toList();
    From = range.value(0).toString();
    To = range.value(1).toString();
    return true;
}

bool Toptvedrin4::ConditionWithPeriod(QVariant &Cond, const QString &From, const QString &To) const
{
    QVariantList cond = Cond.toList();
    // Without this check the write to position 0 would fall outside an empty list.
    if (cond.isEmpty())
        return false;
    // The dates go in as given, so they must already have the converted form BuildCondition
    // stores, as those from ConditionPeriod do.
    cond[0] = QVariantList{From, To};
    Cond = cond;
    return true;
}

// False comes back only when the chart view cannot be made. Refused conditions, a missing format
// and an empty result have told the user where needed and return true.
bool Toptvedrin4::DoChart()
{
    QString unit;
    QString decimalsKey;
    switch (rgOrder->ItemIndex()) {
    case 0:
        unit = tr("销售金额(元)");
        decimalsKey = QStringLiteral("CAA013");
        break;
    case 1:
        unit = tr("销售利润(元)");
        decimalsKey = QStringLiteral("CAA013");
        break;
    case 2:
        unit = tr("销售数量");
        decimalsKey = QStringLiteral("CAA010");
        break;
    default:
        break;
    }
    // With no basis chosen DisplayDecimals keeps its former value; a setting that is not a number
    // gives 0.
    if (!decimalsKey.isEmpty()) {
        bool ok = false;
        const qint32 decimals = Decoder->GetInfo(7, decimalsKey).toInt(&ok);
        DisplayDecimals = ok ? decimals : 0;
    }

    QString sql;
    QString period;
    {
        // A format that cannot be made is the report's fault, not the database's.
        std::unique_ptr<QWidget> made;
        try {
            // The format lives only to the end of this block, early returns included; the
            // statement and period text are copied out before it goes.
            made.reset(RPBaseFmtClass.create(this));
        } catch (const std::exception &e) {
            QAVMsgDlg(MessageCode::ReportNotMade, {QString::fromUtf8(e.what())}, Interaction::Error, QString());
            return true;
        }
        // The cast gives null both for no object and for one of another type, so one message
        // covers both.
        auto *format = qobject_cast<TRPBaseFmt *>(made.get());
        if (!format) {
            QAVMsgDlg(MessageCode::ReportNotMade, {QStringLiteral("the report registers no print format")},
                      Interaction::Error, QString());
            return true;
        }
        QVariant cond;
        // BuildCondition rather than MakeCondition: the chart gets the same checks but leaves
        // CondOne to CondThr alone and notes no ranges.
        if (!BuildCondition(cond))
            return true;
        sql = format->GetSQL(cond);
        if (const auto *ranking = qobject_cast<Tfmtvedrin4 *>(format))
            period = ranking->periodText();
    }
    if (sql.trimmed().isEmpty())
        return true;

    ChartDataSet->LoadFromString(Decoder->GetSQLData(sql, 0));
    if (ChartDataSet->recordCount() <= 0) {
        QAVMsgDlg(MessageCode::NoChartRows, QStringList(), Interaction::Warning, QString());
        return true;
    }

    // All fields are hidden first, so columns the statement also returns stay out of sight beside
    // the name and the value.
    for (TField *f : ChartDataSet->fields())
        f->setVisible(false);
    if (TField *name = ChartDataSet->findField(QStringLiteral("DBA002"))) {
        name->setDisplayLabel(tr("业务"));
        name->setVisible(true);
    }
    if (TField *value = ChartDataSet->findField(QStringLiteral("KEA025A"))) {
        value->setDisplayLabel(rgOrder->Items().value(rgOrder->ItemIndex()));
        value->setVisible(true);
        value->setDisplayWidth(20);
        value->setOnGetText([this](TField *sender, QString &text, bool displayText) {
            NumberFieldGetText(sender, text, displayText);
        });
    }

    const QString caption = tr("业务销售分析图(汇总)");
    {
        QString error;
        ChartView *view = ChartView::create(this, &error);
        if (!view) {
            ChartDataSet->close();
            QAVMsgDlg(MessageCode::ChartNotShown, {error}, Interaction::Error, QString());
            return false;
        }
        // Owns the dialog until the block ends. It is thus destroyed before the data set it draws
        // from is closed below.
        const std::unique_ptr<QDialog> window(view->dialog());
        view->setCaption(caption);
        view->SetChartTitle(caption);
        view->SetChartSubtitle(period);
        view->SetChartUnit(unit);
        view->setChartSource(ChartDataSet);
        view->SetChart1DSeries(QStringLiteral("DBA002"), QStringLiteral("KEA025A"), 1);
        session()->interaction().execModal(window.get());
    }
    ChartDataSet->close();
    return true;
}
