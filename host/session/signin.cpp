/*
 * Reads the user's rights and stored digest from the database, then checks passwords against that
 * digest until one matches or the tries run out. The session takes over the rights and the
 * connection only on a match; on any other return db is still owned by the parameter and is
 * destroyed with it.
 */
#include "session/signin.h"

#include "core/messagecodes.h"
#include "core/password.h"
#include "data/database.h"
#include "data/rights.h"
#include "data/sqltext.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

SignInStatus signInUser(Session &session, std::unique_ptr<CompanyDb> db, const QString &user,
                        const QString &givenPassword, int attempts, QWidget *parent, QString *error)
{
    QString problem;
    const auto done = [&](SignInStatus status, const char *code, const QStringList &args) {
        // A null code shows nothing: the sign-in succeeded, or the loop has already reported the
        // wrong password.
        if (code)
            session.message(parent, QLatin1String(code), args, Interaction::Error);
        if (error)
            *error = problem;
        return status;
    };
    UserRights::LoadFailure failure = UserRights::LoadFailure::None;
    // The rights and the stored digest in one read of the user's row.
    QString digest;
    const auto rights = UserRights::load(*db, user, &problem, &failure, &digest, db->signInDeadline());
    if (!rights && failure == UserRights::LoadFailure::UnknownUser)
        return done(SignInStatus::UnknownUser, MessageCode::UnknownUser, {user});
    if (!rights)
        return done(SignInStatus::DatabaseFailed, MessageCode::DatabaseError, {problem});
    const int maxIterations = session.settings().maxPasswordIterations;
    // Checked before the loop, so nobody is asked for a password that no digest could confirm.
    if (!PasswordHash::readable(digest, maxIterations))
        return done(SignInStatus::NoPasswordStored, MessageCode::PasswordNotSet, {user});

    // Zero or negative attempts still allow one try.
    for (int attempt = 0; attempt < std::max(1, attempts); ++attempt) {
        QString password = givenPassword;
        if (password.isEmpty()) {
            const QString prompt = QCoreApplication::translate("SignIn", "Password of %1 for %2:")
                                       .arg(user, db->target().display());
            password = session.interaction().askPassword(parent, prompt);
        }
        // An empty answer ends the sign-in at once, whatever tries remain.
        if (password.isEmpty())
            return done(SignInStatus::NoPasswordGiven, MessageCode::PasswordNotGiven, {user});
        switch (PasswordHash::verify(password, digest, maxIterations)) {
        case PasswordHash::Check::Match:
            session.setUser(*rights);
            session.setDatabase(std::move(db));
            return done(SignInStatus::SignedIn, nullptr, {});
        case PasswordHash::Check::Malformed: // read above
        case PasswordHash::Check::Mismatch:
            session.message(parent, QLatin1String(MessageCode::PasswordWrong), {user}, Interaction::Error);
            // A given password would be the same next round, so only prompted ones are retried:
            // with attempts at 3, a wrong given one is checked once.
            if (!givenPassword.isEmpty())
                return done(SignInStatus::WrongPassword, nullptr, {});
            break;
        }
    }
    return done(SignInStatus::WrongPassword, nullptr, {});
}
