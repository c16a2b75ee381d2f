/*
 * Implements the demo-db command: it reads the options, settles the demo users' password, opens
 * the target and hands over to the generator. The options and targets are checked before a
 * database is opened, so a usage error leaves nothing behind. A SQLite path goes straight to
 * createDemoSqliteFile(), while a PostgreSQL target is opened here first, followed by one
 * connection per shard. One error string is shared by parsing, opening and loading, and the last
 * step prints it or reports success.
 */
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

#include <memory>
#include <vector>

int runDemoDb(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("target"),
                            Help::tr("a new SQLite file, or an empty PostgreSQL database as postgresql://..."));
    p.addOption({QStringLiteral("lines"), Help::tr("sales lines (default: 20000)"), QStringLiteral("N")});
    p.addOption({QStringLiteral("seed"), Help::tr("random seed; the same seed, end and password give the same file (default: 1)"),
                 QStringLiteral("S")});
    p.addOption({QStringLiteral("end"), Help::tr("last of the 24 months (default: this month)"), QStringLiteral("YYYYMM")});
    p.addOption({QStringLiteral("shards"),
                 Help::tr("PostgreSQL servers for the line tables, as empty databases postgresql://...; the company's "
                          "own database holds them partitioned by salesperson, as foreign tables"),
                 QStringLiteral("TARGET,TARGET,...")});
    p.addOption({QStringLiteral("password-iterations"),
                 Help::tr("PBKDF2 iterations of the users' password digests (default: %1)")
                     .arg(PasswordHash::DefaultIterations),
                 QStringLiteral("N")});
    // A result of 0 or more is an exit code to return at once; a negative one means that parsing
    // went well and the command goes on.
    if (const int stop = parse(p, QStringLiteral("demo-db"), args,
                               Help::tr("Makes the demo company database: about 60 salespeople, 24 months of sales,\n"
                                        "returns and stock, and the users admin, clerk and viewer."),
                               Help::tr("The users' password comes from REPORTHOST_DEMO_PASSWORD, else a new one is made\n"
                                        "and shown once. A PostgreSQL server's own password comes from\n"
                                        "REPORTHOST_DB_PASSWORD (for the shards too), else from libpq's password file.\n"
                                        "The company's server signs in to the shards on its own: as a superuser, or\n"
                                        "with a password file of its own (see the README).\n")
                                   + exitCodeHelp({ReportReason::Done, ReportReason::Usage, ReportReason::DatabaseFailed})
                                   + u'\n' + Help::tr("Example:")
                                   + QStringLiteral("\n  REPORTHOST_DEMO_PASSWORD=secret reporthost demo-db company.db --lines 100000\n"));
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost demo-db FILE|TARGET [--lines N] [--seed S] [--end YYYYMM] "
                                    "[--password-iterations N] [--shards TARGET,TARGET,...]"));
    DemoOptions options;
    // Starts true so that the checks below pass for options that were not given. A failed
    // conversion returns at its own check, so ok is true again when the next option is read.
    bool ok = true;
    if (p.isSet(QStringLiteral("lines")))
        options.salesLines = p.value(QStringLiteral("lines")).toLongLong(&ok);
    // Zero lines is accepted; only text that is no number and negative counts are refused.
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
    // The default is checked too: on a host whose ceiling lies below it, the command refuses to
    // run until the option names a lower number.
    if (!ok || options.passwordIterations < 1 || options.passwordIterations > ceiling)
        return usage(QStringLiteral("reporthost demo-db: --password-iterations takes a number from 1 to %1 "
                                    "(the host setting signin/maxPasswordIterations)")
                         .arg(ceiling));
    if (p.isSet(QStringLiteral("end"))) {
        const QString end = p.value(QStringLiteral("end"));
        options.endYearMonth = end.toInt(&ok);
        // The remainder by 100 is the month: 202412 gives 12 and passes, 202413 gives 13 and is
        // refused. The length check stops short forms such as 2412. Without the option
        // endYearMonth stays 0, which the generator takes as the current month.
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
    // An unset variable and an empty one count the same, so an empty value cannot produce users
    // without a password. The flag is kept because only a password made here is printed at the
    // end.
    const bool madePassword = options.password.isEmpty();
    if (madePassword) {
        // The characters l, o, I, O, 0 and 1 are left out because they are easily misread when
        // copied from the screen. sizeof counts the closing null, so 57 - 1 = 56 is the bound, and
        // bounded() stays below it: the index runs from 0 to 55. The system generator is used
        // rather than the demo's seed, so the same seed does not give the same password.
        static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 12; ++i)
            options.password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    }
    std::vector<DbTarget> shardTargets;
    if (p.isSet(QStringLiteral("shards"))) {
        if (parsed->engine != DbTarget::Engine::PostgreSQL)
            return usage(QStringLiteral("reporthost demo-db: --shards lays a PostgreSQL company out; the target is no "
                                        "PostgreSQL database"));
        // The order given here is kept down to createDemoDatabase(), which names the servers
        // shard1, shard2 and so on by it. Empty parts are dropped, so "A,,B" is two shards, and a
        // lone comma gives none and is refused below.
        for (const QString &text : p.value(QStringLiteral("shards")).split(u',', Qt::SkipEmptyParts)) {
            const auto shard = DbTarget::parse(text.trimmed(), &error);
            if (!shard)
                return usage(QStringLiteral("reporthost demo-db: --shards: %1").arg(error));
            if (shard->engine != DbTarget::Engine::PostgreSQL)
                return usage(QStringLiteral("reporthost demo-db: --shards takes postgresql:// targets, not %1")
                                 .arg(shard->display()));
            shardTargets.push_back(*shard);
        }
        if (shardTargets.empty())
            return usage(QStringLiteral("reporthost demo-db: --shards takes one or more postgresql:// targets"));
    }
    QElapsedTimer timer;
    timer.start();
    const auto progress = [](const QString &stage, qint64 done, qint64 total) {
        // Prints one line per finished stage; calls made midway only flush. A stage with a total
        // of 0 prints nothing.
        if (done == total && total > 0)
            err() << "  " << stage << ": " << total << '\n';
        err().flush();
    };
    bool created = false;
    if (parsed->engine == DbTarget::Engine::SQLite) {
        created = createDemoSqliteFile(parsed->path, options, &error, progress);
    } else if (parsed->engine == DbTarget::Engine::PostgreSQL) {
        DbLimits limits;
        limits.statementSeconds = 0;   // loading a large company takes what it takes
        const QString password = qEnvironmentVariable("REPORTHOST_DB_PASSWORD");
        CompanyDb db;
        db.setLimits(limits);
        // One connection of this program's own per shard: the lines go
        // straight to the server that keeps them.
        std::vector<std::unique_ptr<CompanyDb>> shardDbs;
        // These entries carry only connection handles. The CompanyDb objects behind them are kept
        // in shardDbs, which has to last until createDemoDatabase() returns.
        std::vector<DemoShard> shards;
        // Once an open fails, this stays false: the loop ends, the load is skipped and error still
        // holds that failure's message. The same password is used for the company's database and
        // for the shards.
        bool opened = db.open(*parsed, password, &error);
        for (const DbTarget &target : shardTargets) {
            if (!opened)
                break;
            auto shardDb = std::make_unique<CompanyDb>();
            shardDb->setLimits(limits);
            opened = shardDb->open(target, password, &error);
            DemoShard shard;
            shard.db = shardDb->connection();
            // These values go to the company's own server, which connects to the shard by itself.
            // A host name given in --shards must therefore lead to the shard from that server as
            // well as from this machine.
            shard.host = target.host;
            shard.port = target.port;
            shard.database = target.database;
            shard.user = target.user;
            shards.push_back(shard);
            shardDbs.push_back(std::move(shardDb));
        }
        if (opened)
            created = createDemoDatabase(db.connection(), DemoEngine::PostgreSQL, options, &error, progress, shards);
    } else {
        error = QStringLiteral("the demo database is made on SQLite or PostgreSQL");
    }
    // Failures to open and failures to load both end here with the same exit code, as does a
    // target of another engine.
    if (!created) {
        err() << "reporthost demo-db: " << error << '\n';
        return DatabaseError;
    }
    err() << "demo company database " << parsed->display() << " made in " << timer.elapsed() / 1000.0 << " s\n";
    // Printed only after success, since a failed run leaves no users to sign in as. A password
    // taken from the environment is not repeated.
    if (madePassword)
        err() << "the demo users' password (shown only now): " << options.password << '\n';
    return Done;
}
