/*
 * Base behaviour of a report's condition form, from opening to closing. The constructor binds the
 * layout's controls and copies the signed-in user's rights into PermissionFlags, which the toolbar
 * state, the output checks and the chart's cost mask then read. Start restores saved conditions,
 * initialises the form, sets the buttons and lets BeforeStart refuse; only an accepted start lets
 * closeEvent save the conditions again. The condition hooks here are neutral defaults for derived
 * forms to override. Preview, print, export and grid commands go to runFor, while the chart
 * command calls DoChart.
 */
#include "forms/baseopt.h"

#include "core/messagecodes.h"
#include "core/utils.h"
#include "data/dataset.h"
#include "forms/basefmt.h"
#include "forms/conditionstore.h"
#include "forms/decoder.h"
#include "forms/layout.h"
#include "session/session.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QToolButton>

TRPBaseOpt::TRPBaseOpt(QWidget *owner) : TfrmRadical(owner)
{
    applyLayout("TRPBaseOpt");
    // Binding has to come before the rest of the constructor, which uses ChartDataSet and ToolBar
    // without a null check.
    ComponentBinder(this)(Decoder, "Decoder")(ChartDataSet, "ChartDataSet")(ToolBar, "ToolBar")(
        pgPageCtrl, "pgPageCtrl")(tbsBase, "tbsBase")(tbsSigninNote, "tbsSigninNote")(lblStyleName, "lblStyleName")(
        cboStyleName, "cboStyleName")(pnlFixStyle, "pnlFixStyle")(edtSignin, "edtSignin")(edtSigninID, "edtSigninID")(
        mmoNote, "mmoNote")(edtNoteID, "edtNoteID")(pnlToolbar, "pnlToolbar")(CondStore, "CondStore")
        .finish();
    Session *s = session();
    DateFlag = s->settings().dateFlag;
    DateSeparator = s->settings().dateSeparator;
    PermissionFlags = s->user().permissionFlags();
    // The rule reads PermissionFlags and m_shownFigures when it is called, so takeCostRule can
    // change the list without setting a new rule.
    ChartDataSet->setMaskRule([this](const TField *f) { return chartMask(f); });
    // The toolbar's commands from the keyboard, each named in its tooltip.
    // F2 stays the lookup's.
    const std::pair<const char *, QKeySequence> keys[] = {
        {"btnPreview", QKeySequence(Qt::Key_F5)},          {"btnPrint", QKeySequence(QKeySequence::Print)},
        {"btnExport", QKeySequence(Qt::CTRL | Qt::Key_E)}, {"SiblingButton", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"ChartButton", QKeySequence(Qt::CTRL | Qt::Key_T)}, {"btnClose", QKeySequence(Qt::Key_Escape)},
    };
    for (const auto &[name, key] : keys) {
        // A key is noted only when its button exists; in a layout without that button the text
        // fields keep the key for themselves.
        if (TToolButton *b = ToolBar->buttonNamed(QString::fromLatin1(name))) {
            b->button()->setShortcut(key);
            m_toolbarKeys << key[0];
            // A hint "Export" with Ctrl+E becomes "Export (Ctrl+E)", in the platform's own key
            // names.
            b->setHint(QStringLiteral("%1 (%2)").arg(b->Hint(), key.toString(QKeySequence::NativeText)));
        }
    }
}

// Defined here and not in the header, because the unique_ptr members need the complete TRPBaseFmt
// to delete it and the header only declares that class.
TRPBaseOpt::~TRPBaseOpt() = default;

// By the time of showing, controls added by derived constructors exist too. Showing the form again
// does no harm: Qt keeps one entry when the same filter is installed twice.
void TRPBaseOpt::showEvent(QShowEvent *e)
{
    TfrmRadical::showEvent(e);
    // The text fields keep their own keys, but not the toolbar's: on X11 a
    // line edit takes Ctrl+E as "end of line", and the export key did nothing
    // from a field.
    for (QWidget *field : findChildren<QLineEdit *>())
        field->installEventFilter(this);
    // A spin box holds the keyboard focus for its inner line edit, so a filter on the line edit
    // alone would miss the key.
    for (QWidget *field : findChildren<QAbstractSpinBox *>())
        field->installEventFilter(this);
}

