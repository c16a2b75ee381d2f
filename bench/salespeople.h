#pragma once

// A company of exactly N salespeople, for the benchmarks that time a user's
// whole `reporthost run` of the ranking against the same work timed inside
// a process: the demo company's users, rights and parameters, its lines and
// employees replaced by N salespeople with one sales line each (amounts
// falling with the code, so the ranking's order is the codes' order). Made
// once next to the program and kept.

#include "childrun.h"
#include "figure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

// The environment of a user's run: the demo password, no saved settings but
// `settings` (INI text, written as the host's own settings file), and the
// platform left to the host as a user's shell leaves it.
inline QStringList userRunEnvironment(const QTemporaryDir &scratch, const QByteArray &settings)
{
    const QString config = scratch.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/reporthost"));
    QFile conf(config + QStringLiteral("/reporthost/reporthost.conf"));
    if (conf.open(QIODevice::WriteOnly))
        conf.write(settings);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    e.insert(QStringLiteral("REPORTHOST_DEMO_PASSWORD"), QStringLiteral("bench"));
    e.insert(QStringLiteral("REPORTHOST_PASSWORD"), QStringLiteral("bench"));
    return e.toStringList();
}

// The file of the company of `salespeople` in `dir`, made when missing; empty
// with *error the reason.
inline QString salespeopleCompany(const QString &reporthost, const QString &dir, int salespeople,
                                  const QStringList &env, QString *error)
{
    const QString file = QStringLiteral("%1/salespeople-%2.db").arg(dir).arg(salespeople);
    if (QFileInfo::exists(file))
        return file;
    QDir().mkpath(dir);
    // Made under another name first: an interrupted run leaves no half
    // company behind to be taken for a whole one.
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    const QString log = part + QStringLiteral(".log");
    const ChildRun made = runChild(reporthost,
                                   {QStringLiteral("demo-db"), part, QStringLiteral("--lines"), QStringLiteral("1000"),
                                    QStringLiteral("--end"), QStringLiteral("202512"), QStringLiteral("--password-iterations"),
                                    QStringLiteral("1")},
                                   env, QStringLiteral("/dev/null"), log);
    QFile::remove(log);
    if (!made.ok) {
        *error = QStringLiteral("demo-db exited %1").arg(made.exitCode);
        return {};
    }
    bool ok = false;
    const QString connection = QStringLiteral("salespeople-%1").arg(salespeople);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(part);
        QSqlQuery q(db);
        const QString lines = QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
            "insert into %2").arg(salespeople);
        ok = db.open() && db.transaction()
             && q.exec(QStringLiteral("create temporary table KEEP as select max(KEA003) as DAY, min(KEA005) as CUSTOMER from JSKKEA"))
             && q.exec(QStringLiteral("delete from JSKKEA")) && q.exec(QStringLiteral("delete from JSKKFA"))
             && q.exec(QStringLiteral("delete from JSKLNA")) && q.exec(QStringLiteral("delete from QAVDBA"))
             && q.exec(lines.arg(QStringLiteral("QAVDBA (DBA001, DBA002, DBA003) select printf('P%06d', i), '业务员' || i, 'D01' from n")))
             && q.exec(lines.arg(QStringLiteral(
                 "JSKKEA (KEA001, KEA002, KEA003, KEA004, KEA005, KEA006, KEA025) "
                 "select printf('B%06d', i), 1, (select DAY from KEEP), 'D01', (select CUSTOMER from KEEP), "
                 "printf('P%06d', i), round(9000000 - i * 7.3137, 2) from n")))
             && db.commit() && q.exec(QStringLiteral("analyze"));
        if (!ok)
            *error = q.lastError().text().isEmpty() ? db.lastError().text() : q.lastError().text();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok || !QFile::rename(part, file)) {
        if (ok)
            *error = QStringLiteral("cannot rename %1").arg(part);
        QFile::remove(part);
        return {};
    }
    return file;
}

// The arguments of a user's run of the ranking by amount over all periods.
inline QStringList userRunArgs(const QString &company, const QStringList &outputs)
{
    return QStringList{QStringLiteral("run"), QStringLiteral("VEDRIN4"), QStringLiteral("--db"), company,
                       QStringLiteral("--set"), QStringLiteral("rgOrder.itemindex=0"), QStringLiteral("--set"),
                       QStringLiteral("chkShow.checked=false")}
           + outputs;
}

// Repetitions of whole processes, interleaved (which goes first turns with
// each repetition) after one warm-up each, so that the page cache and the
// machine's load treat them alike. Each case's times in ms go into its own
// vector in `times`; the load as they started and ended into *loadStart,
// *loadEnd. False, with *error, when a run fails.
struct UserRun {
    QStringList args;
    std::vector<double> ms;
};

inline bool interleaveRuns(const QString &program, const QStringList &env, const QString &scratch, int reps,
                           std::vector<UserRun> &runs, std::string *loadStart, std::string *loadEnd, QString *error)
{
    const QString out = scratch + QStringLiteral("/run.out");
    const QString err = scratch + QStringLiteral("/run.err");
    const auto once = [&](UserRun &r, bool keep) {
        const ChildRun c = runChild(program, r.args, env, out, err);
        if (!c.ok) {
            QFile f(err);
            *error = QStringLiteral("%1 exited %2: %3")
                         .arg(r.args.join(u' '))
                         .arg(c.exitCode)
                         .arg(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString());
            return false;
        }
        if (keep)
            r.ms.push_back(c.ms);
        return true;
    };
    for (UserRun &r : runs)
        if (!once(r, false))
            return false;
    *loadStart = loadNow();
    for (int i = 0; i < reps; ++i) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            UserRun &r = runs[i % 2 == 0 ? k : runs.size() - 1 - k];
            if (!once(r, true))
                return false;
        }
    }
    *loadEnd = loadNow();
    return true;
}
