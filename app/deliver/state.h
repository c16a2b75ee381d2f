#pragma once

// What a delivery plan has delivered: one entry per copy and destination for
// its period, so a run repeated after a crash (or by a timer that fired
// twice) sends nothing twice. Kept in a JSON file of the program's own; while
// a run delivers, each delivery is appended to a journal beside it
// (STATE.journal, a JSON object a line) and synced before the next copy is
// sent, and the run's end folds the journal into the file, written whole.
// One appended, synced line costs a fraction of the whole file written anew
// and its folder synced, once per copy.

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class DeliveryState
{
public:
    explicit DeliveryState(const QString &file) : m_file(file) {}
    ~DeliveryState();
    DeliveryState(const DeliveryState &) = delete;
    DeliveryState &operator=(const DeliveryState &) = delete;

    // The file and the journal a crashed run left beside it. A missing file
    // is an empty state; a damaged one is refused (a run on it could send
    // everything again), with the reason in *error. A journal's last line
    // cut off by a crash is no delivery noted.
    bool load(QString *error);
    // Notes deliveries, durable when it returns true: appended to the
    // journal and synced. False with the reason in *error: they are not
    // noted, and the journal holds what it held.
    bool note(const QStringList &keys, const QDateTime &when, QString *error);
    // The whole state written to the file, then the journal removed.
    bool save(QString *error);

    // The key of one copy to one destination for one period.
    static QString key(const QString &job, const QString &user, const QString &copy, const QString &destination,
                       const QString &period);
    bool contains(const QString &key) const { return m_delivered.contains(key); }
    QString file() const { return m_file; }
    QString journalFile() const { return m_file + QStringLiteral(".journal"); }
    // Whether the journal holds deliveries the file does not.
    bool journalPending() const { return m_journalPending; }

private:
    bool openJournal(QString *error);

    QString m_file;
    QHash<QString, QDateTime> m_delivered;
    std::unique_ptr<QFile> m_journal;
    bool m_journalPending = false;
};
