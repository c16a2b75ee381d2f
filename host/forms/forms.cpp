/*
 * Takes a report from its condition form to filled rows. The condition form restores saved
 * conditions, collects the user's choices, creates the registered print format and has it compose
 * its statement; then either the format opens the rows itself or a grid view is given the format
 * and runs it. The session supplies settings, rights, database and messages throughout. The
 * condition form owns the current format and replaces it on the next run, so a format pointer
 * handed out is good until then. Start has to succeed before closing the form saves its
 * conditions.
 */
#include "forms/forms.h"

#include "core/messagecodes.h"
#include "session/session.h"
#include "core/utils.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/sqltext.h"
#include "forms/components.h"
#include "forms/busyselect.h"
#include "forms/dialogs.h"
#include "forms/grid.h"
#include "forms/layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QToolButton>
#include <QGuiApplication>
#include <QLocale>

#include <cmath>
#include <utility>

namespace {

// A caption without a letter counts as none, so "~" gives an empty string while "Period 2" is
// returned whole. A widget with no Caption property ends up empty too.
QString captionOf(const QWidget *w)
{
    const QString c = w->property("Caption").toString().trimmed();
    return std::any_of(c.begin(), c.end(), [](QChar ch) { return ch.isLetter(); }) ? c : QString();
}

// What a field looks up, as its caption names it. The second field of a
// range is captioned "~"; it looks up what the field left of it on the same
// line names.
QString lookupCaption(const QWidget *control)
{
    if (const QString own = captionOf(control); !own.isEmpty())
        return own;
    const QWidget *parent = control->parentWidget();
    if (!parent)
        return QString();
    const QRect at = control->geometry();
    const QWidget *best = nullptr;
    // Direct children only, because geometry is relative to the parent: rectangles of more deeply
    // nested widgets would be in other coordinates and could not be compared. Requiring the same
    // class keeps plain labels and buttons from lending their captions.
    for (const QWidget *w : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == control || w->metaObject() != control->metaObject() || captionOf(w).isEmpty())
            continue;
        const QRect g = w->geometry();
        // Two fields share a line when their vertical extents overlap. With heights of 20, tops 40
        // and 44 pass (44 < 59 and 40 < 63), while tops 40 and 60 fail (60 < 59). Among fields
        // wholly to the left, the greatest left edge wins: of fields starting at 10 and 110, the
        // one at 110 is taken.
        const bool sameLine = g.top() < at.bottom() && at.top() < g.bottom();
        if (sameLine && g.right() < at.left() && (!best || g.left() > best->geometry().left()))
            best = w;
    }
    return best ? captionOf(best) : QString();
}

} // namespace

// ---------------------------------------------------------------- TForm

TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    useFormFont(this);
    // Closing merely hides the form, so code that still holds it can go on using it. A form that
    // should free itself on closing must set the attribute again, as runFor does for the grid.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() = default;

void TForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed while it had the keyboard: the window it was opened from gets it
    // back, also where no window manager hands it back.
    QWidget *opener = parentWidget() ? parentWidget()->window() : nullptr;
    // A spontaneous hide comes from the window system, for example on minimising, and is no reason
    // to move the keyboard. If another window of the program is already active, it keeps the
    // focus.
    if (!event->spontaneous() && opener && opener->isVisible()
        && (QApplication::activeWindow() == this || !QApplication::activeWindow()))
        opener->activateWindow();
}

void TForm::applyLayout(const char *className)
{
    Layout::apply(this, QString::fromLatin1(className));
}

void TForm::setLeft(int v)
{
    // Left and Top arrive one at a time from the layout, so the design position remembers the
    // other coordinate. Moving from it, not from the window's present position, keeps the pair as
    // designed.
    m_designPos.setX(v);
    move(m_designPos);
}

void TForm::setTop(int v)
{
    m_designPos.setY(v);
    move(m_designPos);
}

