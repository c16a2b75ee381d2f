#include "forms/forms.h"

#include "core/messages.h"
#include "session/session.h"
#include "core/utils.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/sqltext.h"
#include "forms/components.h"
#include "forms/dialogs.h"
#include "forms/layout.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cmath>

// ---------------------------------------------------------------- TfrmRadical

TfrmRadical::TfrmRadical(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setFont(defaultFormFont());
    setAttribute(Qt::WA_DeleteOnClose, false);
    applyLayout("TfrmRadical");
}

TfrmRadical::~TfrmRadical() = default;

void TfrmRadical::applyLayout(const char *className)
{
    Layout::apply(this, QString::fromLatin1(className));
}

void TfrmRadical::setLeft(int v)
{
    m_designPos.setX(v);
    move(m_designPos);
}

void TfrmRadical::setTop(int v)
{
    m_designPos.setY(v);
    move(m_designPos);
}

Session *TfrmRadical::session() const
{
    if (Session *s = Session::of(this))
        return s;
    if (!m_privateSession) {
        // No host session above this form: work offline, and never block on a
        // dialog when there is no screen.
        auto *s = new Session(const_cast<TfrmRadical *>(this));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            s->setInteraction(std::make_unique<GuiInteraction>());
        m_privateSession = s;
    }
    return m_privateSession;
}

int TfrmRadical::QAVMsgDlg(const QString &code, const QStringList &args, int style, const QString &)
{
    return session()->message(this, code, args, style);
}

bool TfrmRadical::BeforeStart()
{
    return true;
}

void TfrmRadical::OpenF2Window(quint16 &, QWidget *) {}

void TfrmRadical::FormInit() {}

void TfrmRadical::lookupRequested(quint16 key, QWidget *control)
{
    quint16 k = key;
    OpenF2Window(k, control);
}

void TfrmRadical::urDBButtonEditDialog(QObject *sender)
{
    quint16 key = 113; // the F2 key: the button asks what the key asks
    OpenF2Window(key, qobject_cast<QWidget *>(sender));
}

QString TfrmRadical::OpenF2Form(const QString &table, const QString &, const QStringList &,
                                const QStringList &fields, bool, bool, const QString &)
{
    Session *s = session();
    CompanyDb *db = s->database();
    if (!db || !db->isOpen() || fields.isEmpty())
        return QString();
    // Names come from the module's code, never from the user; anything that
    // is not a plain name is refused rather than put into the statement.
    if (!SqlText::isIdentifier(table)
        || !std::all_of(fields.begin(), fields.end(), [](const QString &f) { return SqlText::isIdentifier(f); })) {
        QAVMsgDlg(QStringLiteral("900000002"), {QStringLiteral("not a table or field name: %1 %2").arg(table, fields.join(QLatin1Char(',')))}, Interaction::Error, QString());
        return QString();
    }
    // The code field and, by the house naming of code and name columns
    // (DBA001, DBA002), the name beside it.
    const QString code = fields.first();
    QString name;
    if (code.endsWith(QLatin1String("001")))
        name = code.chopped(3) + QStringLiteral("002");
    TurADODataSet rows;
    QString error;
    bool ok = !name.isEmpty()
              && db->select(QStringLiteral("select %1,%2 from %3 order by %1").arg(code, name, table), &rows, &error);
    if (!ok) {
        QStringList cols = fields;
        cols.removeDuplicates();
        ok = db->select(QStringLiteral("select %1 from %2 order by %3").arg(cols.join(QLatin1Char(',')), table, code), &rows, &error);
    }
    if (!ok) {
        QAVMsgDlg(QStringLiteral("900000002"), {error}, Interaction::Error, QString());
        return QString();
    }
    if (TField *f = rows.findField(code))
        f->setDisplayLabel(MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese ? QStringLiteral("编号") : QStringLiteral("Code"));
    if (TField *f = name.isEmpty() ? nullptr : rows.findField(name))
        f->setDisplayLabel(MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese ? QStringLiteral("名称") : QStringLiteral("Name"));
    return s->interaction().chooseRow(this, table, &rows, fields);
}

void TfrmRadical::PutDatas(const QString &text, QWidget *first, QWidget *second, QWidget *third)
{
    if (text.isEmpty())
        return; // cancelled: what the user typed stays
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
    applyLayout("TRPBaseOpt");
    ComponentBinder(this)(Decoder, "Decoder")(ChartDataSet, "ChartDataSet")(ToolBar, "ToolBar")(
        pgPageCtrl, "pgPageCtrl")(tbsBase, "tbsBase")(tbsSigninNote, "tbsSigninNote")(lblStyleName, "lblStyleName")(
        cboStyleName, "cboStyleName")(pnlFixStyle, "pnlFixStyle")(edtSignin, "edtSignin")(edtSigninID, "edtSigninID")(
        mmoNote, "mmoNote")(edtNoteID, "edtNoteID")(pnlToolbar, "pnlToolbar")(CondStore, "CondStore")
        .finish();
    Session *s = session();
    DateFlag = s->settings().dateFlag;
    DateSeparator = s->settings().dateSeparator;
    PermissionFlags = s->user().permissionFlags();
}

TRPBaseOpt::~TRPBaseOpt() = default;

bool TRPBaseOpt::MakeCondition(QVariant &Cond)
{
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
    // 0x01 preview, 0x02 print, 0x04 export, 0x20 the grid view.
    auto set = [this](const char *name, bool on) {
        if (TToolButton *b = ToolBar->buttonNamed(QString::fromLatin1(name)))
            b->setEnabledState(on);
    };
    set("btnPreview", PermissionFlags & 0x01);
    set("btnPrint", PermissionFlags & 0x02);
    set("btnExport", PermissionFlags & 0x04);
    if (TToolButton *b = ToolBar->SiblingButton())
        b->setEnabledState(PermissionFlags & 0x20);
}

