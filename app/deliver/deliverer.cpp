/*
 * Works through a delivery plan job by job and recipient by recipient, running a report for each
 * copy whose delivery the state does not hold yet. run does not call checkRight, so the caller has
 * to do that first. deliverTo loads the recipient's rights, has copiesFor list the copies, and
 * makes each copy in memory, so that the same bytes can go to the folder and into one mail per
 * recipient. The session's user is shared state: it is switched for a report run and must be put
 * back afterwards. What deliverTo counts as delivered and failed decides the reason run returns.
 */
#include "deliver/deliverer.h"

#include "deliver/mail.h"

#include "core/utils.h"
#include "core/wholefile.h"
#include "data/database.h"
#include "data/rights.h"
#include "request/reportrunner.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

using Output = ReportRequest::Output;

// Ties an output to the "ext" value of the path pattern and to the type its mail attachment
// carries. The two CSV outputs have different extensions, so one pattern ending in the extension
// gives them different files.
struct FileKind
{
    Output output;
    const char *ext;
    const char *contentType;
};
constexpr FileKind fileKinds[] = {
    {Output::Pdf, "pdf", "application/pdf"},
    {Output::GridXlsx, "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {Output::GridCsv, "csv", "text/csv; charset=UTF-8"},
    {Output::DataCsv, "data.csv", "text/csv; charset=UTF-8"},
    {Output::ChartPng, "png", "image/png"},
    {Output::ChartSvg, "svg", "image/svg+xml"},
};

// An output without a row gets the first one, PDF, so a new output that can be delivered needs its
// own row here.
const FileKind &kindOf(Output o)
{
    for (const FileKind &k : fileKinds)
        if (k.output == o)
            return k;
    return fileKinds[0];
}

// The cells of a CSV as the data set's writer makes it: quoted cells with
// doubled quotes, CRLF or LF between records, and the leading ' that keeps
// a formula-like text from running taken off again.
QList<QStringList> csvRecords(const QString &text)
{
    QList<QStringList> records;
    QStringList record;
    QString cell;
    bool inQuotes = false;
    // The quote is dropped only before a character that could start a formula: '-5 becomes -5,
    // while 'abc and a lone ' stay as they are. Without this a salesperson code read here would
    // not match the code in the data.
    auto endCell = [&] {
        if (cell.size() > 1 && cell.startsWith(u'\'') && QStringLiteral("=+-@\t\r").contains(cell.at(1)))
            cell.remove(0, 1);
        record << cell;
        cell.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            // A doubled quote inside a quoted cell is one literal quote, and the extra step skips
            // its second half. It has to be tested before the single quote, which ends the quoted
            // part.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u',') {
            endCell();
        } else if (c == u'\n' || c == u'\r') {
            // CRLF counts as one record end; taken as two it would put a record with one empty
            // cell after every row.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            endCell();
            records << record;
            record.clear();
        } else {
            cell += c;
        }
    }
    // The last record may lack its line end. The text "a,b" still gives two cells, and "a," gives
    // "a" and an empty one, because the record already holds a cell by then. A text that ends in a
    // line break adds nothing here.
    if (!cell.isEmpty() || !record.isEmpty()) {
        endCell();
        records << record;
    }
    return records;
}

} // namespace

// One version of the report for one recipient. Salesperson and department are both empty for an
// undivided copy, and rights are those the report is run under, which for a department copy are
// already narrowed.
struct Deliverer::Copy
{
    QString name;      // "all", "salesperson S001", "department D01": the state's key
    QString label;     // as a person reads it
    QString salesperson, department;
    UserRights rights = UserRights::nobody();
};

// The runner, plan and state are held by reference and the mailer by a plain pointer, so all of
// them must outlive this object; the options are copied.
Deliverer::Deliverer(ReportRunner &runner, const DeliveryPlan &plan, DeliveryState &state,
                     const DeliveryOptions &options, SmtpSender *mailer, std::function<void(const QString &)> say)
    : m_runner(runner), m_plan(plan), m_state(state), m_options(options), m_mailer(mailer), m_say(std::move(say))
{
}

