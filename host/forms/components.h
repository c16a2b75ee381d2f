#pragma once

// Non-visual components that form layouts place: the condition store and the
// decoder through which forms reach host parameters and the company database.

#include "core/reportfw_global.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QWidget;
class Session;

// Saves and restores the values of the listed "control.property" keys of its
// form, per user and per report, in a JSON file written atomically.
class REPORTFW_EXPORT TurConditionStorage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
public:
    explicit TurConditionStorage(QObject *owner = nullptr);

    QStringList Items() const { return m_items; }
    void setItems(const QStringList &items) { m_items = items; }

    // The file for a user and a report under the condition folder.
    static QString storeFile(const QString &folder, const QString &user, const QString &report);
    // The values of the listed keys as the form holds them now. A key whose
    // control or property is missing is left out.
    QVariantMap collect(const QObject *form) const;
    // Writes the listed keys of the values to the listed keys only.
    void apply(QObject *form, const QVariantMap &values) const;

    enum class LoadResult { Loaded, NoFile, SetAside, Unreadable };
    // Reads a store file. A corrupt file is renamed aside (its new name in
    // setAsideAs) and the caller keeps its defaults.
    static LoadResult load(const QString &file, QVariantMap *values, QString *setAsideAs, QString *error);
    // Atomic write (temporary file renamed over the old one).
    static bool save(const QString &file, const QVariantMap &values, QString *error);

    // Resolves "control.property" on the form, ignoring the case of the
    // property name; false when either is missing.
    static bool resolve(const QObject *form, const QString &key, QObject **control, QByteArray *property);

private:
    QStringList m_items;
};

// The form's door to host data: GetInfo answers parameters, GetSQLData runs a
// statement and answers its rows in the data sets' text form.
class REPORTFW_EXPORT TurDECoder : public QObject
{
    Q_OBJECT
public:
    explicit TurDECoder(QObject *owner = nullptr);

    // Node 7: system parameters by key; node 1: the signed-in user ("USERID",
    // "USERNAME"). Anything else, or no database: "".
    QString GetInfo(int node, const QString &key) const;
    // Rows of the statement as text (LoadFromString reads it). On a database
    // error the error is shown and the text of an empty row set answered.
    QString GetSQLData(const QString &sql, int mode) const;
    QString lastError() const { return m_lastError; }

private:
    Session *session() const;
    mutable QString m_lastError;
};
