/*
 * Gives form code its access to the host: parameters and user data on one side, rows of a
 * statement as text on the other, both through the session found from the component itself.
 */
#include "forms/decoder.h"

#include "core/messagecodes.h"
#include "data/database.h"
#include "data/dataset.h"
#include "session/session.h"

#include <QWidget>

TurDECoder::TurDECoder(QObject *owner) : QObject(owner) {}

Session *TurDECoder::session() const
{
    return Session::of(this);
}

QString TurDECoder::GetInfo(int node, const QString &key) const
{
    Session *s = session();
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
    // The stored error is cleared before anything can fail, so a failure from an earlier call does
    // not linger into this one.
    TurADODataSet rows;
    m_lastError.clear();
    Session *s = session();
    CompanyDb *db = s ? s->database() : nullptr;
    if (!db || !db->isOpen()) {
        m_lastError = QStringLiteral("no company database is open");
    } else if (db->select(sql, &rows, &m_lastError)) {
        return rows.SaveToString();
    }
    if (s)
        s->message(qobject_cast<QWidget *>(parent()), MessageCode::DatabaseError, {m_lastError}, Interaction::Error);
    // The failure answer comes from a fresh data set, since rows was already handed to the select
    // that failed.
    TurADODataSet empty;
    empty.open();
    return empty.SaveToString();
}
