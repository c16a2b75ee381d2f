#include "commands.h"

#include "demodb.h"
#include "hostwindow.h"
#include "modules.h"

#include "core/messages.h"
#include "core/platform.h"
#include "session/session.h"
#include "data/csvwriter.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/rights.h"
#include "forms/components.h"
#include "forms/dialogs.h"
#include "forms/forms.h"
#include "forms/layout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QTextStream>

#include <functional>


namespace {

enum Exit { Done = 0, Refused = 1, Usage = 2, DatabaseError = 3 };

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

int usage(const QString &text)
{
    err() << text << '\n';
    err().flush();
    return Usage;
}

// Parses a command's arguments; false with the message printed on a usage error.
bool parse(QCommandLineParser &p, const QString &command, const QStringList &args)
{
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!p.parse(QStringList{QStringLiteral("reporthost ") + command} + args)) {
        err() << "reporthost " << command << ": " << p.errorText() << '\n';
        err().flush();
        return false;
    }
    return true;
}

// The company database and the signed-in user, as the host signs in:
// the target from the command line or the host's settings, the password from
// REPORTHOST_DB_PASSWORD or a prompt, the user's rights from the database.
struct SignIn
{
    std::unique_ptr<Session> session;
    int exitCode = Done;
};

SignIn signIn(const QString &dbText, const QString &userName, bool batch)
{
    SignIn result;
    auto session = std::make_unique<Session>();
    if (!batch)
        session->setInteraction(std::make_unique<GuiInteraction>());
    HostSettings settings = HostSettings::load();
    settings.useConditionStore = !batch;
    session->setSettings(settings);

    const QString target = dbText.isEmpty() ? QSettings().value(QStringLiteral("database/target")).toString() : dbText;
    const QString user = userName.isEmpty() ? QStringLiteral("admin") : userName;
    if (target.isEmpty()) {
        session->setUser(UserRights::unrestrictedUser(user));
        result.session = std::move(session);
        return result;
    }
    QString error;
    const auto parsed = DbTarget::parse(target, &error);
    if (!parsed) {
        err() << MessageCatalogue::text(QStringLiteral("900000007"), {target, error}) << '\n';
        result.exitCode = Usage;
        return result;
    }
    auto db = std::make_unique<CompanyDb>();
    QString password = qEnvironmentVariable("REPORTHOST_DB_PASSWORD");
    bool opened = db->open(*parsed, password, &error);
    if (!opened && parsed->engine != DbTarget::Engine::SQLite && password.isEmpty()
        && (!batch || Platform::stdinIsTerminal())) {
        // The server may want a password: ask once, never keep it anywhere but the connection.
        password = session->interaction().askPassword(nullptr, QObject::tr("Password for %1:").arg(parsed->display()));
        if (!password.isEmpty())
            opened = db->open(*parsed, password, &error);
    }
    if (!opened) {
        session->message(nullptr, QStringLiteral("900000007"), {parsed->display(), error}, Interaction::Error);
        if (batch) {
            result.exitCode = DatabaseError;
            return result;
        }
        // In the window the user still gets the host, without a company database.
        session->setUser(UserRights::unrestrictedUser(user));
        result.session = std::move(session);
        return result;
    }
    const auto rights = UserRights::load(*db, user, &error);
    if (!rights) {
        session->message(nullptr, QStringLiteral("900000009"), {user}, Interaction::Error);
        if (!error.isEmpty())
            err() << error << '\n';
        result.exitCode = Usage;
        return result;
    }
    session->setUser(*rights);
    session->setDatabase(std::move(db));
    result.session = std::move(session);
    return result;
}

// Columns of East Asian wide characters take two cells in a terminal.
int displayWidth(const QString &s)
{
    int w = 0;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
                          || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
                          || (u >= 0xFFE0 && u <= 0xFFE6);
        w += wide ? 2 : 1;
    }
    return w;
}

// Written through the data set model, streamed to the file: the stored
// values, for other programs to read.
bool writeCsv(TurADODataSet *rows, const QString &path, QString *error)
{
    const DataSetModel model(rows);
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        // A device or a pipe is written through, never replaced.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            *error = f.errorString();
            return false;
        }
        return Csv::write(model, &f, Csv::Values::Raw, error);
    }
    // A file is replaced whole or not at all.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = f.errorString();
        return false;
    }
    if (!Csv::write(model, &f, Csv::Values::Raw, error)) {
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

// The rows as the screen shows them (each field's display text, numbers in
// their style), in columns padded to the widest cell; numbers right-aligned.
void printTable(TRPBaseFmt *format)
{
    const DataSetModel model(format->urADODataSet1);
    const int columns = model.columnCount();
    const int rows = model.rowCount();
    QList<int> widths;
    QList<bool> right;
    for (int c = 0; c < columns; ++c) {
        widths << displayWidth(model.headerData(c, Qt::Horizontal).toString());
        right << (rows > 0 && (model.index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight));
    }
    // Two passes over the texts rather than holding them all.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], displayWidth(model.index(r, c).data().toString()));
    }
    auto line = [&](const std::function<QString(int)> &cell) {
        QStringList l;
        for (int c = 0; c < columns; ++c) {
            const QString s = cell(c);
            const QString fill(widths[c] - displayWidth(s), QLatin1Char(' '));
            l << (right[c] ? fill + s : s + fill);
        }
        out() << l.join(QStringLiteral("  ")).trimmed() << '\n';
    };
    line([&](int c) { return model.headerData(c, Qt::Horizontal).toString(); });
    for (int r = 0; r < rows; ++r)
        line([&](int c) { return model.index(r, c).data().toString(); });
    out().flush();
}

