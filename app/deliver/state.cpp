#include "deliver/state.h"

#include "core/platform.h"
#include "core/wholefile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject entry(const QString &key, const QDateTime &when)
{
    const QStringList parts = key.split(u'\t');
    return QJsonObject{{QStringLiteral("job"), parts.value(0)},
                       {QStringLiteral("user"), parts.value(1)},
                       {QStringLiteral("copy"), parts.value(2)},
                       {QStringLiteral("to"), parts.value(3)},
                       {QStringLiteral("period"), parts.value(4)},
                       {QStringLiteral("at"), when.toUTC().toString(Qt::ISODate)}};
}

QString keyOf(const QJsonObject &o)
{
    return DeliveryState::key(o.value(QStringLiteral("job")).toString(), o.value(QStringLiteral("user")).toString(),
                              o.value(QStringLiteral("copy")).toString(), o.value(QStringLiteral("to")).toString(),
                              o.value(QStringLiteral("period")).toString());
}

// The program's own file: a FIFO or a device in its place is refused, never
// waited on.
bool readOwnFile(const QString &name, QByteArray *bytes, bool *exists, QString *error)
{
    const QFileInfo info(name);
    *exists = info.exists() || info.isSymLink();
    if (!*exists)
        return true;
    if (!info.isFile()) {
        *error = QStringLiteral("%1: not a regular file").arg(name);
        return false;
    }
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(name, f.errorString());
        return false;
    }
    *bytes = f.readAll();
    return true;
}

} // namespace

DeliveryState::~DeliveryState() = default;

QString DeliveryState::key(const QString &job, const QString &user, const QString &copy, const QString &destination,
                           const QString &period)
{
    return QStringList{job, user, copy, destination, period}.join(u'\t');
}

bool DeliveryState::load(QString *error)
{
    m_delivered.clear();
    m_journal.reset();
    m_journalPending = false;
    QByteArray bytes;
    bool exists = false;
    if (!readOwnFile(m_file, &bytes, &exists, error))
        return false;
    if (exists) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
        const QJsonValue delivered = doc.object().value(QStringLiteral("delivered"));
        if (parseError.error != QJsonParseError::NoError || !delivered.isArray()) {
            *error = QStringLiteral("%1: damaged (%2); move it away to deliver everything again")
                         .arg(m_file, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                  : QStringLiteral("no \"delivered\" list"));
            return false;
        }
        for (const QJsonValue &v : delivered.toArray()) {
            const QJsonObject o = v.toObject();
            m_delivered.insert(keyOf(o), QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODate));
        }
    }

    const QString journal = journalFile();
    if (!readOwnFile(journal, &bytes, &exists, error))
        return false;
    if (!exists)
        return true;
    // Only a line that ends was written whole; a cut-off last one is the
    // crash's, not a delivery noted.
    const QList<QByteArray> lines = bytes.left(bytes.lastIndexOf('\n') + 1).split('\n');
    int number = 0;
    for (const QByteArray &line : lines) {
        ++number;
        if (line.isEmpty())
            continue;
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            *error = QStringLiteral("%1: damaged at line %2; move it away to deliver what it notes again")
                         .arg(journal)
                         .arg(number);
            return false;
        }
        const QJsonObject o = doc.object();
        m_delivered.insert(keyOf(o), QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODate));
    }
    m_journalPending = true;
    return true;
}

bool DeliveryState::openJournal(QString *error)
{
    // A journal a crashed run left goes into the file first, so that what
    // is appended now never follows a cut-off line.
    if (m_journalPending && !save(error))
        return false;
    const QString journal = journalFile();
    auto f = std::make_unique<QFile>(journal);
    // Made anew: a name that is taken now (a link, a FIFO) is not ours.
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::NewOnly)) {
        *error = QStringLiteral("%1: %2").arg(journal, f->errorString());
        return false;
    }
    // The journal's name must survive a crash as its lines do.
    if (const QString why = Platform::syncFolderOf(journal); !why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(journal, why);
        f->close();
        QFile::remove(journal);
        return false;
    }
    m_journal = std::move(f);
    return true;
}

bool DeliveryState::note(const QStringList &keys, const QDateTime &when, QString *error)
{
    if (!m_journal && !openJournal(error))
        return false;
    QByteArray lines;
    for (const QString &k : keys)
        lines += QJsonDocument(entry(k, when)).toJson(QJsonDocument::Compact) + '\n';
    const qint64 before = m_journal->size();
    const bool written = m_journal->write(lines) == lines.size() && m_journal->flush()
                         && Platform::syncDescriptor(m_journal->handle()) == 0;
    if (!written) {
        *error = QStringLiteral("%1: %2").arg(journalFile(), m_journal->errorString());
        // What went in part is taken out again, so the next line starts a
        // line; a journal that cannot be mended takes no more.
        m_journal->unsetError();
        if (!m_journal->resize(before) || Platform::syncDescriptor(m_journal->handle()) != 0)
            m_journal.reset();
        return false;
    }
    for (const QString &k : keys)
        m_delivered.insert(k, when);
    m_journalPending = true;
    return true;
}

bool DeliveryState::save(QString *error)
{
    QStringList keys = m_delivered.keys();
    keys.sort();
    QJsonArray delivered;
    for (const QString &k : keys)
        delivered.append(entry(k, m_delivered.value(k)));
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("delivered"), delivered}}).toJson();
    QString why;
    if (!WholeFile::save(m_file, &why, [&](QIODevice *out) { return out->write(bytes) == bytes.size(); },
                         WholeFile::Kind::RegularFile)) {
        *error = QStringLiteral("%1: %2").arg(m_file, why);
        return false;
    }
    // The file holds it all now: the journal may go (were it kept by a
    // crash here, it would only say again what the file says).
    m_journal.reset();
    if (QFileInfo::exists(journalFile()) && !QFile::remove(journalFile())) {
        *error = QStringLiteral("%1: cannot be removed").arg(journalFile());
        return false;
    }
    m_journalPending = false;
    return true;
}
