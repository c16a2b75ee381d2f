#pragma once

// A select that leaves the user-interface thread free: the statement runs in
// a thread of its own on a second connection to the same database, while
// the window repaints. After a moment a busy window with Cancel appears;
// Cancel stops the statement in the database. Reaching the server is under
// the same window: a Cancel while connecting returns at once, and the
// connect, which cannot be interrupted, ends in the background.

#include "core/reportfw_global.h"

#include <QList>
#include <QString>

#include <utility>

class CompanyDb;
class QWidget;
class TurADODataSet;

// Runs tsql as CompanyDb::select does and fills into only when it completes.
// False with the error text on failure; *cancelled tells a stop by the user.
REPORTFW_EXPORT bool selectWithBusyWindow(const CompanyDb &db, const QString &tsql, TurADODataSet *into,
                                          QWidget *parent, QString *error, bool *cancelled);
// Several statements, one after the other in one worker on one connection
// under one busy window: a Cancel stops the one running and the rest never
// start. Each data set is filled only when every statement completed.
REPORTFW_EXPORT bool selectAllWithBusyWindow(const CompanyDb &db, const QList<std::pair<QString, TurADODataSet *>> &selects,
                                             QWidget *parent, QString *error, bool *cancelled);