Session *TForm::session() const
{
    // The owner's session is looked for on every call, so one found there is preferred to a
    // private session made earlier. The private one is created on first need and handed this form
    // as its owner.
    if (Session *s = Session::of(this))
        return s;
    if (!m_privateSession) {
        // No host session above this form: work offline, and never block on a
        // dialog when there is no screen.
        auto *s = new Session(const_cast<TForm *>(this));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            s->setInteraction(std::make_unique<GuiInteraction>());
        m_privateSession = s;
    }
    return m_privateSession;
}

int TForm::QAVMsgDlg(const QString &code, const QStringList &args, int style, const QString &)
{
    QStringList a = args;
    // The period message tells the form a year-month takes under the host's
    // date settings, as the fields show it.
    if (a.isEmpty() && code == QLatin1String(MessageCode::PeriodInvalid)) {
        const HostSettings &s = session()->settings();
        // With "/" as separator the pattern reads YYY/MM when dateFlag is set and YYYY/MM when it
        // is not. The sample beside it goes through TransDateOut with the same two settings, so
        // pattern and sample agree. Arguments the caller passes are left untouched.
        const QString pattern = (s.dateFlag ? QStringLiteral("YYY") : QStringLiteral("YYYY")) + s.dateSeparator
                                + QStringLiteral("MM");
        a << QStringLiteral("%1 (%2)").arg(pattern, TransDateOut(QStringLiteral("202501"), s.dateFlag, s.dateSeparator));
    }
    return session()->message(this, code, a, style);
}

// ---------------------------------------------------------------- TfrmRadical

TfrmRadical::TfrmRadical(QWidget *owner) : TForm(owner)
{
    applyLayout("TfrmRadical");
}

TfrmRadical::~TfrmRadical() = default;

bool TfrmRadical::BeforeStart()
{
    return true;
}

void TfrmRadical::OpenF2Window(quint16 &, QWidget *) {}

void TfrmRadical::FormInit() {}

void TfrmRadical::lookupRequested(quint16 key, QWidget *control)
{
    quint16 k = key;
    // OpenF2Form reads m_lookupControl for its title and search text, so it is set just for the
    // time of the lookup. The earlier value is put back afterwards, which keeps a lookup opened
    // from within another one correct; the QPointer turns null if that widget is deleted
    // meanwhile. The key is copied because OpenF2Window takes it by reference and may change it.
    const QPointer<QWidget> before = std::exchange(m_lookupControl, control);
    OpenF2Window(k, control);
    m_lookupControl = before;
}

void TfrmRadical::urDBButtonEditDialog(QObject *sender)
{
    lookupRequested(VirtualKey::F2, qobject_cast<QWidget *>(sender)); // the button asks what the key asks
}

QString TfrmRadical::OpenF2Form(const QString &table, const QString &, const QStringList &,
                                const QStringList &fields, bool, bool, const QString &)
{
    // The answer is the text chooseRow gives for the fields, which PutDatas can take apart again.
    // Cancelling and failing both come back as an empty string, so a caller cannot tell them
    // apart, nor does PutDatas need it to.
    Session *s = session();
    CompanyDb *db = s->database();
    if (fields.isEmpty())
        return QString();
    if (!db || !db->isOpen()) {
        QAVMsgDlg(MessageCode::NoDatabase, {}, Interaction::Warning, QString());
        return QString();
    }
    // Names come from the module's code, never from the user; anything that
    // is not a plain name is refused rather than put into the statement.
    if (!SqlText::isIdentifier(table)
        || !std::all_of(fields.begin(), fields.end(), [](const QString &f) { return SqlText::isIdentifier(f); })) {
        QAVMsgDlg(MessageCode::DatabaseError, {QStringLiteral("not a table or field name: %1 %2").arg(table, fields.join(QLatin1Char(',')))}, Interaction::Error, QString());
        return QString();
    }
    // The code field and, by the house naming of code and name columns
    // (DBA001, DBA002), the name beside it.
    const QString code = fields.first();
    // For a first field DBA001 the name becomes DBA002 and the statement selects both, ordered by
    // DBA001. A code field that does not end in 001 leaves the name empty and goes straight to the
    // second statement.
    QString name;
    if (code.endsWith(QLatin1String("001")))
        name = code.chopped(3) + QStringLiteral("002");
    TurADODataSet rows;
    QString error;
    bool ok = !name.isEmpty()
              && db->select(QStringLiteral("select %1,%2 from %3 order by %1").arg(code, name, table), &rows, &error);
    if (!ok) {
        // The guessed name column need not exist, so a failed first statement is not reported; the
        // fields the caller named are tried instead, and just the error of this second try is
        // shown. A field asked for twice is selected once here, while chooseRow still gets the
        // full list and can answer it twice.
        QStringList cols = fields;
        cols.removeDuplicates();
        ok = db->select(QStringLiteral("select %1 from %2 order by %3").arg(cols.join(QLatin1Char(',')), table, code), &rows, &error);
    }
    if (!ok) {
        QAVMsgDlg(MessageCode::DatabaseError, {error}, Interaction::Error, QString());
        return QString();
    }
    if (TField *f = rows.findField(code))
        f->setDisplayLabel(tr("Code"));
    if (TField *f = name.isEmpty() ? nullptr : rows.findField(name))
        f->setDisplayLabel(tr("Name"));
    // The window is titled after the asking field's caption (what is looked
    // up) and searches for what the field holds.
    QString title = table, search;
    // Without an asking control the title stays the table's name and the search starts empty. The
    // table name also stands in when no caption can be found.
    if (m_lookupControl) {
        const QString caption = lookupCaption(m_lookupControl);
        if (!caption.isEmpty())
            title = caption;
        search = m_lookupControl->property("Text").toString().trimmed();
    }
    return s->interaction().chooseRow(this, title, search, &rows, fields);
}

