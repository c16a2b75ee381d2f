#pragma once

// A stand-in host for form tests: an owner window holding the session the
// forms find, with a recording interaction the test reads and answers.

#include "session/session.h"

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
};