// Holding the permission bit settles it at once. Otherwise every recipient of the plan is compared
// with the signed-in user, and each other user is listed once however many jobs name them. A plan
// that delivers only to oneself therefore needs no special right, and *error is written only on
// refusal.
ReportReason Deliverer::checkRight(QString *error) const
{
    const UserRights &me = m_runner.session().user();
    if (me.may(UserRights::MayDeliverForOthers))
        return ReportReason::Done;
    QStringList others;
    for (const DeliveryJob &job : m_plan.jobs)
        for (const DeliveryRecipient &r : job.recipients)
            if (r.user != me.userId() && !others.contains(r.user))
                others << r.user;
    if (others.isEmpty())
        return ReportReason::Done;
    *error = QStringLiteral("user %1 may not deliver reports for other users (%2): that needs the permission bit 0x%3 "
                            "(may deliver for others)")
                 .arg(me.userId(), others.join(QStringLiteral(", ")))
                 .arg(int(UserRights::MayDeliverForOthers), 2, 16, QLatin1Char('0'));
    return ReportReason::DeliverRefused;
}

// The result comes from the two counters, not from the number of recipients: 3 delivered and 1
// failed gives SomeDelivered, 0 and 1 gives NoneDelivered, and 0 and 0 gives Done, as when
// everything had been delivered before.
ReportReason Deliverer::run()
{
    for (const DeliveryJob &job : m_plan.jobs)
        for (const DeliveryRecipient &r : job.recipients)
            deliverTo(job, r);
    // The journal's deliveries into the state file; were that refused, the
    // journal keeps them for the next run.
    QString error;
    // A failed save is only reported and does not change the result. A dry run leaves the pending
    // journal alone.
    if (m_state.journalPending() && !m_options.dryRun && !m_state.save(&error))
        m_say(QStringLiteral("the state file is not rewritten (%1); its journal keeps what was delivered").arg(error));
    if (m_failed == 0)
        return ReportReason::Done;
    return m_delivered == 0 ? ReportReason::NoneDelivered : ReportReason::SomeDelivered;
}

// The job's own conditions, followed by the two ends of its relative period if it has one. The
// dates are written with the session's date flag and separator, the form a condition is entered
// in. Both the report run and the listing of salespeople use this, so they cover the same period.
QList<std::pair<QString, QString>> Deliverer::conditionsOf(const DeliveryJob &job) const
{
    QList<std::pair<QString, QString>> conditions = job.conditions;
    if (const auto range = RelativePeriod::resolve(job.period, m_options.today); !job.period.isEmpty() && range) {
        const HostSettings &s = m_runner.session().settings();
        conditions.append({job.periodFromKey, TransDateOut(range->from, s.dateFlag, s.dateSeparator)});
        conditions.append({job.periodToKey, TransDateOut(range->to, s.dateFlag, s.dateSeparator)});
    }
    return conditions;
}

// This text is part of the state's key, so it decides whether a delivery counts as already made: a
// changed label makes every copy due again. A relative period is resolved from the run's day, so
// the same job falls due anew when its range moves on.
QString Deliverer::periodLabel(const DeliveryJob &job) const
{
    if (const auto range = RelativePeriod::resolve(job.period, m_options.today); !job.period.isEmpty() && range)
        return RelativePeriod::label(*range);
    // The period the conditions give, as entered.
    QString from, to;
    // Keys match whatever their case, and a later condition with the same key wins. The two tests
    // are independent, so a job that uses one key for both ends gets the same date twice, which
    // the return below shortens to one.
    for (const auto &[key, value] : job.conditions) {
        if (key.compare(job.periodFromKey, Qt::CaseInsensitive) == 0)
            from = TransDateIn(value, m_runner.session().settings().dateFlag);
        if (key.compare(job.periodToKey, Qt::CaseInsensitive) == 0)
            to = TransDateIn(value, m_runner.session().settings().dateFlag);
    }
    // With only one end given the hyphen stays, so an open range keeps a label different from that
    // of a single day.
    if (from.isEmpty() && to.isEmpty())
        return QStringLiteral("any");
    return from == to ? from : from + u'-' + to;
}

// The period for people, in the session's date format, used in the mail and the dry run's lines.
// It is kept apart from periodLabel so that a change of date format does not alter the keys of a
// relative period.
QString Deliverer::periodText(const DeliveryJob &job) const
{
    const HostSettings &s = m_runner.session().settings();
    const auto range = RelativePeriod::resolve(job.period, m_options.today);
    if (job.period.isEmpty() || !range)
        return periodLabel(job);
    const QString from = TransDateOut(range->from, s.dateFlag, s.dateSeparator);
    const QString to = TransDateOut(range->to, s.dateFlag, s.dateSeparator);
    return from == to ? from : from + QStringLiteral(" ~ ") + to;
}