// Starts a module's condition form with the window as owner.
TRPBaseOpt *startForm(const QString &module, QWidget *owner, Session *session, int *exitCode)
{
    ReportModule::Failure failure;
    auto m = ReportModule::load(module, moduleFolder(), &failure);
    QWidget *form = m ? m->start(owner, &failure) : nullptr;
    if (!form) {
        session->message(owner, failure.code, failure.args, Interaction::Error);
        *exitCode = Usage;
        return nullptr;
    }
    auto *opt = qobject_cast<TRPBaseOpt *>(form);
    if (!opt) {
        err() << module << ": StartPlug answered a " << form->metaObject()->className() << ", not a condition form\n";
        *exitCode = Usage;
        return nullptr;
    }
    return opt;
}

} // namespace

int runBatch(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("module"), QStringLiteral("report module"));
    p.addOption({QStringLiteral("db"), QStringLiteral("company database target"), QStringLiteral("target")});
    p.addOption({QStringLiteral("user"), QStringLiteral("signed-in user"), QStringLiteral("name")});
    p.addOption({QStringLiteral("conditions"), QStringLiteral("saved conditions file"), QStringLiteral("file")});
    p.addOption({QStringLiteral("set"), QStringLiteral("condition KEY=VALUE"), QStringLiteral("assignment")});
    p.addOption({QStringLiteral("sql"), QStringLiteral("print the statement")});
    p.addOption({QStringLiteral("data-csv"), QStringLiteral("write the rows as CSV"), QStringLiteral("file")});
    if (!parse(p, QStringLiteral("run"), args))
        return Usage;
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost run MODULE [--db TARGET] [--user NAME] [--conditions FILE] "
                                    "[--set KEY=VALUE]... [--sql] [--data-csv FILE]"));

    SignIn s = signIn(p.value(QStringLiteral("db")), p.value(QStringLiteral("user")), true);
    if (!s.session)
        return s.exitCode;
    QWidget owner;
    s.session->setParent(&owner);
    Session *session = s.session.release();
    int code = Done;
    TRPBaseOpt *form = startForm(p.positionalArguments().first(), &owner, session, &code);
    if (!form)
        return code;

    if (p.isSet(QStringLiteral("conditions"))) {
        QVariantMap values;
        QString aside, error;
        const QString file = p.value(QStringLiteral("conditions"));
        if (TurConditionStorage::load(file, &values, &aside, &error) != TurConditionStorage::LoadResult::Loaded)
            return usage(QStringLiteral("reporthost run: cannot read the conditions file %1: %2")
                             .arg(file, error.isEmpty() ? QStringLiteral("no such file") : error));
        form->CondStore->apply(form, values);
    }
    for (const QString &assignment : p.values(QStringLiteral("set"))) {
        const int eq = assignment.indexOf(QLatin1Char('='));
        const QString key = assignment.left(eq);
        const auto items = form->CondStore->Items();
        const bool listed = std::any_of(items.begin(), items.end(),
                                        [&](const QString &k) { return k.compare(key, Qt::CaseInsensitive) == 0; });
        QObject *control = nullptr;
        QByteArray property;
        if (eq <= 0 || !listed || !TurConditionStorage::resolve(form, key, &control, &property))
            return usage(QStringLiteral("reporthost run: --set %1: not a saved-condition key (%2)")
                             .arg(assignment, items.join(QStringLiteral(", "))));
        const QString text = assignment.mid(eq + 1);
        const QMetaProperty prop = control->metaObject()->property(control->metaObject()->indexOfProperty(property));
        QVariant v;
        bool ok = true;
        switch (prop.metaType().id()) {
        case QMetaType::Bool:
            ok = text == QLatin1String("true") || text == QLatin1String("false");
            v = text == QLatin1String("true");
            break;
        case QMetaType::Int:
            v = text.toInt(&ok);
            break;
        default:
            v = text;
            break;
        }
        if (!ok || !prop.write(control, v))
            return usage(QStringLiteral("reporthost run: --set %1: not a value for %2").arg(assignment, key));
    }

    if (!form->Start())
        return Refused;

    if (p.isSet(QStringLiteral("sql")) && !p.isSet(QStringLiteral("data-csv"))) {
        TRPBaseFmt *fmt = form->PrepareReport();
        if (!fmt)
            return form->lastRunStatus() == TRPBaseOpt::RunStatus::Refused ? Refused : Usage;
        out() << fmt->joinedSQL() << '\n';
        out().flush();
        return Done;
    }
    TRPBaseFmt *fmt = form->RunReport();
    switch (form->lastRunStatus()) {
    case TRPBaseOpt::RunStatus::Refused:
        return Refused;
    case TRPBaseOpt::RunStatus::DatabaseFailed:
        return DatabaseError;
    case TRPBaseOpt::RunStatus::Ok:
        break;
    default:
        return Usage;
    }
    if (p.isSet(QStringLiteral("sql"))) {
        out() << fmt->joinedSQL() << '\n';
        out().flush();
    }
    if (p.isSet(QStringLiteral("data-csv"))) {
        QString error;
        if (!writeCsv(fmt->urADODataSet1, p.value(QStringLiteral("data-csv")), &error)) {
            err() << "reporthost run: cannot write " << p.value(QStringLiteral("data-csv")) << ": " << error << '\n';
            return Usage;
        }
        return Done;
    }
    printTable(fmt);
    return Done;
}

