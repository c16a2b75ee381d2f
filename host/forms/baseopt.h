#pragma once

// TRPBaseOpt, the base of condition forms: the framework's fields and
// controls, the virtual operations, the toolbar and the user's rights
// (baseopt.cpp), the saved conditions, and the run of the report up to its
// rows or its grid (runpipeline.cpp). The print format it runs is a
// TRPBaseFmt (basefmt.h); the grid view it opens is reached through GridHost
// (gridhost.h), as the grid window lives in the layer above.

#include "core/reportfw_global.h"

#include "controls/controls.h"
#include "data/rights.h"
#include "forms/comparison.h"
#include "forms/form.h"
#include "forms/radical.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class GridHost;
class TField;
class TRPBaseFmt;
class TRPBaseGrid;
class TurADODataSet;
class TurConditionStorage;
class TurDECoder;

class REPORTFW_EXPORT TRPBaseOpt : public TfrmRadical
{
    Q_OBJECT
    // For the windows below the forms (the chart's) that name their files.
    Q_PROPERTY(QString ReportPeriod READ reportPeriod)
public:
    Q_INVOKABLE explicit TRPBaseOpt(QWidget *owner);
    ~TRPBaseOpt() override;

    // Framework fields of the condition form.
    TurDECoder *Decoder = nullptr;
    TurADODataSet *ChartDataSet = nullptr;
    FormClass RPBaseFmtClass;
    FormClass RPBaseGridClass;
    bool DateFlag = false;
    QString DateSeparator = QStringLiteral("/");
    QString CondOne;
    QString CondTwo;
    QString CondThr;
    TToolBar *ToolBar = nullptr;
    // The signed-in user's permissions, bits of Permission.
    quint8 PermissionFlags = 0;
    enum Permission : quint8 {
        PermitPreview = UserRights::MayPreview,
        PermitPrint = UserRights::MayPrint,
        PermitExport = UserRights::MayExport,
        PermitGrid = UserRights::MayGrid,
        PermitChart = UserRights::MayChart,
    };
    // What a run is for; the host decides how to give the rows.
    enum class Output { Preview, Print, Export, Grid };
    Q_ENUM(Output)
    qint32 DisplayDecimals = 2;

    // Inherited controls of the base layout.
    TurPageControl *pgPageCtrl = nullptr;
    TTabSheet *tbsBase = nullptr;
    TTabSheet *tbsSigninNote = nullptr;
    TLabel *lblStyleName = nullptr;
    TDcComboBox *cboStyleName = nullptr;
    TPanel *pnlFixStyle = nullptr;
    TurEdit *edtSignin = nullptr;
    TurEdit *edtSigninID = nullptr;
    TMemo *mmoNote = nullptr;
    TurEdit *edtNoteID = nullptr;
    TPanel *pnlToolbar = nullptr;
    TurConditionStorage *CondStore = nullptr;

    // The period of the last run: the value of its first condition line
    // (CondOne, after its caption), which names the period by the framework's
    // convention. Exports are named after it (ReportOutput::exportFileName).
    QString reportPeriod() const;

    // Refuses (with the message) a user who has none of the preview, print,
    // export and grid rights.
    bool BeforeStart() override;

    // Virtual operations of condition forms, declared after the inherited
    // ones in this order (the virtual-table order modules are built against).
    virtual bool MakeCondition(QVariant &Cond);
    // Nothing in this host calls it; it keeps its place before DoChart.
    virtual bool EndDesign();
    virtual bool DoChart();
    // The run's condition array with its top-N cut off, for figures over
    // everyone (the grid's others row). True when Cond held a cut that is
    // now off; the base knows no cut and leaves Cond alone.
    virtual bool ConditionWithoutTop(QVariant &Cond) const;
    // The period of a condition array as months, yyyyMM ("" for an open
    // bound), and the array with its period set: what the framework shifts
    // for a comparison with another period. False when the report's
    // conditions have no period; the base knows none.
    virtual bool ConditionPeriod(const QVariant &Cond, QString &From, QString &To) const;
    virtual bool ConditionWithPeriod(QVariant &Cond, const QString &From, const QString &To) const;

    void SetRPBaseFmtClass(const FormClass &cls) { RPBaseFmtClass = cls; }
    void SetUseRPSQL(bool use) { m_useRPSQL = use; }
    bool useRPSQL() const { return m_useRPSQL; }

    // OnGetText hook for number fields: the value with DisplayDecimals decimals.
    void NumberFieldGetText(TField *sender, QString &text, bool displayText);

    // The cost rule of ChartDataSet, whose rows come from the form's own
    // statement (TRPBaseFmt::GetSQL): for a user without the cost right,
    // every number field is masked but those the format that built the
    // statement registered as cost objects that are no money (quantities).
    // A statement from no format shows no figures to such a user.
    void takeCostRule(const TRPBaseFmt &format);
    // The condition array of the chart's statement (GetSQL's), for its comparison.
    void noteChartCondition(const QVariant &cond) { m_chartCondition = cond; }

    // Start: saved conditions restored, FormInit, BeforeStart. False when the
    // start was refused.
    bool Start();

