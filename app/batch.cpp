#include "batch.h"

#include "commandline.h"
#include "modules.h"

#include "core/platform.h"
#include "core/utils.h"
#include "data/database.h"
#include "request/reportrunner.h"
#include "session/session.h"

#include <QIODevice>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The statement as the module built it: exact for a script that reads it,
// its control characters shown as \xHH on a terminal.
void printStatement(const QString &sql)
{
    out() << (Platform::stdoutIsTerminal() ? visibleControls(sql) : sql) << '\n';
    out().flush();
}

// A batch run that has given all it was asked for, as the process's own
// command, ends here, without taking down the forms and libraries: nothing
// in them is unsaved (every file is committed by now, the forms were never
// shown), and the teardown was a good part of a short run's cost. The
// database is closed as it would be, and what was printed is flushed. A
// caller with more to do (demo) gets Done back instead. A sanitizer build
// keeps the whole teardown, so its leak check still sees every object freed.
int runDone(Session *session, BatchEnd end)
{
    // What was printed has to have reached stdout's file or pipe: a full
    // disk behind it is an output not written, as for any file.
    errno = 0;
    out().flush();
    const bool printed = out().status() == QTextStream::Ok && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!printed) {
        const int reason = errno;
        const QString why = reason                ? QString::fromLocal8Bit(std::strerror(reason))
                            : out().device() ? out().device()->errorString()
                                             : QStringLiteral("write failed");
        session->message(nullptr, MessageCode::OutputNotWritten, {QStringLiteral("standard output"), why},
                         Interaction::Error);
        return OutputFailed;
    }
#ifndef RPFW_SANITIZED
    if (end != BatchEnd::EndProcess)
        return Done;
    if (CompanyDb *db = session->database())
        db->close();
    err().flush();
    if (std::fflush(nullptr) == 0)
        std::_Exit(Done);
#else
    Q_UNUSED(end);
#endif
    return Done;
}

} // namespace

// Loads the module (a name beside reporthost, or a path) for a request.
QWidget *startModule(const QString &module, QWidget *owner, Session &session)
{
    QWidget *form = openModule(module, moduleFolder(), owner, session).form;
    if (form)
        startupStage("form");
    return form;
}

// Serves one request of a batch run and says what came of it: the charts
// written, the statement, the grid's rows, the refusals; the exit code.
int serveBatch(ReportRunner &runner, const ReportRequest &request, BatchEnd end)
{
    using Output = ReportRequest::Output;
    out().flush();
    const ReportResult result = runner.run(request);
    for (const Output o : {Output::ChartPng, Output::ChartSvg})
        if (result.output(o).written)
            out() << request.target(o).path << '\n';
    if (result.output(Output::Statement).written)
        printStatement(result.statement);
    if (result.output(Output::GridRows).written)
        out() << QString::fromUtf8(result.output(Output::GridRows).bytes);
    out().flush();
    for (const QString &r : result.refusals)
        err() << "reporthost run: " << r << '\n';
    err().flush();
    if (!result.ok())
        return result.exitCode();
    return runDone(&runner.session(), end);
}