void TfrmRadical::PutDatas(const QString &text, QWidget *first, QWidget *second, QWidget *third)
{
    if (text.isEmpty())
        return; // cancelled: what the user typed stays
    // Parts go to targets by position: "A01;Bolt" writes A01 to the first and Bolt to the second,
    // and leaves the third alone because there is no third part. A null target skips its part
    // without shifting the later ones.
    const QStringList parts = text.split(QLatin1Char(';'));
    QWidget *targets[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        if (!targets[i] || i >= parts.size())
            continue;
        const QMetaProperty p = Layout::findProperty(targets[i], QStringLiteral("Text"));
        if (p.isValid() && p.isWritable())
            p.write(targets[i], parts.at(i));
    }
}

// ---------------------------------------------------------------- TRPBaseOpt

TRPBaseOpt::TRPBaseOpt(QWidget *owner) : TfrmRadical(owner)
{
    // The base constructor has already applied the TfrmRadical layout. Binding has to follow this
    // call, since it looks for components the layouts place, and the code below uses the bound
    // pointers at once.
    applyLayout("TRPBaseOpt");
    ComponentBinder(this)(Decoder, "Decoder")(ChartDataSet, "ChartDataSet")(ToolBar, "ToolBar")(
        pgPageCtrl, "pgPageCtrl")(tbsBase, "tbsBase")(tbsSigninNote, "tbsSigninNote")(lblStyleName, "lblStyleName")(
        cboStyleName, "cboStyleName")(pnlFixStyle, "pnlFixStyle")(edtSignin, "edtSignin")(edtSigninID, "edtSigninID")(
        mmoNote, "mmoNote")(edtNoteID, "edtNoteID")(pnlToolbar, "pnlToolbar")(CondStore, "CondStore")
        .finish();
    // Settings and rights are copied here once; a later change in the session does not reach these
    // members.
    Session *s = session();
    DateFlag = s->settings().dateFlag;
    DateSeparator = s->settings().dateSeparator;
    PermissionFlags = s->user().permissionFlags();
    // The rule is asked for through this form, so it uses the flags and shown figures of the
    // moment. Until a format hands over its cost rule, the list of shown figures is empty and a
    // user without the cost right sees no numbers at all.
    ChartDataSet->setMaskRule([this](const TField *f) { return chartMask(f); });
    // The toolbar's commands from the keyboard, each named in its tooltip.
    // F2 stays the lookup's.
    const std::pair<const char *, QKeySequence> keys[] = {
        {"btnPreview", QKeySequence(Qt::Key_F5)},          {"btnPrint", QKeySequence(QKeySequence::Print)},
        {"btnExport", QKeySequence(Qt::CTRL | Qt::Key_E)}, {"SiblingButton", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"ChartButton", QKeySequence(Qt::CTRL | Qt::Key_T)}, {"btnClose", QKeySequence(Qt::Key_Escape)},
    };
    for (const auto &[name, key] : keys) {
        // A button the layout does not have is skipped along with its key, so the event filter
        // leaves that key to the text fields. A hint "Export" with Ctrl+E becomes "Export
        // (Ctrl+E)".
        if (TToolButton *b = ToolBar->buttonNamed(QString::fromLatin1(name))) {
            b->button()->setShortcut(key);
            m_toolbarKeys << key[0];
            b->setHint(QStringLiteral("%1 (%2)").arg(b->Hint(), key.toString(QKeySequence::NativeText)));
        }
    }
}

