#pragma once

// Small pieces of SQL handling shared by the data layer: what counts as a
// plain name, and how a database error reads.

#include "core/reportfw_global.h"

#include <QString>
#include <QStringView>

class QSqlError;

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

} // namespace SqlText