// A mark taken before a report run, so that newMessages can pick out what that run added. A
// session whose interaction is not a BatchInteraction counts as having no messages.
qsizetype Deliverer::messageCount() const
{
    const auto *batch = dynamic_cast<const BatchInteraction *>(&m_runner.session().interaction());
    return batch ? batch->messages.size() : 0;
}

// The messages from the mark onwards, joined to a single line. simplified turns line breaks inside
// a message into spaces, since each summary is said as one line.
QString Deliverer::newMessages(qsizetype since) const
{
    const auto *batch = dynamic_cast<const BatchInteraction *>(&m_runner.session().interaction());
    if (!batch)
        return QString();
    QStringList lines = batch->messages.mid(since);
    for (QString &l : lines)
        l = l.simplified();
    return lines.join(QStringLiteral("; "));
}

// Every delivery of a run is noted with the same time, the one in the options, not the moment it
// was finished.
bool Deliverer::noteDelivered(const QStringList &keys, QString *error)
{
    return m_state.note(keys, m_options.now, error);
}

// Only rights that were loaded are kept. After a failure nothing is stored, so the user's next job
// tries the load again.
std::optional<UserRights> Deliverer::rightsOf(const QString &user, QString *error)
{
    // Read once a run: a recipient of several jobs is one user throughout,
    // as a run that starts again reads them anew.
    if (const auto known = m_rights.constFind(user); known != m_rights.cend())
        return *known;
    CompanyDb *db = m_runner.session().database();
    if (!db) {
        *error = QStringLiteral("no company database is open");
        return std::nullopt;
    }
    // As signing in reads them, without the recipient's password: the
    // deliverer holds the right for that.
    std::optional<UserRights> rights = UserRights::load(*db, user, error);
    if (rights)
        m_rights.insert(user, *rights);
    return rights;
}

// Lists the copies a recipient is to get, without making them. An empty list with *error set is a
// failure; an empty list without it means there is nothing to make, and the notes may say why.
// Listing salespeople switches the session to the recipient's rights and leaves it so on every
// return, which is why deliverTo puts the deliverer back straight after the call.
QList<Deliverer::Copy> Deliverer::copiesFor(const DeliveryJob &job, const UserRights &rights, QString *error,
                                            QStringList *notes)
{
    QList<Copy> copies;
    switch (job.split) {
    case DeliveryJob::Split::None:
        // The empty label is deliberate: messages leave out the copy's name when the report is not
        // divided, while "all" still names it in the state.
        copies.append({QStringLiteral("all"), QString(), QString(), QString(), rights});
        break;
    case DeliveryJob::Split::Department:
        for (const QString &d : job.splitValues) {
            // The department has to be granted in every table and field the job lists; one that
            // refuses is enough to leave it out. That is a note and not a failure, so the
            // recipient's other departments are still delivered.
            bool granted = true;
            for (const auto &[table, field] : job.departmentFields)
                granted = granted && rights.grants(table, field, d);
            if (!granted) {
                *notes << QStringLiteral("department %1 not among the user's").arg(d);
                continue;
            }
            copies.append({QStringLiteral("department ") + d, QStringLiteral("department ") + d, QString(), d,
                           rights.narrowedTo(job.departmentFields, d)});
        }
        break;
    case DeliveryJob::Split::Salesperson: {
        QStringList people = job.splitValues;
        // Values named in the plan are used as they stand, and only an empty list makes the report
        // run once more to find them.
        if (people.isEmpty()) {
            // The salespeople of the recipient's own report, under the
            // recipient's rights: the same request, its rows only.
            ReportRequest listing;
            listing.module = job.module;
            listing.conditions = conditionsOf(job);
            listing.want(Output::DataCsv, OutputTarget::memory());
            // The rights must be set before the run, so that the list holds only salespeople whose
            // rows this recipient may see.
            m_runner.session().setUser(rights);
            const qsizetype since = messageCount();
            const ReportResult r = m_runner.run(listing);
            if (!r.ok()) {
                QStringList why = r.refusals;
                if (const QString m = newMessages(since); !m.isEmpty())
                    why << m;
                *error = QStringLiteral("the salespeople of the report not listed (%1): %2")
                             .arg(QCoreApplication::translate("ReportReason", reportReasonRow(r.reason).help),
                                  why.join(QStringLiteral("; ")));
                return {};
            }
            const QList<QStringList> records = csvRecords(QString::fromUtf8(r.output(Output::DataCsv).bytes));
            // The first record holds the column names, and the match is exact, including case. No
            // records at all gives -1 and ends in the same error as a missing column.
            const qsizetype column = records.isEmpty() ? -1 : records.first().indexOf(job.salespersonColumn);
            if (column < 0) {
                *error = QStringLiteral("the report's rows have no column %1 to split by").arg(job.salespersonColumn);
                return {};
            }
            // Starts at 1 to pass over the column names. value gives an empty string for a record
            // that is too short, which is skipped like an empty code. Each code is taken once, in
            // the order of its first row: S2, S1, S2 gives S2, S1.
            for (qsizetype i = 1; i < records.size(); ++i) {
                const QString code = records.at(i).value(column);
                if (!code.isEmpty() && !people.contains(code))
                    people << code;
            }
            if (people.isEmpty())
                *notes << QStringLiteral("no salesperson in the report");
        }
        // The rights stay whole here. What cuts the copy to one salesperson is the condition
        // deliverTo sets for the job's salesperson keys.
        for (const QString &p : people)
            copies.append({QStringLiteral("salesperson ") + p, QStringLiteral("salesperson ") + p, p, QString(), rights});
        break;
    }
    }
    return copies;
}