TRPBaseOpt::~TRPBaseOpt() = default;

void TRPBaseOpt::showEvent(QShowEvent *e)
{
    // Done on showing and not in the constructor, because classes built on this one add their
    // fields after it has returned. Showing the form again does no harm: Qt keeps a filter
    // installed twice on one object as a single one.
    TfrmRadical::showEvent(e);
    // The text fields keep their own keys, but not the toolbar's: on X11 a
    // line edit takes Ctrl+E as "end of line", and the export key did nothing
    // from a field.
    for (QWidget *field : findChildren<QLineEdit *>())
        field->installEventFilter(this);
    // A spin box holds the focus itself and passes key events on to its inner line edit, so a
    // filter on that line edit alone would not see them.
    for (QWidget *field : findChildren<QAbstractSpinBox *>())
        field->installEventFilter(this);
}

bool TRPBaseOpt::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends this event before it tries shortcuts, and a field that accepts it gets the key as
    // ordinary input. Returning true keeps the event from the field. The whole combination is
    // compared, so Ctrl+Shift+E is not taken for Ctrl+E.
    if (event->type() == QEvent::ShortcutOverride
        && m_toolbarKeys.contains(static_cast<QKeyEvent *>(event)->keyCombination())) {
        event->ignore();   // not overridden: the shortcut goes to the toolbar
        return true;
    }
    return TfrmRadical::eventFilter(watched, event);
}

bool TRPBaseOpt::BeforeStart()
{
    // The chart right is not among those tested below: a user who holds nothing else is turned
    // away.
    if (!TfrmRadical::BeforeStart())
        return false;
    // A user who may give the report in no way at all has no use for its form.
    if (!(PermissionFlags & (PermitPreview | PermitPrint | PermitExport | PermitGrid))) {
        QAVMsgDlg(MessageCode::NoReportRight, {session()->user().userId()}, Interaction::Warning, QString());
        return false;
    }
    return true;
}

bool TRPBaseOpt::MakeCondition(QVariant &Cond)
{
    // The base has no conditions to give, so it answers an empty list. Answering false instead
    // makes PrepareReport stop with Refused, and it shows no message of its own for that.
    Cond = QVariantList();
    return true;
}

bool TRPBaseOpt::EndDesign()
{
    return true;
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
    // The order matters: restored values are in the fields before FormInit looks at them, and the
    // buttons are set by the general rights before BeforeStart may change them. m_started records
    // the outcome for closeEvent.
    restoreConditions();
    FormInit();
    applyPermissions();
    const bool ok = BeforeStart();
    m_started = ok;
    return ok;
}

void TRPBaseOpt::takeCostRule(const TRPBaseFmt &format)
{
    // Objects that are not money are the figures anyone may see. The list is rebuilt from scratch,
    // so names from a previous format do not stay shown, and the rule is applied again because its
    // answer depends on the list.
    m_shownFigures.clear();
    for (const TRPBaseFmt::CostObject &o : format.costObjects())
        if (!o.money)
            m_shownFigures << o.name;
    ChartDataSet->applyMaskRule();
}

