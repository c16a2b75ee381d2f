#include "deliver/state.h"

#include "core/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString DeliveryState::key(const QString &job, const QString &user, const QString &copy, const QString &destination,
                           const QString &period)
{
    return QStringList{job, user, copy, destination, period}.join(u'\t');
}

bool DeliveryState::load(QString *error)
{
    m_delivered.clear();
    const QFileInfo info(m_file);
    if (!info.exists())
        return true;
    // The program's own file: a FIFO or a device in its place is refused,
    // never waited on.
    if (!info.isFile()) {
        *error = QStringLiteral("%1: not a regular file").arg(m_file);
        return false;
    }
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(m_file, f.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    const QJsonValue delivered = doc.object().value(QStringLiteral("delivered"));
    if (parseError.error != QJsonParseError::NoError || !delivered.isArray()) {
        *error = QStringLiteral("%1: damaged (%2); move it away to deliver everything again")
                     .arg(m_file, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                              : QStringLiteral("no \"delivered\" list"));
        return false;
    }
    for (const QJsonValue &v : delivered.toArray()) {
        const QJsonObject o = v.toObject();
        const QString k = key(o.value(QStringLiteral("job")).toString(), o.value(QStringLiteral("user")).toString(),
                              o.value(QStringLiteral("copy")).toString(), o.value(QStringLiteral("to")).toString(),
                              o.value(QStringLiteral("period")).toString());
        m_delivered.insert(k, QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODate));
    }
    return true;
}

bool DeliveryState::save(QString *error) const
{
    QStringList keys = m_delivered.keys();
    keys.sort();
    QJsonArray delivered;
    for (const QString &k : keys) {
        const QStringList parts = k.split(u'\t');
        delivered.append(QJsonObject{{QStringLiteral("job"), parts.value(0)},
                                     {QStringLiteral("user"), parts.value(1)},
                                     {QStringLiteral("copy"), parts.value(2)},
                                     {QStringLiteral("to"), parts.value(3)},
                                     {QStringLiteral("period"), parts.value(4)},
                                     {QStringLiteral("at"), m_delivered.value(k).toUTC().toString(Qt::ISODate)}});
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("delivered"), delivered}}).toJson();
    QString why;
    if (WholeFile::save(m_file, &why, [&](QIODevice *out) { return out->write(bytes) == bytes.size(); },
                        WholeFile::Kind::RegularFile))
        return true;
    *error = QStringLiteral("%1: %2").arg(m_file, why);
    return false;
}
