#include "commands.h"

#include "commandline.h"

#include "demodb.h"

#include "data/database.h"
#include "request/reasons.h"
#include "session/session.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

int runDemoDb(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("target"),
                            Help::tr("a new SQLite file, or an empty PostgreSQL database as postgresql://..."));
    p.addOption({QStringLiteral("lines"), Help::tr("sales lines (default: 20000)"), QStringLiteral("N")});
    p.addOption({QStringLiteral("seed"), Help::tr("random seed; the same seed, end and password give the same file (default: 1)"),
                 QStringLiteral("S")});
    p.addOption({QStringLiteral("end"), Help::tr("last of the 24 months (default: this month)"), QStringLiteral("YYYYMM")});
    p.addOption({QStringLiteral("password-iterations"),
                 Help::tr("PBKDF2 iterations of the users' password digests (default: %1)")
                     .arg(PasswordHash::DefaultIterations),
                 QStringLiteral("N")});
    if (const int stop = parse(p, QStringLiteral("demo-db"), args,
                               Help::tr("Makes the demo company database: about 60 salespeople, 24 months of sales,\n"
                                        "returns and stock, and the users admin, clerk and viewer."),
                               Help::tr("The users' password comes from REPORTHOST_DEMO_PASSWORD, else a new one is made\n"
                                        "and shown once. A PostgreSQL server's own password comes from\n"
                                        "REPORTHOST_DB_PASSWORD.\n")
                                   + exitCodeHelp({ReportReason::Done, ReportReason::Usage, ReportReason::DatabaseFailed})
                                   + u'\n' + Help::tr("Example:")
                                   + QStringLiteral("\n  REPORTHOST_DEMO_PASSWORD=secret reporthost demo-db company.db --lines 100000\n"));
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost demo-db FILE|TARGET [--lines N] [--seed S] [--end YYYYMM] "
                                    "[--password-iterations N]"));
    DemoOptions options;
    bool ok = true;
    if (p.isSet(QStringLiteral("lines")))
        options.salesLines = p.value(QStringLiteral("lines")).toLongLong(&ok);
    if (!ok || options.salesLines < 0)
        return usage(QStringLiteral("reporthost demo-db: --lines takes a number of lines"));
    if (p.isSet(QStringLiteral("seed")))
        options.seed = p.value(QStringLiteral("seed")).toULongLong(&ok);
    if (!ok)
        return usage(QStringLiteral("reporthost demo-db: --seed takes a number"));
    if (p.isSet(QStringLiteral("password-iterations")))
        options.passwordIterations = p.value(QStringLiteral("password-iterations")).toInt(&ok);
    // No more than sign-in takes here, or the demo's users could not sign in.
    const int ceiling = HostSettings::load().maxPasswordIterations;
    if (!ok || options.passwordIterations < 1 || options.passwordIterations > ceiling)
        return usage(QStringLiteral("reporthost demo-db: --password-iterations takes a number from 1 to %1 "
                                    "(the host setting signin/maxPasswordIterations)")
                         .arg(ceiling));
    if (p.isSet(QStringLiteral("end"))) {
        const QString end = p.value(QStringLiteral("end"));
        options.endYearMonth = end.toInt(&ok);
        if (!ok || end.size() != 6 || options.endYearMonth % 100 < 1 || options.endYearMonth % 100 > 12)
            return usage(QStringLiteral("reporthost demo-db: --end takes a year-month YYYYMM"));
    }

    QString error;
    const QString target = p.positionalArguments().first();
    const auto parsed = DbTarget::parse(target, &error);
    if (!parsed)
        return usage(QStringLiteral("reporthost demo-db: %1").arg(error));
    // The demo users' password: the one given, or a new one said once here
    // (the database keeps only its digest).
    options.password = qEnvironmentVariable("REPORTHOST_DEMO_PASSWORD");
    const bool madePassword = options.password.isEmpty();
    if (madePassword) {
        static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 12; ++i)
            options.password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    }
    QElapsedTimer timer;
    timer.start();
    const auto progress = [](const QString &stage, qint64 done, qint64 total) {
        if (done == total && total > 0)
            err() << "  " << stage << ": " << total << '\n';
        err().flush();
    };
    bool created = false;
    if (parsed->engine == DbTarget::Engine::SQLite) {
        created = createDemoSqliteFile(parsed->path, options, &error, progress);
    } else if (parsed->engine == DbTarget::Engine::PostgreSQL) {
        CompanyDb db;
        DbLimits limits;
        limits.statementSeconds = 0;   // loading a large company takes what it takes
        db.setLimits(limits);
        if (db.open(*parsed, qEnvironmentVariable("REPORTHOST_DB_PASSWORD"), &error))
            created = createDemoDatabase(db.connection(), DemoEngine::PostgreSQL, options, &error, progress);
    } else {
        error = QStringLiteral("the demo database is made on SQLite or PostgreSQL");
    }
    if (!created) {
        err() << "reporthost demo-db: " << error << '\n';
        return DatabaseError;
    }
    err() << "demo company database " << parsed->display() << " made in " << timer.elapsed() / 1000.0 << " s\n";
    if (madePassword)
        err() << "the demo users' password (shown only now): " << options.password << '\n';
    return Done;
}
