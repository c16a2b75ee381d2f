#pragma once

#include <QStringList>

// The reporthost commands; each takes its own arguments (without the command
// name) and answers the process exit code: 0 done, 1 refused (the conditions,
// or the user's rights for the output), 2 usage error (arguments, conditions
// given), 3 database error, 4 module not loaded or started, or it failed to
// make the report, 5 output file not written, 6 sign-in refused (the user's
// password wrong or missing).
int runGui(const QStringList &args);
int runScreenshot(const QStringList &args);
// The run command. With EndProcess, the command of the process itself, a
// run that has given all it was asked for ends the process at once, without
// taking down what it built; a caller that goes on after it (demo) gets Return.
enum class BatchEnd { Return, EndProcess };
int runBatch(const QStringList &args, BatchEnd end = BatchEnd::Return);
int runDemoDb(const QStringList &args);
int runDemo(const QStringList &args);
// Serves the reports over HTTP until the process is ended. This and
// runDeliver live in the module reporthost_net beside the executable, which
// runNetCommand loads (its entry: reporthostNetCommand).
int runServe(const QStringList &args);
// Runs a delivery plan: copies for each recipient under that recipient's
// rights; 0 all delivered, 7 some, 8 none (1 without the right to deliver
// for others).
int runDeliver(const QStringList &args);
// serve or deliver, from the module reporthost_net; 4 when it cannot be loaded.
int runNetCommand(const QString &command, const QStringList &args);