QString TRPBaseOpt::chartMask(const TField *field) const
{
    // Numbers are masked unless known to be harmless. If the format registered QTY as not money
    // and AMT as money, a user without the cost right sees QTY, while AMT and an unregistered
    // PRICE are both masked. Fields of other types, such as text, are shown.
    const bool number = field->dataType() == FieldType::Integer || field->dataType() == FieldType::Float;
    if (!number || (PermissionFlags & TRPBaseFmt::CostPermission)
        || m_shownFigures.contains(field->fieldName(), Qt::CaseInsensitive))
        return QString();
    return TRPBaseFmt::costMask();
}

void TRPBaseOpt::NumberFieldGetText(TField *sender, QString &text, bool)
{
    // A null value gives empty text, so that it is not mistaken for a zero.
    if (!sender || sender->isNull()) {
        text.clear();
        return;
    }
    text = numberText(sender->asFloat(), DisplayDecimals);
}

TRPBaseFmt *TRPBaseOpt::PrepareReport()
{
    m_lastError.clear();
    // The registered classes follow the choices made now.
    FormInit();
    QVariant cond;
    if (!MakeCondition(cond)) {
        m_status = RunStatus::Refused;
        return nullptr;
    }
    // The status is set to failure first and becomes Ok at the very end, so each early return
    // below leaves the right one. The old format is destroyed before the new one is created.
    m_status = RunStatus::FormatFailed;
    m_format.reset();
    if (RPBaseFmtClass.isNull()) {
        m_lastError = QStringLiteral("the report registers no print format");
    } else {
        try {
            // The new widget is held by w until the cast has proved its class; one of the wrong
            // class is deleted with w. Ownership then passes to m_format. Constructors throw when
            // a layout is faulty, which the catch turns into an error message.
            std::unique_ptr<QWidget> w(RPBaseFmtClass.create(this));
            if (auto *fmt = qobject_cast<TRPBaseFmt *>(w.get())) {
                w.release();
                m_format.reset(fmt);
            } else {
                m_lastError = QStringLiteral("%1 is not a print format").arg(RPBaseFmtClass.name());
            }
        } catch (const std::exception &e) {
            m_lastError = QString::fromUtf8(e.what());
        }
    }
    if (!m_format) {
        QAVMsgDlg(MessageCode::DatabaseError, {m_lastError}, Interaction::Error, QString());
        return nullptr;
    }
    // setUp registers the format's objects and runs its own FormInit before the statement is
    // composed from the conditions. The rows are not opened here; that is left to the caller.
    m_format->setUp();
    m_format->MakeSQLCommand(cond);
    m_status = RunStatus::Ok;
    return m_format.get();
}

TRPBaseFmt *TRPBaseOpt::RunReport()
{
    TRPBaseFmt *fmt = PrepareReport();
    if (!fmt)
        return nullptr;
    if (!fmt->OpenData(&m_lastError)) {
        if (fmt->lastOpenCancelled()) {
            m_status = RunStatus::Cancelled;   // the user's own stop: nothing to say
            return nullptr;
        }
        m_status = RunStatus::DatabaseFailed;
        const CompanyDb *db = session()->database();
        // A missing database gets its own warning; an error from the statement is shown with its
        // text.
        if (!db || !db->isOpen())
            QAVMsgDlg(MessageCode::NoDatabase, {}, Interaction::Warning, QString());
        else
            QAVMsgDlg(MessageCode::DatabaseError, {m_lastError}, Interaction::Error, QString());
        return nullptr;
    }
    // Conditions are saved once the rows are open, so a run that fails or is cancelled does not
    // store them here. If saving fails the user is told, but the report is still returned.
    if (session()->settings().useConditionStore)
        saveConditions();
    return fmt;
}

bool TRPBaseOpt::permits(Output output) const
{
    switch (output) {
    case Output::Preview: return PermissionFlags & PermitPreview;
    case Output::Print: return PermissionFlags & PermitPrint;
    case Output::Export: return PermissionFlags & PermitExport;
    case Output::Grid: return PermissionFlags & PermitGrid;
    }
    // Reached by a value outside the enumeration, which is refused.
    return false;
}

