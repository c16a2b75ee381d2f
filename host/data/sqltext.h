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
// brackets when it adds something.
REPORTFW_EXPORT QString errorText(const QSqlError &error);

} // namespace SqlText
