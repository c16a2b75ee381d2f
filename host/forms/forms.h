#pragma once

// The framework's base forms: TForm (every window), TfrmRadical (condition
// forms and grids), TRPBaseOpt (condition forms), TRPBaseFmt and TRPDetailFmt
// (print formats). Each constructor applies
// its class's layout (see layout.h) after its base's, so a form is complete
// when its constructor returns; a faulty layout throws LayoutError out of the
// constructor and nothing of the form remains.

#include "core/reportfw_global.h"

#include "controls/controls.h"
#include "data/rights.h"
#include "report/report.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>

class Session;
class TurADODataSet;
class TurConditionStorage;
class TurDECoder;
class TField;
class TRPBaseFmt;
class TRPBaseGrid;

// A class reference with its virtual owner-taking constructor.
struct FormClass
{
    const QMetaObject *meta = nullptr;
    QWidget *(*construct)(QWidget *owner) = nullptr;

    template<class T>
    static FormClass of()
    {
        return {&T::staticMetaObject, [](QWidget *owner) -> QWidget * { return new T(owner); }};
    }
    bool isNull() const { return !meta; }
    QString name() const { return meta ? QString::fromLatin1(meta->className()) : QString(); }
    QWidget *create(QWidget *owner) const { return construct ? construct(owner) : nullptr; }
    bool operator==(const FormClass &o) const { return meta == o.meta; }
};

// Every window of the framework: its design geometry and caption as the
// layouts set them, the session it works in and the catalogue messages.
class REPORTFW_EXPORT TForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE setTextHeight)
public:
    Q_INVOKABLE explicit TForm(QWidget *owner);
    ~TForm() override;

    int Left() const { return m_designPos.x(); }
    void setLeft(int v);
    int Top() const { return m_designPos.y(); }
    void setTop(int v);
    int Width() const { return width(); }
    void setWidth(int v) { resize(v, height()); }
    int Height() const { return height(); }
    void setHeight(int v) { resize(width(), v); }
    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &v) { setWindowTitle(v); }
    int PixelsPerInch() const { return m_ppi; }
    void setPixelsPerInch(int v) { m_ppi = v; }
    int TextHeight() const { return m_textHeight; }
    void setTextHeight(int v) { m_textHeight = v; }

    // The session this form works in (its owner's, or a private offline one).
    Session *session() const;

    // Shows the catalogue message of code; answers the button pressed.
    int QAVMsgDlg(const QString &code, const QStringList &args, int style, const QString &last);

protected:
    // Applies the layout resource of className; throws LayoutError.
    void applyLayout(const char *className);
    void hideEvent(QHideEvent *event) override;

private:
    QPoint m_designPos;
    int m_ppi = 96;
    int m_textHeight = 12;
    mutable QPointer<Session> m_privateSession;
};

// The base of condition forms and grids: start-up and lookups.
class REPORTFW_EXPORT TfrmRadical : public TForm, public LookupHost
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TfrmRadical(QWidget *owner);
    ~TfrmRadical() override;

    // Virtual operations, in the order the class declares them (its
    // virtual-table order).
    virtual bool BeforeStart();
    // A lookup asked on a control (F2, or the button of a button edit).
    virtual void OpenF2Window(quint16 &key, QWidget *sender);
    virtual void FormInit();

    // The framework's lookup window over table: codes and names from the
    // company database. fields names the columns whose values are answered,
    // joined by ';'. Answers "" when cancelled or when there is nothing to show.
    QString OpenF2Form(const QString &table, const QString &lookupCode, const QStringList &values,
                       const QStringList &fields, bool multiSelect, bool allowEmpty, const QString &filter);
    // Places the ';'-separated parts of a lookup answer into up to three
    // controls; an empty answer leaves them as they are.
    void PutDatas(const QString &text, QWidget *first, QWidget *second, QWidget *third);

public slots:
    // OnDialog handler of button edits: the same lookup as the F2 key.
    void urDBButtonEditDialog(QObject *sender);

protected:
    void lookupRequested(quint16 key, QWidget *control) override;

private:
    // The control a lookup is being asked on, while OpenF2Window runs.
    QPointer<QWidget> m_lookupControl;
};

class REPORTFW_EXPORT TRPBaseOpt : public TfrmRadical
{
    Q_OBJECT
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

    // Refuses (with the message) a user who has none of the preview, print,
    // export and grid rights.
    bool BeforeStart() override;

    // Virtual operations of condition forms, declared after the inherited
    // ones in this order (the virtual-table order modules are built against).
    virtual bool MakeCondition(QVariant &Cond);
    // Nothing in this host calls it; it keeps its place before DoChart.
    virtual bool EndDesign();
    virtual bool DoChart();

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

    // Start: saved conditions restored, FormInit, BeforeStart. False when the
    // start was refused.
    bool Start();

    // The report's run up to its statement: FormInit, MakeCondition, the
    // print format from RPBaseFmtClass (owned by this form, replacing the
    // previous one), its FormInit, SetupRPCtrlObj, SetupRPCtrlField and
    // MakeSQLCommand. Null when the conditions were refused or no format could
    // be made (the message has been shown).
    TRPBaseFmt *PrepareReport();
    // PrepareReport, then the joined statement on the company database into
    // the format's urADODataSet1. Null on any failure, with its message shown;
    // the form keeps everything the user entered.
    TRPBaseFmt *RunReport();
    // The grid view of a run: PrepareReport, the grid from RPBaseGridClass
    // (owned by this form), its DoMyReport (which runs the statement) and its
    // title, cost rule and footer. Null on any failure with its message
    // shown, when cancelled, or without the grid right.
    TRPBaseGrid *OpenGrid();
    // Cancelled: the user stopped the statement; nothing changed.
    enum class RunStatus { NotRun, Ok, Refused, FormatFailed, DatabaseFailed, Cancelled, NotPermitted };
    RunStatus lastRunStatus() const { return m_status; }
    // Whether the signed-in user may give the report this way (the right of
    // its toolbar button). checkOutputRight says why not, with the run's
    // status NotPermitted; the window and the batch both ask it first.
    bool permits(Output output) const;
    bool checkOutputRight(Output output);
    QString lastError() const { return m_lastError; }
    TRPBaseFmt *currentFormat() const { return m_format.get(); }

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
    void runFor(Output output);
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
};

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
    bool OpenData(QString *error);
    // The last OpenData was stopped by the user.
    bool lastOpenCancelled() const { return m_openCancelled; }

    // Registers a control of the report or a field of urADODataSet1 by name.
    // With FormatFlag on, its numbers show in the style (FormatByNumStyle);
    // a money object is masked for a user without the cost right.
    void AddRPCostObj(const QString &name, bool money, qint32 style);
    const QList<CostObject> &costObjects() const { return m_costObjects; }
    // value as text in a number style: its decimals, digit grouping.
    QString FormatByNumStyle(long double value, qint32 style) const;

    // The permission bit that shows cost figures (amounts, profits); without
    // it every money cost object prints and shows as costMask.
    static constexpr quint8 CostPermission = UserRights::MaySeeCost;
    static QString costMask() { return QStringLiteral("****"); }
    bool showsCost() const;
    // Puts the cost objects' formatting and masking on the fields of
    // urADODataSet1 and on the report's controls (after the rows arrive, and
    // before every pass).
    void applyCostObjects();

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

private:
    QList<CostObject> m_costObjects;
    bool m_openCancelled = false;
    bool m_setUp = false;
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
