#include "forms/radical.h"

#include "core/messagecodes.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/sqltext.h"
#include "forms/layout.h"
#include "session/session.h"

#include <algorithm>
#include <utility>

namespace {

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
    for (const QWidget *w : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == control || w->metaObject() != control->metaObject() || captionOf(w).isEmpty())
            continue;
        const QRect g = w->geometry();
        const bool sameLine = g.top() < at.bottom() && at.top() < g.bottom();
        if (sameLine && g.right() < at.left() && (!best || g.left() > best->geometry().left()))
            best = w;
    }
    return best ? captionOf(best) : QString();
}

} // namespace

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
