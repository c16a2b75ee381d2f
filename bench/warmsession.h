#pragma once

// What the benchmarks of a warm process share: a demo company made once and
// kept next to the program, a session signed in to it, and the module's
// forms started as reporthost starts them.

#include "demodb.h"
#include "modules.h"

#include "data/database.h"
#include "session/session.h"
#include "session/signin.h"

#include <QFileInfo>

#include <memory>

inline QWidget *startBenchModule(const QString &module, QWidget *owner, Session &session)
{
    return openModule(module, QString(), owner, session).form;
}

// The admin signed in to the company of `lines` sales lines (to 2025/12) in
// `file`, which is made first when it does not exist; the saved conditions
// are not used. Null with *error the reason.
inline Session *signedInDemoSession(const QString &file, qint64 lines, QString *error)
{
    const QString password = QStringLiteral("bench");
    if (!QFileInfo::exists(file)) {
        DemoOptions options;
        options.salesLines = lines;
        options.endYearMonth = 202512;
        options.password = password;
        options.passwordIterations = 1000;
        if (!createDemoSqliteFile(file, options, error))
            return nullptr;
    }
    auto session = std::make_unique<Session>();
    HostSettings settings;
    settings.useConditionStore = false;
    session->setSettings(settings);
    auto db = std::make_unique<CompanyDb>();
    const auto target = DbTarget::parse(file, error);
    if (!target || !db->open(*target, QString(), error)
        || signInUser(*session, std::move(db), QStringLiteral("admin"), password, 1, nullptr, error)
               != SignInStatus::SignedIn)
        return nullptr;
    return session.release();
}
