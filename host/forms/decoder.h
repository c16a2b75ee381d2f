#pragma once

// The decoder: a non-visual component that form layouts place, through which
// forms reach host parameters and the company database.

#include "core/reportfw_global.h"

#include <QObject>
#include <QString>

class Session;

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
