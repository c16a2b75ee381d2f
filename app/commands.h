#pragma once

#include <QStringList>

// The reporthost commands; each takes its own arguments (without the command
// name) and answers the process exit code: 0 done, 1 conditions refused,
// 2 usage error, 3 database error, 4 the module failed while making the
// report, 5 an output file could not be written.
int runGui(const QStringList &args);
int runScreenshot(const QStringList &args);
int runBatch(const QStringList &args);
int runDemoDb(const QStringList &args);
int runDemo(const QStringList &args);
