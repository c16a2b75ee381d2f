/*
 * Keeps the values of chosen form controls in a JSON file, and answers a form's requests for host
 * parameters and query results. Collecting and applying both go through the same lookup of a
 * "control.property" key, and a map of values by key is what passes between the form and the file.
 * Loading and saving touch only the file, so the caller joins the two halves. The decoder holds no
 * connection of its own: it asks for the session at each request and keeps just the text of the
 * last error.
 */
#include "forms/components.h"

#include "core/messages.h"
#include "session/session.h"
#include "data/database.h"
#include "data/dataset.h"
#include "forms/layout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QWidget>

namespace {

// A name as one safe path component: letters, digits, '-' and '_' stay,
// everything else is written as _XX hex, so no user or report name can
// climb out of the condition folder.
QString pathComponent(const QString &name)
{
    // The underscore is escaped too, so "a_b" becomes "a_5fb" and two different names cannot share
    // one result. The lone "_" for an empty name is no complete escape and so meets no other name
    // either.
    QString out;
    for (const char c : name.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

} // namespace

TurConditionStorage::TurConditionStorage(QObject *owner) : QObject(owner) {}

QString TurConditionStorage::storeFile(const QString &folder, const QString &user, const QString &report)
{
    // One folder per user with one file per report in it; the slash between them is the only
    // separator the names can bring about.
    return QDir(folder).filePath(pathComponent(user) + QLatin1Char('/') + pathComponent(report) + QStringLiteral(".json"));
}

bool TurConditionStorage::resolve(const QObject *form, const QString &key, QObject **control, QByteArray *property)
{
    const int dot = key.indexOf(QLatin1Char('.'));
    // Both sides of the first dot must hold something: "Edit1.Text" passes, ".Text" and "Edit1."
    // do not.
    if (dot <= 0 || dot == key.size() - 1)
        return false;
    const QString name = key.left(dot);
    // An exact match wins; the slower search ignoring case runs only without one and takes the
    // first control it meets.
    QObject *c = form->findChild<QObject *>(name);
    if (!c) {
        // Control names are matched ignoring case too, as property names are.
        for (QObject *o : form->findChildren<QObject *>())
            if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                c = o;
                break;
            }
    }
    if (!c)
        return false;
    // The property is handed back in its declared spelling, which matters because collect and
    // apply then look it up by exact name.
    const QMetaProperty p = Layout::findProperty(c, key.mid(dot + 1));
    if (!p.isValid() || !p.isReadable())
        return false;
    *control = c;
    *property = p.name();
    return true;
}

QVariantMap TurConditionStorage::collect(const QObject *form) const
{
    QVariantMap out;
    for (const QString &key : m_items) {
        QObject *c = nullptr;
        QByteArray prop;
        if (!resolve(form, key, &c, &prop))
            continue;
        QVariant v = c->property(prop.constData());
        // Bool and int keep their type in the JSON; any other type is stored as its text.
        if (v.metaType().id() != QMetaType::Bool && v.metaType().id() != QMetaType::Int)
            v = v.toString();
        out.insert(key, v);
    }
    return out;
}

void TurConditionStorage::apply(QObject *form, const QVariantMap &values) const
{
    // In the order of the list, so a control's dependants follow it.
    for (const QString &key : m_items) {
        // Looked up by the exact spelling in the list, which is the one collect stores under. Keys
        // in the file that are no longer listed are ignored.
        const auto it = values.constFind(key);
        if (it == values.constEnd())
            continue;
        QObject *c = nullptr;
        QByteArray prop;
        if (!resolve(form, key, &c, &prop))
            continue;
        const QMetaProperty p = c->metaObject()->property(c->metaObject()->indexOfProperty(prop.constData()));
        if (!p.isWritable())
            continue;
        QVariant v = *it;
        // A number read back from JSON need not arrive as an int, so the value is brought to the
        // property's own type before it is written.
        if (!v.convert(p.metaType()))
            continue; // a value of the wrong kind keeps the default
        p.write(c, v);
    }
}

// *values is written only for Loaded, so defaults the caller put there survive every other result.
TurConditionStorage::LoadResult TurConditionStorage::load(const QString &file, QVariantMap *values,
                                                          QString *setAsideAs, QString *error)
{
    QFile f(file);
    if (!f.exists())
        return LoadResult::NoFile;
    // A file that exists but cannot be opened is left where it is, since nothing is known about
    // its content.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return LoadResult::Unreadable;
    }
    const QByteArray bytes = f.readAll();
    // Closed before the rename below, because Windows does not let an open file be renamed this
    // way.
    f.close();
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &perr);
    const QJsonObject root = doc.object();
    const QJsonValue vals = root.value(QStringLiteral("values"));
    // An empty file is a parse error and so counts as corrupt, as does valid JSON without an
    // object under "values".
    if (perr.error != QJsonParseError::NoError || !doc.isObject() || !vals.isObject()) {
        const QString aside = file + QStringLiteral(".corrupt-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        if (error)
            *error = perr.error != QJsonParseError::NoError ? perr.errorString() : QStringLiteral("no values");
        // QFile::rename does not replace an existing file. If the move fails, the corrupt file
        // keeps its name and the answer is Unreadable, with the parse error still in *error.
        if (!QFile::rename(file, aside))
            return LoadResult::Unreadable;
        if (setAsideAs)
            *setAsideAs = aside;
        return LoadResult::SetAside;
    }
    *values = vals.toObject().toVariantMap();
    return LoadResult::Loaded;
}

bool TurConditionStorage::save(const QString &file, const QVariantMap &values, QString *error)
{
    // The user's folder may not exist before the first save; mkpath also succeeds when it is
    // already there.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(QFileInfo(file).absolutePath());
        return false;
    }
    QJsonObject root;
    // Written for the format's sake; load does not look at it.
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("values"), QJsonObject::fromVariantMap(values));
    QSaveFile out(file);
    // The old file is replaced only by commit(). When an earlier step fails, the temporary file is
    // dropped and the old conditions remain.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0 || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

TurDECoder::TurDECoder(QObject *owner) : QObject(owner) {}

Session *TurDECoder::session() const
{
    return Session::of(this);
}

QString TurDECoder::GetInfo(int node, const QString &key) const
{
    Session *s = session();
    // Without a session every request is answered with an empty string and no message.
    if (!s)
        return QString();
    switch (node) {
    case 7:
        return s->systemParameter(key);
    case 1:
        if (key.compare(QLatin1String("USERID"), Qt::CaseInsensitive) == 0)
            return s->user().userId();
        if (key.compare(QLatin1String("USERNAME"), Qt::CaseInsensitive) == 0)
            return s->user().userName();
        return QString();
    default:
        return QString();
    }
}

QString TurDECoder::GetSQLData(const QString &sql, int) const
{
    TurADODataSet rows;
    // Cleared first, so that an error of an earlier statement is not taken for one of this call.
    m_lastError.clear();
    Session *s = session();
    CompanyDb *db = s ? s->database() : nullptr;
    if (!db || !db->isOpen()) {
        m_lastError = QStringLiteral("no company database is open");
    } else if (db->select(sql, &rows, &m_lastError)) {
        return rows.SaveToString();
    }
    // A closed database and a failed statement both end up here. Without a session no message can
    // be shown, and lastError() alone tells the failure from a statement that found no rows.
    if (s)
        s->message(qobject_cast<QWidget *>(parent()), QStringLiteral("900000002"), {m_lastError}, Interaction::Error);
    // A fresh data set is opened so that the caller gets the text form of no rows, which it can
    // load like any other answer.
    TurADODataSet empty;
    empty.open();
    return empty.SaveToString();
}
