#pragma once

// What a delivery plan has delivered: one entry per copy and destination for
// its period, so a run repeated after a crash (or by a timer that fired
// twice) sends nothing twice. Kept in a JSON file of the program's own,
// written whole after each copy.

#include <QDateTime>
#include <QHash>
#include <QString>

class DeliveryState
{
public:
    explicit DeliveryState(const QString &file) : m_file(file) {}

    // A missing file is an empty state; a damaged one is refused (a run on
    // it could send everything again), with the reason in *error.
    bool load(QString *error);
    bool save(QString *error) const;

    // The key of one copy to one destination for one period.
    static QString key(const QString &job, const QString &user, const QString &copy, const QString &destination,
                       const QString &period);
    bool contains(const QString &key) const { return m_delivered.contains(key); }
    void add(const QString &key, const QDateTime &when) { m_delivered.insert(key, when); }
    QString file() const { return m_file; }

private:
    QString m_file;
    QHash<QString, QDateTime> m_delivered;
};