bool TRPBaseOpt::eventFilter(QObject *watched, QEvent *event)
{
    // The combination includes the modifiers: Ctrl+E matches, a plain E is still typed into the
    // field.
    if (event->type() == QEvent::ShortcutOverride
        && m_toolbarKeys.contains(static_cast<QKeyEvent *>(event)->keyCombination())) {
        event->ignore();   // not overridden: the shortcut goes to the toolbar
        // Returning true keeps the event from the field, which could otherwise accept it and so
        // claim the key.
        return true;
    }
    return TfrmRadical::eventFilter(watched, event);
}

// The chart right is not among the four tested, so a user who has only that one is refused as
// well.
bool TRPBaseOpt::BeforeStart()
{
    if (!TfrmRadical::BeforeStart())
        return false;
    // A user who may give the report in no way at all has no use for its form.
    if (!(PermissionFlags & (PermitPreview | PermitPrint | PermitExport | PermitGrid))) {
        QAVMsgDlg(MessageCode::NoReportRight, {session()->user().userId()}, Interaction::Warning, QString());
        return false;
    }
    return true;
}

// An empty list with true means a report without conditions, not a refusal.
bool TRPBaseOpt::MakeCondition(QVariant &Cond)
{
    Cond = QVariantList();
    return true;
}

bool TRPBaseOpt::EndDesign()
{
    return true;
}

// The earlier of the ASCII and the full-width colon ends the caption, so later colons stay in the
// value: "Time: 10:30" gives "10:30". Without either colon the result is empty.
QString TRPBaseOpt::reportPeriod() const
{
    qsizetype colon = CondOne.indexOf(u':');
    const qsizetype wide = CondOne.indexOf(u'：');
    if (colon < 0 || (wide >= 0 && wide < colon))
        colon = wide;
    return colon < 0 ? QString() : CondOne.mid(colon + 1).trimmed();
}

bool TRPBaseOpt::ConditionWithoutTop(QVariant &) const
{
    return false;
}

// From and To stay as the caller passed them, so they may be read only after a true result.
bool TRPBaseOpt::ConditionPeriod(const QVariant &, QString &, QString &) const
{
    return false;
}

bool TRPBaseOpt::ConditionWithPeriod(QVariant &, const QString &, const QString &) const
{
    return false;
}

bool TRPBaseOpt::DoChart()
{
    return false;
}

void TRPBaseOpt::applyPermissions()
{
    auto set = [this](const char *name, bool on) {
        if (TToolButton *b = ToolBar->buttonNamed(QString::fromLatin1(name)))
            b->setEnabledState(on);
    };
    set("btnPreview", PermissionFlags & PermitPreview);
    set("btnPrint", PermissionFlags & PermitPrint);
    set("btnExport", PermissionFlags & PermitExport);
    if (TToolButton *b = ToolBar->SiblingButton())
        b->setEnabledState(PermissionFlags & PermitGrid);
    // A form that has its own rule for the chart applies it in BeforeStart.
    if (TToolButton *b = ToolBar->ChartButton())
        b->setEnabledState(PermissionFlags & PermitChart);
}

bool TRPBaseOpt::Start()
{
    restoreConditions();
    FormInit();
    // Must precede BeforeStart, where a form may set its own chart rule; run afterwards, this
    // would overwrite it.
    applyPermissions();
    const bool ok = BeforeStart();
    // After a refused start this stays false, and closing the form leaves the saved conditions as
    // they were.
    m_started = ok;
    return ok;
}

// The list is rebuilt from this format alone, so quantities of an earlier statement do not stay
// visible. Until the first call it is empty, and a user without the cost right sees no figures.
void TRPBaseOpt::takeCostRule(const TRPBaseFmt &format)
{
    m_shownFigures.clear();
    for (const TRPBaseFmt::CostObject &o : format.costObjects())
        if (!o.money)
            m_shownFigures << o.name;
    ChartDataSet->applyMaskRule();
}

// An empty result means the value is shown. Without the cost right, a Float "Amount" is masked, an
// Integer "Qty" listed in m_shownFigures is shown even if spelled "QTY", and a text field is never
// masked.
QString TRPBaseOpt::chartMask(const TField *field) const
{
    const bool number = field->dataType() == FieldType::Integer || field->dataType() == FieldType::Float;
    if (!number || (PermissionFlags & TRPBaseFmt::CostPermission)
        || m_shownFigures.contains(field->fieldName(), Qt::CaseInsensitive))
        return QString();
    return TRPBaseFmt::costMask();
}

void TRPBaseOpt::NumberFieldGetText(TField *sender, QString &text, bool)
{
    // A null value gives empty text, so it can be told from a real zero.
    if (!sender || sender->isNull()) {
        text.clear();
        return;
    }
    text = numberText(sender->asFloat(), DisplayDecimals);
}

