#pragma once

// The module writes Transact-SQL. SQL Server runs it as it is; for SQLite and
// PostgreSQL this rewrites what they lack, with the same rows as a result.
// Today that is a leading "select top n with ties ... order by ...".

#include "core/reportfw_global.h"

#include "data/dataset.h"
#include "data/target.h"

#include <QString>

#include <optional>

namespace Dialect {

struct Rewritten {
    QString sql;
    // Helper columns the rewrite appends after the statement's own columns;
    // the caller drops them from the result.
    int hiddenTrailingColumns = 0;
};

// Only an outermost leading "select [all|distinct] top <digits> with ties"
// whose statement ends in a top-level ORDER BY (and has no top-level
// UNION/EXCEPT/INTERSECT) is rewritten; any other text is returned unchanged.
REPORTFW_EXPORT Rewritten forEngine(const QString &tsql, DbTarget::Engine engine);

// What every statement text goes through last, after forEngine: the text as
// the engine reads it, or nullopt and *refusal when it must not reach it.
//  - One statement: a ';' outside literals, quoted names and comments that is
//    followed by anything but blanks, comments or ';' is refused (PostgreSQL
//    and SQL Server run every statement of such a text; SQLite's driver
//    refuses one itself, so its text is left to it).
//  - PostgreSQL: every text literal holding a backslash is written again by
//    QuotedSQL's PostgreSQL form, so the server reads the value the text
//    means whatever its standard_conforming_strings; other literals are left
//    byte for byte. A literal, quoted name or comment that is not closed is
//    refused: where it ends would depend on how the server reads it.
REPORTFW_EXPORT std::optional<QString> guardedText(const QString &sql, DbTarget::Engine engine, QString *refusal);

// The other direction, for the result: PostgreSQL folds unquoted names to
// lower case, so "as KEA025A" comes back as kea025a. Each folded name gets
// the statement's own spelling back; a folded name matches an unquoted name
// of the statement exactly when they are equal ignoring case. A name that is
// not all lower case was quoted and keeps its case. Other engines keep the
// names they report.
REPORTFW_EXPORT void restoreColumnNames(const QString &tsql, DbTarget::Engine engine,
                                        QList<TurADODataSet::FieldDef> *fields);

} // namespace Dialect
