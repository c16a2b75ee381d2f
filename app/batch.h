#pragma once

// Serving one request as a batch command (run, and demo's runs): the module
// loaded for it, its results printed, the process ended when it is done.

#include "commands.h"

#include <QString>

class QWidget;
struct ReportRequest;
class ReportRunner;
class Session;

// Loads the module (a name beside reporthost, or a path) for a request.
QWidget *startModule(const QString &module, QWidget *owner, Session &session);
// Serves one request of a batch run and says what came of it: the charts
// written, the statement, the grid's rows, the refusals; the exit code.
int serveBatch(ReportRunner &runner, const ReportRequest &request, BatchEnd end);
