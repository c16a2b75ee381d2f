#pragma once

// Signing a user in to a company database: the user must be in SYSUSER and
// give the password whose digest SYSUSER.PWHASH holds (core/password.h).

#include "core/reportfw_global.h"

#include <QString>
#include <memory>

class CompanyDb;
class QWidget;
class Session;

enum class SignInStatus {
    SignedIn,
    UnknownUser,      // no such user in SYSUSER
    WrongPassword,
    NoPasswordGiven,  // none given and none could be asked for (or the dialog was cancelled)
    NoPasswordStored, // the user has no digest this host reads
    DatabaseFailed,   // the users or their rights cannot be read
};

// Signs user in to db, an open company database. The password is given
// (not empty), or else asked for through the session's interaction, up to
// attempts times while it is wrong. Every refusal is shown as its catalogue
// message. Signed in, the session holds db and the user's rights; refused,
// the session is left as it was and db is closed with its connection.
REPORTFW_EXPORT SignInStatus signInUser(Session &session, std::unique_ptr<CompanyDb> db, const QString &user,
                                        const QString &givenPassword, int attempts = 1, QWidget *parent = nullptr,
                                        QString *error = nullptr);