int runScreenshot(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("module"), QStringLiteral("report module"));
    p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("PNG file"));
    p.addOption({QStringLiteral("db"), QStringLiteral("company database target"), QStringLiteral("target")});
    p.addOption({QStringLiteral("user"), QStringLiteral("signed-in user"), QStringLiteral("name")});
    if (!parse(p, QStringLiteral("screenshot"), args))
        return Usage;
    if (p.positionalArguments().size() != 2)
        return usage(QStringLiteral("usage: reporthost screenshot MODULE FILE.png [--db FILE] [--user NAME]"));
    SignIn s = signIn(p.value(QStringLiteral("db")), p.value(QStringLiteral("user")), true);
    if (!s.session)
        return s.exitCode;
    QWidget owner;
    s.session->setParent(&owner);
    Session *session = s.session.release();
    int code = Done;
    TRPBaseOpt *form = startForm(p.positionalArguments().at(0), &owner, session, &code);
    if (!form)
        return code;
    form->Start();
    form->show();
    QApplication::processEvents();
    const QString file = p.positionalArguments().at(1);
    if (!form->grab().save(file, "PNG")) {
        err() << "reporthost screenshot: cannot write " << file << '\n';
        return Usage;
    }
    out() << file << '\n';
    return Done;
}

int runDemoDb(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("target"), QStringLiteral("SQLite file or database target"));
    p.addOption({QStringLiteral("lines"), QStringLiteral("sales lines"), QStringLiteral("N")});
    p.addOption({QStringLiteral("seed"), QStringLiteral("random seed"), QStringLiteral("S")});
    p.addOption({QStringLiteral("end"), QStringLiteral("last month"), QStringLiteral("YYYYMM")});
    if (!parse(p, QStringLiteral("demo-db"), args))
        return Usage;
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("usage: reporthost demo-db FILE|TARGET [--lines N] [--seed S] [--end YYYYMM]"));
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
    return Done;
}

int runGui(const QStringList &args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("db"), QStringLiteral("company database target"), QStringLiteral("target")});
    p.addOption({QStringLiteral("user"), QStringLiteral("signed-in user"), QStringLiteral("name")});
    p.addOption({QStringLiteral("module"), QStringLiteral("open this module at once"), QStringLiteral("name")});
    if (!parse(p, QStringLiteral("gui"), args))
        return Usage;
    SignIn s = signIn(p.value(QStringLiteral("db")), p.value(QStringLiteral("user")), false);
    if (!s.session)
        return s.exitCode;
    HostWindow window(s.session.release(), moduleFolder());
    window.show();
    if (p.isSet(QStringLiteral("module")))
        window.openModule(p.value(QStringLiteral("module")));
    return QApplication::exec();
}

int runDemo(const QStringList &args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("db"), QStringLiteral("company database target"), QStringLiteral("target")});
    p.addOption({QStringLiteral("user"), QStringLiteral("signed-in user"), QStringLiteral("name")});
    if (!parse(p, QStringLiteral("demo"), args))
        return Usage;
    const QString db = p.value(QStringLiteral("db"));
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return runGui({QStringLiteral("--db"), db, QStringLiteral("--module"), QStringLiteral("VEDRIN4")});
    // No screen: show what the report gives, as text, and the form as a picture.
    const QString png = QFileInfo(db).absolutePath() + QStringLiteral("/VEDRIN4-form.png");
    int code = runScreenshot({QStringLiteral("VEDRIN4"), png, QStringLiteral("--db"), db});
    if (code != Done)
        return code;
    static const char *const bases[] = {"amount", "profit", "quantity"};
    for (int basis = 0; basis < 3; ++basis) {
        out() << "\n== " << bases[basis] << " basis, top 10 ==\n";
        out().flush();
        code = runBatch({QStringLiteral("VEDRIN4"), QStringLiteral("--db"), db, QStringLiteral("--set"),
                         QStringLiteral("rgOrder.itemindex=%1").arg(basis)});
        if (code != Done)
            return code;
    }
    return Done;
}
