#pragma once

// A connection to the company database (CompanyDb) that runs the module's
// Transact-SQL text on the engine at hand.

#include "core/reportfw_global.h"
#include "data/target.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class TurADODataSet;

class REPORTFW_EXPORT CompanyDb : public QObject
{
    Q_OBJECT

public:
    explicit CompanyDb(QObject *parent = nullptr);
    ~CompanyDb() override;

    // Opens the target; an SQLite file must exist and be a database. On
    // failure returns false with the engine's error text in *error.
    bool open(const DbTarget &target, const QString &password, QString *error);
    void close();
    bool isOpen() const;
    DbTarget::Engine engine() const { return m_target.engine; }
    const DbTarget &target() const { return m_target; }
    // For the framework's own statements.
    QSqlDatabase connection() const;

    // Runs the module's Transact-SQL text, rewritten for the engine, and fills
    // `into` with typed fields and the rows, open at the first row. On failure
    // returns false with the database's error text and leaves `into` as it was.
    // A lost connection is reopened once before the statement is given up.
    bool select(const QString &tsql, TurADODataSet *into, QString *error);
    // SYSPARAM's value for key; "" and *found false when there is none.
    QString systemParameter(const QString &key, bool *found = nullptr) const;
    // Runs a statement as it is (no rewriting, no rows).
    bool exec(const QString &sql, QString *error);

private:
    bool ensureConnected(QString *error);
    bool connectionLost();
    QString describe(const QString &what, const QString &errorText) const;
    QString scrubbed(QString text) const;

    QString m_connectionName;
    DbTarget m_target;
    QString m_password;
    bool m_open = false;
};