    // The report's run up to its statement: FormInit, MakeCondition, the
    // print format from RPBaseFmtClass (owned by this form, replacing the
    // previous one), its FormInit, SetupRPCtrlObj, SetupRPCtrlField and
    // MakeSQLCommand. Null when the conditions were refused or no format could
    // be made (the message has been shown).
    TRPBaseFmt *prepareReport();
    // prepareReport, then the joined statement on the company database into
    // the format's urADODataSet1. Null on any failure, with its message shown;
    // the form keeps everything the user entered.
    TRPBaseFmt *runReport();
    // The grid view of a run: prepareReport, the grid from RPBaseGridClass
    // (owned by this form), its DoMyReport (which runs the statement) and its
    // title, cost rule and footer. Null on any failure with its message
    // shown, when cancelled, or without the grid right.
    TRPBaseGrid *openGrid();
    // Cancelled: the user stopped the statement; nothing changed.
    // NoBasisChosen: the conditions choose no grid view (the form registers
    // its grid class by a basis the user has not chosen); the rest of the
    // report can still be made.
    enum class RunStatus { NotRun, Ok, Refused, FormatFailed, DatabaseFailed, Cancelled, NotPermitted, NoBasisChosen };
    RunStatus lastRunStatus() const { return m_status; }
    // Whether the signed-in user may give the report this way (the right of
    // its toolbar button). checkOutputRight says why not, with the run's
    // status NotPermitted; the window and the batch both ask it first.
    bool permits(Output output) const;
    bool checkOutputRight(Output output);
    QString lastError() const { return m_lastError; }
    TRPBaseFmt *currentFormat() const { return m_format.get(); }
    // The whole of a field over everyone: a print format of the last run's
    // class made for its conditions without the top-N cut
    // (ConditionWithoutTop), its statement run as the main one is (same
    // rights, same connection, cancellable), the field summed over its rows.
    // NoCut: the last run cut nothing off, so its own rows are the whole.
    enum class WholeStatus { NoCut, Ok, Failed, Cancelled };
    WholeStatus wholeOfField(const QString &field, double *total, QString *error);

    // The comparison with another period wanted of the grid runs (the grid
    // window's choice): with one, the next grid run makes the compared
    // period's statement too and runs it beside the main one, in the same
    // worker. None by default.
    void setComparison(ComparePeriod kind) { m_comparison = kind; }
    ComparePeriod comparison() const { return m_comparison; }
    // The comparison's condition array for cond: the period shifted
    // (ConditionPeriod, ConditionWithPeriod), the top-N cut off unless
    // keepTop, the rest as it is. False with the reason, in the user's
    // language, in *why.
    bool comparisonCondition(const QVariant &cond, ComparePeriod kind, bool keepTop, QVariant *out, QString *why) const;
    // The compared period of the last run: print formats of its class made
    // for comparisonCondition of its conditions, their statements run as the
    // main one is (same rights, same connection, one Cancel), the rows keyed
    // and ranked (PeriodComparison::build) by valueField. With withTop the
    // period's own top-N cut is run too, for those who fell out of it.
    // Rows run beside the main statement are taken as they are.
    enum class CompareStatus { Ok, Unavailable, Failed, Cancelled };
    CompareStatus comparePeriod(ComparePeriod kind, const QString &valueField, bool withTop, PeriodComparison *out,
                                QString *error);
    // The same for the conditions of the chart's statement (the last one a
    // format made through GetSQL for this form).
    CompareStatus compareChart(ComparePeriod kind, const QString &valueField, PeriodComparison *out, QString *error);

    // A from-to range of the conditions, noted by MakeCondition as it builds
    // them (the caption names it to the user): the statement keeps a range
    // that runs backwards, and a run that gives no rows says it does.
    void noteRange(const QString &caption, const QString &from, const QString &to);
    // What a window says of a run that gave no rows: that none came for
    // these conditions, and which of the ranges the last run noted run
    // backwards.
    QString noRowsText() const;

    // The saved conditions of this user and report.
    QString conditionFile() const;
    void restoreConditions();
    bool saveConditions();

signals:
    // A run produced its rows; what to do with them (preview, print, export,
    // grid) is the host's.
    void reportReady(TRPBaseFmt *format, TRPBaseOpt::Output output);

public slots:
    // Toolbar commands of the base layout.
    void actPreviewClick(QObject *sender);
    void actPrintClick(QObject *sender);
    void actExportClick(QObject *sender);
    void actGridClick(QObject *sender);
    void actChartClick(QObject *sender);
    void actCloseClick(QObject *sender);

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The run (runpipeline.cpp): for the toolbar's commands, the grid view
    // as the run made it, and a print format or grid view that could not be
    // made (status FormatFailed, the message shown).
    void runFor(Output output);
    GridHost *openGridView();
    void formFailed();
    QString chartMask(const TField *field) const;
    QStringList m_shownFigures;   // of ChartDataSet, by the last statement's format
    QList<QKeyCombination> m_toolbarKeys;   // the toolbar's commands from the keyboard
    void applyPermissions();
    bool m_running = false;   // a run is under way (its statement may still run)
    bool m_useRPSQL = true;
    bool m_started = false;
    RunStatus m_status = RunStatus::NotRun;
    QString m_lastError;
    std::unique_ptr<TRPBaseFmt> m_format;
    QStringList m_reversedRanges;   // of the last run's conditions, as the user reads them
    // The compared period of the last run: its formats (the period over
    // everyone, and with its own cut), made beside the run or when asked.
    struct Compared
    {
        ComparePeriod kind = ComparePeriod::None;
        QVariant cond;                       // the main run's conditions they were made for
        std::unique_ptr<TRPBaseFmt> all;
        std::unique_ptr<TRPBaseFmt> top;     // null: not made (no cut, or not asked)
        bool ran = false;                    // their statements have run
    };
    Compared m_compared;
    ComparePeriod m_comparison = ComparePeriod::None;
    QVariant m_chartCondition;
    // Formats of RPBaseFmtClass for comparisonCondition of cond, their
    // statements made; false with *error (for the user when *unavailable).
    bool makeCompared(const QVariant &cond, ComparePeriod kind, bool withTop, Compared *out, QString *error,
                      bool *unavailable);
    CompareStatus finishCompare(Compared &c, const QString &valueField, PeriodComparison *out, QString *error);
};
