#pragma once

// Print formats: TRPBaseFmt (the statement parts, the data set, number
// styles, cost objects and the report with the framework's page header and
// footer) and TRPDetailFmt (a detail band, the summary, note and sign-in line).

#include "core/reportfw_global.h"

#include "data/rights.h"
#include "forms/form.h"
#include "report/report.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class TRPBaseOpt;
class TurADODataSet;

// Print formats: the statement parts, the data set and number styles.
class REPORTFW_EXPORT TRPBaseFmt : public TForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRPBaseFmt(QWidget *owner);
    ~TRPBaseFmt() override;

    TurADODataSet *urADODataSet1 = nullptr;
    bool DateFlag = false;
    QString DateSeparator = QStringLiteral("/");
    QString SQLSelect;
    QString SQLFrom;
    QString SQLWhere;
    QString SQLGroupOrder;
    // Decimals by number style: 0 whole numbers, 1 quantities, 2 unit prices,
    // 3 rates, 4 money.
    QList<qint32> StyleDecimals{0, 2, 4, 4, 2};
    bool FormatFlag = false;

    struct CostObject
    {
        QString name;
        bool money;
        qint32 style;
    };

    // Virtual operations, in the order the class declares them.
    virtual void FormInit();
    virtual bool MakeSQLCommand(const QVariant &Cond);
    virtual void SetupRPCtrlObj();
    virtual void SetupRPCtrlField();

    // The data-rights condition of the signed-in user for a table, to append
    // to a where-text; "" for an unrestricted user.
    QString AddSecurity(const QString &table, const QString &alias, const QString &field,
                        const QString &extra1, const QString &extra2) const;
    // The statement for a condition array: the format set up (FormInit,
    // SetupRPCtrlObj, SetupRPCtrlField, once), MakeSQLCommand, then the parts
    // joined. The condition form it was made for takes its cost rule.
    QString GetSQL(const QVariant &Cond);
    // FormInit, SetupRPCtrlObj and SetupRPCtrlField, the first time only.
    void setUp();
    QString joinedSQL() const { return SQLSelect + SQLFrom + SQLWhere + SQLGroupOrder; }
    // Runs joinedSQL on the company database into urADODataSet1, then gives
    // the fields registered as cost objects their number style.
    //
    // While the condition form is on screen the statement runs in a thread of
    // its own on a second connection, so the window keeps repainting; after a
    // moment a busy window offers Cancel, which stops the statement in the
    // database. The rows are taken only when the statement completes.
    bool openData(QString *error);
    // Formats whose statements the next openData runs after this one's, on
    // the same connection in the same worker (one Cancel stops them all),
    // each into its own urADODataSet1; cleared by that openData. A compared
    // period is run so beside the main one.
    void setCompanions(const QList<TRPBaseFmt *> &formats)
    {
        m_companions.clear();
        for (TRPBaseFmt *f : formats)
            m_companions << f;
    }
    // The last openData was stopped by the user.
    bool lastOpenCancelled() const { return m_openCancelled; }

    // The condition array the last run made the statement from.
    const QVariant &condition() const { return m_condition; }
    void setCondition(const QVariant &cond) { m_condition = cond; }
    // The lines behind one salesperson's figure (MakeLinesSQL on condition())
    // into rows, labelled and under the cost rule of the ranking's fields.
    // False with the reason in *error; *none is set when the format has no
    // lines statement. With busyParent on screen the statement runs as
    // openData's does there: in a worker, under a busy window over
    // busyParent whose Cancel stops it (*cancelled then).
    bool openLines(const QString &salesperson, TurADODataSet *rows, QString *error, bool *none = nullptr,
                   QWidget *busyParent = nullptr, bool *cancelled = nullptr);

    // Registers a control of the report or a field of urADODataSet1 by name.
    // With FormatFlag on, its numbers show in the style (FormatByNumStyle);
    // a money object is masked for a user without the cost right.
    void AddRPCostObj(const QString &name, bool money, qint32 style);
    const QList<CostObject> &costObjects() const { return m_costObjects; }
    // value as text in a number style: its decimals, digit grouping.
    QString FormatByNumStyle(long double value, qint32 style) const;

    // The run's conditions as the report's header words them, a line each:
    // the grid's title lines and the subject of every PDF of the report. The
    // base gives the condition form's description lines (those not empty); a
    // format whose header words them otherwise gives its own once
    // MakeSQLCommand has filled the header.
    virtual QStringList conditionTexts() const;

    // The permission bit that shows cost figures (amounts, profits); without
    // it every money cost object prints and shows as costMask.
    static constexpr quint8 CostPermission = UserRights::MaySeeCost;
    static QString costMask() { return QStringLiteral("****"); }
    bool showsCost() const;
    // Puts the cost objects' formatting and masking on the fields of
    // urADODataSet1 and on the report's controls (after the rows arrive, and
    // before every pass).
    void applyCostObjects();
    // The same for the fields of another data set of this format's rows (the
    // lines behind a figure).
    void applyCostObjects(TurADODataSet *rows) const;

    // The report and the framework's controls of its page header and footer.
    TQuickRep *QuickRep1 = nullptr;
    TQRBand *bndPageHeader = nullptr;
    TQRBand *bndPageFooter = nullptr;
    TQRLabel *lblCompany = nullptr;
    TQRLabel *lblReportName = nullptr;
    TQRShape *shpReportName = nullptr;
    TQRLabel *lblNowTimeC = nullptr;
    TQRLabel *lblNowTime = nullptr;
    TQRLabel *lblPage = nullptr;
    TQRSysData *lblPageNo = nullptr;
    TQRLabel *lblMake = nullptr;
    TQRLabel *lblNowDate = nullptr;
    TQRLabel *lblUserName = nullptr;
    TQRLabel *lblPageState = nullptr;

    // One pass of the report over urADODataSet1; false with the message
    // shown when an event failed or the pass was cancelled.
    bool preparePages(const TQuickRep::Progress &progress = {});

public slots:
    // The report's before-print, bound in the base layout: fills the
    // framework's controls. Formats that handle it call this first.
    virtual void QuickRep1BeforePrint(QObject *Sender, bool &PrintReport);

protected:
    // The condition form this format was made for, if any.
    TRPBaseOpt *conditionForm() const;
    virtual void fillFrameworkControls();

public:
    // Declared last, so the virtual table of a module built before them
    // keeps its order.
    // The statement for the lines behind one salesperson's figure under the
    // same condition array as MakeSQLCommand: one row a line, its value in a
    // column named as the ranking's value field and signed as the ranking
    // counts it, so the values add up to the figure. "" (the default): the
    // format has no lines to show.
    virtual QString MakeLinesSQL(const QVariant &Cond, const QString &Salesperson);
    // The caption of a column of those lines; "" keeps the field's name.
    virtual QString linesCaption(const QString &field) const;

private:
    QList<CostObject> m_costObjects;
    bool m_openCancelled = false;
    QList<QPointer<TRPBaseFmt>> m_companions;
    bool m_setUp = false;
    QVariant m_condition;
};

class REPORTFW_EXPORT TRPDetailFmt : public TRPBaseFmt
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRPDetailFmt(QWidget *owner);

    TQRBand *bndDetail = nullptr;
    TQRBand *bndSummary = nullptr;
    TQRShape *QRShape2 = nullptr;
    TQRMemo *mmoNote = nullptr;
    TQRLabel *lblEndPage = nullptr;
    TQRLabel *lblSignin = nullptr;

protected:
    void fillFrameworkControls() override;
};
