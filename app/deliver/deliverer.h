#pragma once

// Carries out a delivery plan on one signed-in session: each recipient's
// copies made through the one report request under that recipient's own
// rights (cut to a department, or to a salesperson, where the job splits),
// then written to the job's folder and mailed, and each delivery noted in
// the state so that none is made twice.

#include "deliver/plan.h"
#include "deliver/state.h"
#include "data/rights.h"
#include "request/reasons.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ReportRunner;
class SmtpSender;

struct DeliveryOptions
{
    QDate today;          // the day periods are reckoned from
    QDateTime now;        // when a delivery is noted
    bool dryRun = false;  // list what would be made and sent; make and send nothing
    bool force = false;   // deliver again what the state says was delivered
};

class Deliverer
{
public:
    // mailer may be null when no recipient gets mail. Every line a person
    // reads (a copy would be made, a recipient's summary) goes to say.
    Deliverer(ReportRunner &runner, const DeliveryPlan &plan, DeliveryState &state, const DeliveryOptions &options,
              SmtpSender *mailer, std::function<void(const QString &)> say);

    // Before anything runs: a recipient other than the signed-in user needs
    // the right to deliver for others. Done, or DeliverRefused with the
    // users named in *error.
    ReportReason checkRight(QString *error) const;

    // Every job, every recipient; one recipient's failure does not stop the
    // others. Done when every copy due was delivered (or none was due),
    // SomeDelivered, or NoneDelivered.
    ReportReason run();

    int delivered() const { return m_delivered; }
    int failed() const { return m_failed; }

private:
    struct Copy;
    void deliverTo(const DeliveryJob &job, const DeliveryRecipient &recipient);
    QList<Copy> copiesFor(const DeliveryJob &job, const UserRights &rights, QString *error, QStringList *notes);
    QList<std::pair<QString, QString>> conditionsOf(const DeliveryJob &job) const;
    QString periodLabel(const DeliveryJob &job) const;
    QString periodText(const DeliveryJob &job) const;
    QString newMessages(qsizetype since) const;
    qsizetype messageCount() const;
    bool noteDelivered(const QStringList &keys, QString *error);
    std::optional<UserRights> rightsOf(const QString &user, QString *error);

    ReportRunner &m_runner;
    const DeliveryPlan &m_plan;
    DeliveryState &m_state;
    DeliveryOptions m_options;
    SmtpSender *m_mailer;
    std::function<void(const QString &)> m_say;
    QHash<QString, UserRights> m_rights;
    int m_delivered = 0;
    int m_failed = 0;
};