bool TRPBaseOpt::permits(Output output) const
{
    switch (output) {
    case Output::Preview: return PermissionFlags & PermitPreview;
    case Output::Print: return PermissionFlags & PermitPrint;
    case Output::Export: return PermissionFlags & PermitExport;
    case Output::Grid: return PermissionFlags & PermitGrid;
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}

bool TRPBaseOpt::checkOutputRight(Output output)
{
    if (permits(output))
        return true;
    // Set only on refusal; a permitted output leaves the status of the last run in place.
    m_status = RunStatus::NotPermitted;
    if (output == Output::Grid) {
        QAVMsgDlg(MessageCode::GridNotPermitted, {}, Interaction::Warning, QString());
        return false;
    }
    const QString what = output == Output::Preview ? tr("preview")
                         : output == Output::Print ? tr("print")
                                                   : tr("export");
    QAVMsgDlg(MessageCode::OutputNotPermitted, {what}, Interaction::Warning, QString());
    return false;
}

void TRPBaseOpt::actPreviewClick(QObject *) { runFor(Output::Preview); }
void TRPBaseOpt::actPrintClick(QObject *) { runFor(Output::Print); }
void TRPBaseOpt::actExportClick(QObject *) { runFor(Output::Export); }
void TRPBaseOpt::actGridClick(QObject *) { runFor(Output::Grid); }
void TRPBaseOpt::actChartClick(QObject *)
{
    // The chart button's state is the chart right (the form's own rule).
    TToolButton *chart = ToolBar->ChartButton();
    // The slot can also be called without the button, so the state is tested here; a form with no
    // chart button is refused the same way.
    if (!chart || !chart->Enabled()) {
        QAVMsgDlg(MessageCode::ChartNotPermitted, {}, Interaction::Warning, QString());
        return;
    }
    DoChart();
}
// Goes through closeEvent, so a run under way blocks it and the conditions are saved as with the
// window's own close.
void TRPBaseOpt::actCloseClick(QObject *) { close(); }

// metaObject() is virtual, so the name is that of the derived form and each such class gets its
// own file. That holds only after construction, and only for classes declared with Q_OBJECT.
QString TRPBaseOpt::conditionFile() const
{
    QString folder = session()->settings().conditionDir;
    if (folder.isEmpty())
        folder = TurConditionStorage::defaultFolder();
    return TurConditionStorage::storeFile(folder, session()->user().userId(),
                                          QString::fromLatin1(metaObject()->className()));
}

// No outcome here stops the start: unless the file loads, the controls keep their defaults and the
// user gets at most a message.
void TRPBaseOpt::restoreConditions()
{
    if (!session()->settings().useConditionStore)
        return;
    QVariantMap values;
    QString aside, error, renameError;
    const QString file = conditionFile();
    switch (TurConditionStorage::load(file, &values, &aside, &error, &renameError)) {
    case TurConditionStorage::LoadResult::Loaded:
        // A value of the wrong kind keeps its default; the user is not asked.
        for (const QString &refusal : CondStore->apply(this, values))
            qWarning().noquote() << file << refusal;
        break;
    // Nothing saved yet is a normal case and passes without a message.
    case TurConditionStorage::LoadResult::NoFile:
        break;
    case TurConditionStorage::LoadResult::SetAside:
        QAVMsgDlg(MessageCode::ConditionsSetAside, {file, aside}, Interaction::Warning, QString());
        break;
    case TurConditionStorage::LoadResult::NotSetAside:
        QAVMsgDlg(MessageCode::ConditionsNotSetAside, {file, error, renameError}, Interaction::Warning, QString());
        break;
    case TurConditionStorage::LoadResult::Unreadable:
        QAVMsgDlg(MessageCode::ConditionsUnreadable, {file, error}, Interaction::Warning, QString());
        break;
    }
}

// Does not look at useConditionStore itself; the caller decides whether saving is wanted.
bool TRPBaseOpt::saveConditions()
{
    QString error;
    const QString file = conditionFile();
    if (TurConditionStorage::save(file, CondStore->collect(this), &error))
        return true;
    QAVMsgDlg(MessageCode::ConditionsNotSaved, {file, error}, Interaction::Warning, QString());
    return false;
}

void TRPBaseOpt::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        // The busy window's Cancel ends the run first.
        e->ignore();
        return;
    }
    // The result is not used: if saving fails the user sees the message and the form still closes.
    if (m_started && session()->settings().useConditionStore)
        saveConditions();
    TfrmRadical::closeEvent(e);
}