bool TRPBaseOpt::checkOutputRight(Output output)
{
    if (permits(output))
        return true;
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

TRPBaseGrid *TRPBaseOpt::OpenGrid()
{
    // The right is checked here, and runFor leaves it out for the grid; checking in both places
    // would show the refusal twice.
    if (!checkOutputRight(Output::Grid))
        return nullptr;
    TRPBaseFmt *fmt = PrepareReport();
    if (!fmt)
        return nullptr;
    // PrepareReport has left the status at Ok, so it is set back to failure until the grid exists
    // and is filled.
    m_status = RunStatus::FormatFailed;
    std::unique_ptr<TRPBaseGrid> grid;
    if (RPBaseGridClass.isNull()) {
        m_lastError = QStringLiteral("the report registers no grid view");
    } else {
        try {
            std::unique_ptr<QWidget> w(RPBaseGridClass.create(this));
            if (auto *g = qobject_cast<TRPBaseGrid *>(w.get())) {
                w.release();
                grid.reset(g);
            } else {
                m_lastError = QStringLiteral("%1 is not a grid view").arg(RPBaseGridClass.name());
            }
        } catch (const std::exception &e) {
            m_lastError = QString::fromUtf8(e.what());
        }
    }
    if (!grid) {
        QAVMsgDlg(MessageCode::DatabaseError, {m_lastError}, Interaction::Error, QString());
        return nullptr;
    }
    // The grid must have its format before DoMyReport runs. When that fails, the unique pointer
    // deletes the unfinished grid on return, and the status tells a cancelled run from a failed
    // one.
    grid->setFormat(fmt);
    if (!grid->DoMyReport()) {
        m_status = grid->cancelled() ? RunStatus::Cancelled : RunStatus::DatabaseFailed;
        return nullptr;
    }
    grid->finishFill(this);
    m_status = RunStatus::Ok;
    if (session()->settings().useConditionStore)
        saveConditions();
    // Ownership passes to the caller, though the grid also has this form as its parent widget.
    return grid.release();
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
    // The flag stays set while reportReady is emitted, so a receiver that lets events through
    // cannot start a second run that would destroy the format it is working on. It also makes
    // closeEvent refuse to close.
    m_running = true;
    if (output == Output::Grid) {
        if (TRPBaseGrid *grid = OpenGrid()) {
            // Forms are kept after closing by default. No pointer to this grid is kept here, so it
            // has to delete itself.
            grid->setAttribute(Qt::WA_DeleteOnClose);
            grid->show();
            grid->raise();
            grid->activateWindow();
            emit reportReady(currentFormat(), output);
        }
    } else if (TRPBaseFmt *fmt = RunReport()) {
        emit reportReady(fmt, output);
    }
    m_running = false;
}

void TRPBaseOpt::actPreviewClick(QObject *) { runFor(Output::Preview); }
void TRPBaseOpt::actPrintClick(QObject *) { runFor(Output::Print); }
void TRPBaseOpt::actExportClick(QObject *) { runFor(Output::Export); }
void TRPBaseOpt::actGridClick(QObject *) { runFor(Output::Grid); }
void TRPBaseOpt::actChartClick(QObject *)
{
    // The chart button's state is the chart right (the form's own rule).
    TToolButton *chart = ToolBar->ChartButton();
    // A toolbar without a chart button is treated like one whose button is disabled.
    if (!chart || !chart->Enabled()) {
        QAVMsgDlg(MessageCode::ChartNotPermitted, {}, Interaction::Warning, QString());
        return;
    }
    DoChart();
}
void TRPBaseOpt::actCloseClick(QObject *) { close(); }

QString TRPBaseOpt::conditionFile() const
{
    QString folder = session()->settings().conditionDir;
    if (folder.isEmpty())
        folder = TurConditionStorage::defaultFolder();
    // metaObject is virtual, so the name is that of the actual report form, and two report classes
    // built on this one do not share a file.
    return TurConditionStorage::storeFile(folder, session()->user().userId(),
                                          QString::fromLatin1(metaObject()->className()));
}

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
    // Nothing has been saved yet, which is normal: the form keeps its defaults and the user hears
    // nothing.
    case TurConditionStorage::LoadResult::NoFile:
        break;
    case TurConditionStorage::LoadResult::SetAside:
        QAVMsgDlg(MessageCode::ConditionsSetAside, {file, aside}, Interaction::Warning, QString());
        break;
    // Two reasons are passed on: error for why the file could not be used, renameError for why it
    // could not be moved out of the way.
    case TurConditionStorage::LoadResult::NotSetAside:
        QAVMsgDlg(MessageCode::ConditionsNotSetAside, {file, error, renameError}, Interaction::Warning, QString());
        break;
    case TurConditionStorage::LoadResult::Unreadable:
        QAVMsgDlg(MessageCode::ConditionsUnreadable, {file, error}, Interaction::Warning, QString());
        break;
    }
}

