/*
 * Shows one report on the demo database by calling the program's other commands and its batch
 * requests in turn. With a screen it hands over to the host window and returns that command's
 * code. Without one it takes a picture of the form, then signs in once and serves three rankings
 * and a set of files through the same ReportRunner. The first step that does not end in Done ends
 * the demo with its code.
 */
#include "commands.h"

#include "batch.h"
#include "commandline.h"

#include "hostsignin.h"

#include "core/messagecodes.h"
#include "core/messages.h"
#include "session/session.h"
#include "session/signin.h"
#include "grid/grid.h"
#include "report/output.h"
#include "request/reasons.h"
#include "request/reportrunner.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

int runDemo(const QStringList &args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("db"), Help::tr("the demo company database (made by demo-db)"), QStringLiteral("file")});
    p.addOption({QStringLiteral("user"), Help::tr("user to sign in as (default: admin)"), QStringLiteral("name")});
    p.addOption({QStringLiteral("out"), Help::tr("folder for the report's files (default: out)"), QStringLiteral("dir")});
    if (const int stop = parse(p, QStringLiteral("demo"), args,
                               Help::tr("Shows the report on the demo company: with a screen, the host window with\n"
                                        "the report's form; without one, the form as a picture, the top ten of each\n"
                                        "basis as tables, and the printed report and the grid as files under --out."),
                               signInNotes() + u'\n' + runExitCodes() + u'\n' + Help::tr("Example:") + u'\n'
                                   + Help::tr("  ./run demo   (makes the demo database and signs in for you)\n"));
        stop >= 0)
        return stop;
    const QString db = p.value(QStringLiteral("db"));
    if (db.isEmpty())
        return usage(QStringLiteral("usage: reporthost demo --db FILE [--user NAME] [--out DIR]"));
    // Made absolute here, so the paths printed at the end are full ones: started in /work without
    // --out, it is /work/out.
    const QString outDir = QDir(p.isSet(QStringLiteral("out")) ? p.value(QStringLiteral("out")) : QStringLiteral("out"))
                               .absolutePath();
    // Every step signs in to the same database as the same user.
    QStringList signInArgs{QStringLiteral("--db"), db};
    // Passed on only when given; otherwise the sign-in's own default user applies.
    if (p.isSet(QStringLiteral("user")))
        signInArgs << QStringLiteral("--user") << p.value(QStringLiteral("user"));
    // Any Qt platform but "offscreen" counts as a screen. On this path --out has no effect.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return runGui(signInArgs + QStringList{QStringLiteral("--module"), QStringLiteral("VEDRIN4")});
    // No screen: show what the report gives, as text, and the form as a picture.
    const QString png = QFileInfo(db).absolutePath() + QStringLiteral("/VEDRIN4-form.png");
    // The picture goes beside the database, not under --out. This command gets the sign-in
    // arguments and not a session, so the requests below need a sign-in of their own.
    int code = runScreenshot(QStringList{QStringLiteral("VEDRIN4"), png} + signInArgs);
    if (code != Done)
        return code;
    // The rest are requests on one sign-in.
    QCommandLineParser signInParser;
    addSignInOptions(signInParser);
    // parse() takes the first entry for the program's name and skips it; without the name, "--db"
    // would be lost.
    if (!signInParser.parse(QStringList{QStringLiteral("reporthost")} + signInArgs))
        return usage(signInParser.errorText());
    SignIn s = signIn(signInParser, true);
    if (!s.session)
        return s.exitCode;
    // The runner takes the session over and serves all four requests below with it.
    ReportRunner runner(s.session.release(), startModule);
    using Output = ReportRequest::Output;
    // The order must match the form's choices, as the index is both the heading and the setting:
    // basis 1 prints "profit" and sets rgOrder.itemindex to "1". A further basis also needs the
    // loop's bound raised.
    static const char *const bases[] = {"amount", "profit", "quantity"};
    for (int basis = 0; basis < 3; ++basis) {
        out() << "\n== " << bases[basis] << " basis, top 10 ==\n";
        ReportRequest ranking;
        ranking.module = QStringLiteral("VEDRIN4");
        ranking.set(QStringLiteral("rgOrder.itemindex"), QString::number(basis));
        ranking.want(Output::Rows, OutputTarget::toDevice(out().device()));
        code = serveBatch(runner, ranking, BatchEnd::Return);
        if (code != Done)
            return code;
    }
    // The whole report once more, as files: the printed report and the grid.
    if (!QDir().mkpath(outDir)) {
        // An existing folder is no error, as mkpath() succeeds on it; this is reached when the
        // folder or one of its parents cannot be made.
        err() << MessageCatalogue::text(MessageCode::OutputNotWritten, {outDir, QStringLiteral("cannot make the folder")})
              << '\n';
        return OutputFailed;
    }
    const QString pdf = outDir + QStringLiteral("/VEDRIN4.pdf");
    const QString xlsx = outDir + QStringLiteral("/VEDRIN4-grid.xlsx");
    // A fresh request, so the basis set in the loop does not carry over into the files. Both
    // outputs are asked for in one request.
    ReportRequest files;
    files.module = QStringLiteral("VEDRIN4");
    files.want(Output::Pdf, OutputTarget::file(pdf)).want(Output::GridXlsx, OutputTarget::file(xlsx));
    code = serveBatch(runner, files, BatchEnd::Return);
    if (code != Done)
        return code;
    out() << "\nThe condition form: " << png << "\nThe printed report: " << pdf << "\nThe grid view:      " << xlsx
          << '\n';
    out().flush();
    return Done;
}