bool TRPBaseOpt::Start()
{
    restoreConditions();
    FormInit();
    applyPermissions();
    const bool ok = BeforeStart();
    m_started = ok;
    return ok;
}

void TRPBaseOpt::NumberFieldGetText(TField *sender, QString &text, bool)
{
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
    m_status = RunStatus::FormatFailed;
    m_format.reset();
    if (RPBaseFmtClass.isNull()) {
        m_lastError = QStringLiteral("the report registers no print format");
    } else {
        try {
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
        QAVMsgDlg(QStringLiteral("900000002"), {m_lastError}, Interaction::Error, QString());
        return nullptr;
    }
    m_format->FormInit();
    m_format->SetupRPCtrlObj();
    m_format->SetupRPCtrlField();
    m_format->MakeSQLCommand(cond);
    m_condition = cond;
    m_status = RunStatus::Ok;
    return m_format.get();
}

TRPBaseFmt *TRPBaseOpt::RunReport()
{
    TRPBaseFmt *fmt = PrepareReport();
    if (!fmt)
        return nullptr;
    if (!fmt->OpenData(&m_lastError)) {
        m_status = RunStatus::DatabaseFailed;
        QAVMsgDlg(QStringLiteral("900000002"), {m_lastError}, Interaction::Error, QString());
        return nullptr;
    }
    if (session()->settings().useConditionStore)
        saveConditions();
    return fmt;
}

void TRPBaseOpt::runFor(const QString &output)
{
    if (TRPBaseFmt *fmt = RunReport())
        emit reportReady(fmt, output);
}

void TRPBaseOpt::actPreviewClick(QObject *) { runFor(QStringLiteral("preview")); }
void TRPBaseOpt::actPrintClick(QObject *) { runFor(QStringLiteral("print")); }
void TRPBaseOpt::actExportClick(QObject *) { runFor(QStringLiteral("pdf")); }
void TRPBaseOpt::actGridClick(QObject *) { runFor(QStringLiteral("grid")); }
void TRPBaseOpt::actChartClick(QObject *) { DoChart(); }
void TRPBaseOpt::actCloseClick(QObject *) { close(); }

QString TRPBaseOpt::conditionFile() const
{
    QString folder = session()->settings().conditionDir;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/conditions");
    return TurConditionStorage::storeFile(folder, session()->user().userId(),
                                          QString::fromLatin1(metaObject()->className()));
}

void TRPBaseOpt::restoreConditions()
{
    if (!session()->settings().useConditionStore)
        return;
    QVariantMap values;
    QString aside, error;
    const QString file = conditionFile();
    switch (TurConditionStorage::load(file, &values, &aside, &error)) {
    case TurConditionStorage::LoadResult::Loaded:
        CondStore->apply(this, values);
        break;
    case TurConditionStorage::LoadResult::NoFile:
        break;
    case TurConditionStorage::LoadResult::SetAside:
        QAVMsgDlg(QStringLiteral("900000001"), {file, aside}, Interaction::Warning, QString());
        break;
    case TurConditionStorage::LoadResult::Unreadable:
        QAVMsgDlg(QStringLiteral("900000001"), {file, error}, Interaction::Warning, QString());
        break;
    }
}

bool TRPBaseOpt::saveConditions()
{
    QString error;
    const QString file = conditionFile();
    if (TurConditionStorage::save(file, CondStore->collect(this), &error))
        return true;
    QAVMsgDlg(QStringLiteral("900000008"), {file, error}, Interaction::Warning, QString());
    return false;
}

void TRPBaseOpt::closeEvent(QCloseEvent *e)
{
    if (m_started && session()->settings().useConditionStore)
        saveConditions();
    TfrmRadical::closeEvent(e);
}

// ---------------------------------------------------------------- TRPBaseFmt

TRPBaseFmt::TRPBaseFmt(QWidget *owner) : TfrmRadical(owner)
{
    applyLayout("TRPBaseFmt");
    ComponentBinder(this)(urADODataSet1, "urADODataSet1").finish();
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

QString TRPBaseFmt::AddSecurity(const QString &table, const QString &alias, const QString &field, const QString &,
                                const QString &) const
{
    Q_ASSERT_X(alias.isEmpty(), "AddSecurity", "qualified rights fields are not supported");
    return session()->user().securityCondition(table, field);
}

QString TRPBaseFmt::GetSQL(const QVariant &Cond)
{
    MakeSQLCommand(Cond);
    return joinedSQL();
}

bool TRPBaseFmt::OpenData(QString *error)
{
    CompanyDb *db = session()->database();
    if (!db || !db->isOpen()) {
        *error = QStringLiteral("no company database is open");
        return false;
    }
    if (!db->select(joinedSQL(), urADODataSet1, error))
        return false;
    applyNumberStyles();
    return true;
}

void TRPBaseFmt::applyNumberStyles()
{
    // A cost object that names a field of the rows gives it its style's
    // decimals, so every view of the rows shows the value in that style.
    for (const CostObject &o : std::as_const(m_costObjects)) {
        if (TField *f = urADODataSet1->findField(o.name))
            f->setDecimals(StyleDecimals.value(o.style, 2));
    }
}

void TRPBaseFmt::AddRPCostObj(const QString &name, bool money, qint32 style)
{
    m_costObjects.append({name, money, style});
}

QString TRPBaseFmt::FormatByNumStyle(long double value, qint32 style) const
{
    return numberText(double(value), StyleDecimals.value(style, 2));
}

TRPDetailFmt::TRPDetailFmt(QWidget *owner) : TRPBaseFmt(owner)
{
    applyLayout("TRPDetailFmt");
}