bool TRPBaseOpt::saveConditions()
{
    // The callers in this class go on whatever the answer is: a failed save costs the user a
    // message, not the report or the closing of the window.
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
    // A form that never got through Start may hold nothing but its defaults, and saving those
    // would replace the conditions the user had stored.
    if (m_started && session()->settings().useConditionStore)
        saveConditions();
    TfrmRadical::closeEvent(e);
}

// ---------------------------------------------------------------- TRPBaseFmt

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
        // Asked at printing time, because the answer changes from page to page and could not be
        // set once as a caption.
        text = QuickRep1->onLastPage() ? tr("Last page") : tr("Continued");
    });
    Session *s = session();
    DateFlag = s->settings().dateFlag;
    DateSeparator = s->settings().dateSeparator;
    bool ok = false;
    // A parameter that is empty or not a whole number clears ok, and the decimals set beforehand
    // stay. "3" sets style 1 to three decimals; the parameter read next does the same for style 4.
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
    // The parts are cleared so that a format which calls this first and then adds its own starts
    // from nothing. Otherwise GetSQL after PrepareReport would compose the statement onto the
    // previous one.
    SQLSelect.clear();
    SQLFrom.clear();
    SQLWhere.clear();
    SQLGroupOrder.clear();
    return true;
}

void TRPBaseFmt::SetupRPCtrlObj() {}

void TRPBaseFmt::SetupRPCtrlField() {}

QString TRPBaseFmt::AddSecurity(const QString &table, const QString &alias, const QString &field, const QString &,
                                const QString &) const
{
    // The alias has to be empty: the rights condition is built from the table and the field alone,
    // and the remaining arguments are not read.
    Q_ASSERT_X(alias.isEmpty(), "AddSecurity", "qualified rights fields are not supported");
    return session()->user().securityCondition(table, field);
}

void TRPBaseFmt::setUp()
{
    // The hooks run once per format, as AddRPCostObj appends without looking for duplicates. The
    // flag is set before they run, so a hook that reaches setUp again through GetSQL returns at
    // once and does not recurse.
    if (m_setUp)
        return;
    m_setUp = true;
    FormInit();
    SetupRPCtrlObj();
    SetupRPCtrlField();
}

QString TRPBaseFmt::GetSQL(const QVariant &Cond)
{
    // setUp comes first, because the cost rule handed over below is read from the objects it
    // registers. The statement is returned as text and not run.
    setUp();
    MakeSQLCommand(Cond);
    // The rows of this statement are the condition form's own (its chart):
    // the form shows them by this format's cost rule.
    if (TRPBaseOpt *opt = conditionForm())
        opt->takeCostRule(*this);
    return joinedSQL();
}

