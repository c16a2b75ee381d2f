#pragma once

// Small pieces of SQL handling shared by the data layer: what counts as a
// plain name, and how a database error reads.

#include "core/reportfw_global.h"

#include <QString>
#include <QStringView>
#include <QVariantList>

#include <functional>

class QSqlError;
class QSqlDriver;
class QSqlQuery;

namespace SqlText {

// A plain unquoted SQL name: a letter or '_' followed by letters, digits and
// '_' (ASCII only). Table and field names that reach a statement as they are
// must be plain names; anything else is refused, never quoted.
REPORTFW_EXPORT bool isIdentifier(QStringView name);

// The database's own text of an error, with the driver's text after it in
// brackets when it adds something. Engines quote the statement or a piece of
// it, which can be any length, so each text is bounded by excerpt().
REPORTFW_EXPORT QString errorText(const QSqlError &error);

// A text as it may stand in a message: its first `limit` characters and "…"
// when it is longer.
REPORTFW_EXPORT QString excerpt(const QString &text, qsizetype limit = 300);

// Runs sql with its '?' placeholders taking values, in one round trip to the
// server. Qt's PostgreSQL driver turns a prepared statement into three
// (PREPARE, EXECUTE, DEALLOCATE) and quotes the values into the EXECUTE
// itself; for it the values are quoted the same way, by the driver, into the
// statement, which runs as a simple query. Other drivers prepare and bind.
// sql holds no '?' but its placeholders (no literals, no comments with one).
// exec runs the statement (a StatementGuard's, to have it guarded); it is
// given sql with the values in, or "" after q was prepared and bound.
REPORTFW_EXPORT bool execWithValues(QSqlQuery &q, const QString &sql, const QVariantList &values,
                                    const std::function<bool(const QString &)> &exec);
REPORTFW_EXPORT bool execWithValues(QSqlQuery &q, const QString &sql, const QVariantList &values);
// The text execWithValues runs for driver: sql with the values quoted in
// where the driver needs that, "" where it prepares and binds.
REPORTFW_EXPORT QString withQuotedValues(const QSqlDriver *driver, const QString &sql, const QVariantList &values);

} // namespace SqlText
