#pragma once

// A stand-in host for form tests: an owner window holding the session the
// forms find, with a recording interaction the test reads and answers.

#include "support/recordinginteraction.h"
#include "session/session.h"
#include "data/database.h"
#include "data/rights.h"
#include "session/signin.h"

#include <QWidget>
#include <memory>

struct FormHost
{
    QWidget owner;
    Session *session = nullptr;
    RecordingInteraction *ui = nullptr;

    static std::unique_ptr<FormHost> make(const HostSettings &settings = HostSettings())
    {
        auto h = std::make_unique<FormHost>();
        h->session = new Session(&h->owner);
        auto ui = std::make_unique<RecordingInteraction>();
        h->ui = ui.get();
        h->session->setInteraction(std::move(ui));
        h->session->setSettings(settings);
        return h;
    }

    // A host signed in to a company database as a user of its SYSUSER table
    // with the user's password, as the host application signs one in; null
    // with *error when it cannot.
    static std::unique_ptr<FormHost> signIn(const QString &target, const QString &user, const HostSettings &settings,
                                            QString *error, const QString &password)
    {
        const auto parsed = DbTarget::parse(target, error);
        if (!parsed)
            return nullptr;
        auto db = std::make_unique<CompanyDb>();
        db->setLimits(settings.dbLimits);
        if (!db->open(*parsed, QString(), error))
            return nullptr;
        auto h = make(settings);
        if (signInUser(*h->session, std::move(db), user, password, 1, nullptr, error) != SignInStatus::SignedIn) {
            if (error->isEmpty() && !h->ui->messages.isEmpty())
                *error = h->ui->messages.last().text;
            return nullptr;
        }
        h->ui->messages.clear();
        return h;
    }
};