bool TRPBaseFmt::OpenData(QString *error)
{
    CompanyDb *db = session()->database();
    if (!db || !db->isOpen()) {
        *error = QStringLiteral("no company database is open");
        return false;
    }
    // Cleared on each opening, so that a cancel in an earlier run does not make RunReport take a
    // later failure for one.
    m_openCancelled = false;
    const TRPBaseOpt *opt = conditionForm();
    // The busy window belongs to a condition form the user can see. Without one, or with it
    // hidden, the statement runs directly and cannot be cancelled from here.
    const bool ok = opt && opt->isVisible()
                        ? selectWithBusyWindow(*db, joinedSQL(), urADODataSet1, const_cast<TRPBaseOpt *>(opt), error,
                                               &m_openCancelled)
                        : db->select(joinedSQL(), urADODataSet1, error);
    if (!ok)
        return false;
    // Has to follow the select, so that decimals and masks are set on the fields of the rows now
    // open.
    applyCostObjects();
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

void TRPBaseFmt::applyCostObjects()
{
    const bool cost = showsCost();
    for (const CostObject &o : std::as_const(m_costObjects)) {
        // An object registered as money is masked for a user without the cost right; one
        // registered otherwise never is. A field and a label of the same name get the same
        // treatment.
        const bool masked = o.money && !cost;
        const qint32 style = o.style;
        if (TField *f = urADODataSet1->findField(o.name)) {
            // Through the field's own text, so the page, the grid and the
            // batch table show the same.
            if (FormatFlag)
                f->setDecimals(StyleDecimals.value(style, 2));
            // Set outside the FormatFlag test, so a format that switches off number formatting
            // still hides its costs. A style without an entry gets two decimals above.
            f->setMaskText(masked ? costMask() : QString());
        }
        if (auto *label = QuickRep1->findChild<TQRCustomLabel *>(o.name))
            label->setMaskText(masked ? costMask() : QString());
    }
}

TRPBaseOpt *TRPBaseFmt::conditionForm() const
{
    // The format's parent is the condition form when PrepareReport made it. Under another parent,
    // or none, this is null, and the callers test for that.
    return qobject_cast<TRPBaseOpt *>(parentWidget());
}

void TRPBaseFmt::QuickRep1BeforePrint(QObject *, bool &)
{
    // Applied again just before printing, so that decimals or cost objects changed since the rows
    // were opened still take effect on the page.
    applyCostObjects();
    fillFrameworkControls();
}

void TRPBaseFmt::fillFrameworkControls()
{
    Session *s = session();
    // Time and date are both taken from this one moment, so they cannot fall on either side of
    // midnight. The C locale keeps their digits the same under any user's locale.
    const QDateTime at = QuickRep1->printTime();
    const QLocale c = QLocale::c();
    lblCompany->setCaption(s->systemParameter(QStringLiteral("COMPANYNAME")));
    // A caption that is already set wins; the window title fills in for an empty one. The report's
    // title is then taken from the label, so both read the same.
    if (lblReportName->Caption().isEmpty())
        lblReportName->setCaption(windowTitle());
    QuickRep1->setProperty("ReportTitle", lblReportName->Caption());
    lblNowTimeC->setCaption(tr("Time:"));
    lblNowTime->setCaption(c.toString(at.time(), QStringLiteral("hh:mm")));
    lblPage->setCaption(tr("Page:"));
    // Both placeholders are deliberately left unfilled in this text, since the template goes to
    // the page label as it is.
    lblPageNo->setProperty("PageTemplate", tr("%1 of %2"));
    lblMake->setCaption(tr("Made:"));
    lblNowDate->setCaption(c.toString(at.date(), QStringLiteral("yyyy/MM/dd")));
    const UserRights &user = s->user();
    lblUserName->setCaption(user.userName().isEmpty() ? user.userId() : user.userName());
}

bool TRPBaseFmt::preparePages(const TQuickRep::Progress &progress)
{
    if (QuickRep1->prepare(progress))
        return true;
    // Preparing can end without an error text, and then there is nothing to report and no message
    // is shown; the caller still gets false.
    if (!QuickRep1->error().isEmpty())
        QAVMsgDlg(MessageCode::ReportNotMade, {QuickRep1->error()}, Interaction::Error, QString());
    return false;
}

QString TRPBaseFmt::FormatByNumStyle(long double value, qint32 style) const
{
    // A style with no entry in StyleDecimals is written with two decimals. The value is narrowed
    // to double before it is formatted.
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
    // Without a condition form, or where it lacks the field, the text is emptied, so nothing the
    // layout had put there is printed.
    mmoNote->setLines(opt && opt->mmoNote ? opt->mmoNote->Lines() : QStringList());
    lblSignin->setCaption(opt && opt->edtSignin ? opt->edtSignin->Text() : QString());
}