// Makes and delivers everything due for one job and recipient, then says one summary line. Folder
// and mail are counted separately: 3 copies for both destinations are 6 due, and if the mail then
// fails, 3 are delivered and 3 failed. A failure in one copy goes on to the next; only missing
// rights or a failed listing end the whole recipient, counted as one failure.
void Deliverer::deliverTo(const DeliveryJob &job, const DeliveryRecipient &recipient)
{
    Session &session = m_runner.session();
    // A copy, not a reference, because setUser replaces the session's user and this is what gets
    // put back.
    const UserRights deliverer = session.user();
    const QString who = QStringLiteral("%1 %2").arg(job.name, recipient.user);
    const QString period = periodLabel(job);
    auto fail = [&](const QString &why) {
        ++m_failed;
        m_say(QStringLiteral("%1: not delivered: %2").arg(who, why));
    };

    QString error;
    const std::optional<UserRights> rights = rightsOf(recipient.user, &error);
    if (!rights) {
        fail(error);
        return;
    }

    QStringList notes;
    const QList<Copy> copies = copiesFor(job, *rights, &error, &notes);
    session.setUser(deliverer);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }

    const QString date = m_options.today.toString(Qt::ISODate);
    const QString folderDestination = QStringLiteral("folder");
    const QString mailDestination = QStringLiteral("mail ") + recipient.mail;
    QList<MailAttachment> attachments;
    QStringList mailKeys, made, failures, conditionLines, written;
    int due = 0, done = 0;
    for (const Copy &copy : copies) {
        // Each destination has its own key, so a copy that reached the folder but not the mailbox
        // is due only for mail next time. The mail key holds the address, so a changed address is
        // due again.
        const QString folderKey = DeliveryState::key(job.name, recipient.user, copy.name, folderDestination, period);
        const QString mailKey = DeliveryState::key(job.name, recipient.user, copy.name, mailDestination, period);
        const bool toFolder = !job.folder.isEmpty() && (m_options.force || !m_state.contains(folderKey));
        const bool toMail = !recipient.mail.isEmpty() && (m_options.force || !m_state.contains(mailKey));
        if (!toFolder && !toMail)
            continue;
        // Counted before anything is tried. A copy dropped further down, by a bad path or a
        // refused report, thus stays in due without ever reaching done, and that difference is
        // what counts as failed.
        due += int(toFolder) + int(toMail);

        const DeliveryPath::Values values = {
            {QStringLiteral("user"), recipient.user},
            {QStringLiteral("salesperson"), copy.salesperson.isEmpty() ? QStringLiteral("all") : copy.salesperson},
            {QStringLiteral("department"), copy.department.isEmpty() ? QStringLiteral("all") : copy.department},
            {QStringLiteral("split"), !copy.salesperson.isEmpty() ? copy.salesperson
                                      : !copy.department.isEmpty() ? copy.department
                                                                   : QStringLiteral("all")},
            {QStringLiteral("period"), period},
            {QStringLiteral("date"), date},
            {QStringLiteral("job"), job.name},
        };
        // Each output's path (its file name also names the attachment).
        QList<std::pair<Output, QString>> paths;
        bool pathsOk = true;
        for (const Output o : job.outputs) {
            DeliveryPath::Values v = values;
            v.append({QStringLiteral("ext"), QLatin1String(kindOf(o).ext)});
            // Without a folder the temporary directory only serves as a base for expanding the
            // pattern. Nothing is written there, since toFolder is false; just the file name is
            // used, for the attachment.
            const QString folder = job.folder.isEmpty() ? QDir::tempPath() : job.folder;
            const std::optional<QString> path = DeliveryPath::expand(folder, job.pathPattern, v, &error);
            if (!path) {
                failures << copy.label + u' ' + error;
                pathsOk = false;
                break;
            }
            paths.append({o, *path});
        }
        if (!pathsOk)
            continue;

        // Stops before the copy's report is requested. The listing of salespeople in copiesFor has
        // been run by then, as the copies are not known without it.
        if (m_options.dryRun) {
            QStringList files, to;
            for (const auto &[o, path] : paths)
                files << (toFolder ? path : QFileInfo(path).fileName());
            if (toMail)
                to << QStringLiteral("mail to ") + recipient.mail;
            if (toFolder)
                to << QStringLiteral("folder");
            m_say(QStringLiteral("%1: would make %2%3 under %4's rights for %5: %6 (%7)")
                      .arg(who, copy.label.isEmpty() ? QString() : copy.label + QStringLiteral(", "),
                           QString::number(paths.size()) + (paths.size() == 1 ? QStringLiteral(" file") : QStringLiteral(" files")),
                           recipient.user, periodText(job), files.join(QStringLiteral(", ")), to.join(QStringLiteral(", "))));
            continue;
        }

        ReportRequest request;
        request.module = job.module;
        request.conditions = conditionsOf(job);
        // The salesperson is set under every key the job names, on top of the conditions the
        // listing also used.
        for (const QString &key : job.salespersonKeys)
            if (!copy.salesperson.isEmpty())
                request.set(key, copy.salesperson);
        for (const auto &[o, path] : paths)
            request.want(o, OutputTarget::memory());
        // The recipient's rights are in force for this one run only. They are taken back before
        // the result is looked at, so no way out of the loop can leave them on the session.
        session.setUser(copy.rights);
        const qsizetype since = messageCount();
        const ReportResult result = m_runner.run(request);
        session.setUser(deliverer);
        if (!result.ok()) {
            QStringList why = result.refusals;
            if (const QString m = newMessages(since); !m.isEmpty())
                why << m;
            failures << QStringLiteral("%1%2%3")
                            .arg(copy.label.isEmpty() ? QString() : copy.label + QStringLiteral(": "),
                                 QCoreApplication::translate("ReportReason", reportReasonRow(result.reason).help),
                                 why.isEmpty() ? QString() : QStringLiteral(" (") + why.join(QStringLiteral("; ")) + u')');
            continue;
        }
        made << copy.label;
        // The first copy that reports its conditions supplies the lines for the mail, which has
        // one such section for all copies.
        if (conditionLines.isEmpty())
            conditionLines = result.conditionTexts;

        if (toFolder) {
            bool ok = true;
            for (const auto &[o, path] : paths) {
                const QByteArray &bytes = result.output(o).bytes;
                QDir().mkpath(QFileInfo(path).absolutePath());
                QString why;
                // The writer answers false when fewer bytes were taken than given, so a short
                // write counts as a failed save.
                if (!WholeFile::save(path, &why, [&](QIODevice *out) { return out->write(bytes) == bytes.size(); })) {
                    failures << QStringLiteral("%1: %2").arg(path, why);
                    ok = false;
                    break;
                }
                written << path;
            }
            // Noted only once every file of the copy is written. If one fails, the files before it
            // stay on disk, but the copy remains due and is made whole next time. A delivery that
            // cannot be noted also counts as failed.
            if (ok && noteDelivered({folderKey}, &error))
                ++done;
            else if (ok)
                failures << error;
        }
        // Only collected here. The attachments of all copies go out in one message after the loop,
        // and their keys wait in mailKeys until it is accepted.
        if (toMail) {
            for (const auto &[o, path] : paths)
                attachments.append({QFileInfo(path).fileName(), QByteArray(kindOf(o).contentType), result.output(o).bytes});
            mailKeys << mailKey;
        }
    }

    bool mailed = false;
    // No attachments means no mail: nothing was due for it, or every such copy failed. Past this
    // point m_plan.mail is read without a test, so a plan with mail recipients must have its mail
    // settings.
    if (!attachments.isEmpty()) {
        MailMessage message;
        message.from = m_plan.mail->from;
        message.to = recipient.mail;
        message.subject = job.subject.isEmpty()
                              ? QCoreApplication::translate("Deliver", "%1, %2").arg(job.name, periodText(job))
                              : job.subject;
        QStringList body;
        body << QCoreApplication::translate("Deliver", "The report %1 for %2, made under your rights: %3.")
                    .arg(job.name, recipient.user, periodText(job));
        // Joining with nothing between tells whether any label has text; an undivided report has
        // only the empty one and gets no such line.
        if (!made.join(QString()).isEmpty())
            body << QCoreApplication::translate("Deliver", "One copy each: %1.").arg(made.join(QStringLiteral(", ")));
        body << QString() << QCoreApplication::translate("Deliver", "Conditions applied:");
        const QList<std::pair<QString, QString>> given = conditionsOf(job);
        if (!conditionLines.isEmpty())
            for (const QString &l : conditionLines)
                body << QStringLiteral("  ") + l;
        else
            for (const auto &[key, value] : given)
                body << QStringLiteral("  %1 = %2").arg(key, value);
        body << QString() << QCoreApplication::translate("Deliver", "Attached:");
        for (const MailAttachment &a : attachments)
            body << QStringLiteral("  ") + a.fileName;
        message.body = body.join(u'\n') + u'\n';
        message.attachments = attachments;
        // The time is the same for the whole run, so it is the job and user in who that set the
        // messages of one run apart. The hash is cut to 32 hex digits, and the part after the
        // sender's @ completes the id.
        const QByteArray id = QCryptographicHash::hash(
                                  (who + period + m_options.now.toString(Qt::ISODateWithMs)).toUtf8(),
                                  QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(32)
            + '@' + m_plan.mail->from.section(u'@', 1).toLatin1();
        const QByteArray bytes = message.compose(m_options.now, id);
        QString why;
        if (!m_mailer) {
            failures << QStringLiteral("mail to %1: no mail server").arg(recipient.mail);
        } else if (m_mailer->send(recipient.mail, bytes, &why)) {
            mailed = true;
            // One accepted message delivers every copy in it, so all keys are noted together and
            // done grows by their number.
            if (noteDelivered(mailKeys, &error))
                done += int(mailKeys.size());
            else
                failures << error;
        } else {
            failures << QStringLiteral("mail to %1: %2").arg(recipient.mail, why);
        }
    }

    // Returns before the counters are touched, so a dry run fails only through missing rights or a
    // failed listing.
    if (m_options.dryRun) {
        if (due == 0)
            m_say(QStringLiteral("%1: nothing due (delivered for %2 already)").arg(who, period));
        for (const QString &n : notes)
            m_say(QStringLiteral("%1: %2").arg(who, n));
        return;
    }
    QString noteText = notes.isEmpty() ? QString() : QStringLiteral("; ") + notes.join(QStringLiteral("; "));
    // Having no copies counts neither as delivered nor as failed, so it leaves the run's result as
    // it is.
    if (copies.isEmpty() && failures.isEmpty()) {
        m_say(QStringLiteral("%1: no copy to make%2").arg(who, noteText));
        return;
    }
    if (due == 0 && failures.isEmpty()) {
        m_say(QStringLiteral("%1: nothing due (delivered for %2 already)%3").arg(who, period, noteText));
        return;
    }
    m_delivered += done;
    m_failed += due - done;
    // Covers a delivery that was due and gave no reason, as with a job that lists no outputs: 1
    // due, 0 done and no text. Without it the line below would say "delivered".
    if (failures.isEmpty() && due - done > 0)
        failures << QStringLiteral("not delivered");
    QStringList where;
    if (mailed)
        where << QStringLiteral("mail to ") + recipient.mail;
    // Counts files and not copies, including those written for a copy that failed at a later file.
    if (!written.isEmpty())
        where << QStringLiteral("%1 file(s) under %2").arg(written.size()).arg(job.folder);
    const QString delivered = QStringLiteral("%1 of %2 deliveries for %3").arg(done).arg(due).arg(period)
                              + (where.isEmpty() ? QString() : QStringLiteral(" (") + where.join(QStringLiteral(", ")) + u')');
    if (failures.isEmpty())
        m_say(QStringLiteral("%1: delivered: %2%3").arg(who, delivered, noteText));
    else
        m_say(QStringLiteral("%1: %2: %3; %4%5")
                  .arg(who, done ? QStringLiteral("partly delivered") : QStringLiteral("not delivered"), delivered,
                       failures.join(QStringLiteral("; ")), noteText));
}
