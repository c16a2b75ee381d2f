#pragma once

// The ranking statement exactly as the report's print format writes it, for
// tests that run or inspect the report's own statement instead of keeping a
// copy of its pieces. Needs the module's classes (vedrin4_objects) and a
// QApplication.

#include "session/session.h"
#include "data/rights.h"
#include "format/vedrin4r.h"
#include "support/rankingfixture.h"

#include <QVariant>
#include <QWidget>

// For an unrestricted user: no data-rights conditions in the filters.
inline QString reportStatement(const Ranking::Conditions &c)
{
    QWidget owner;
    auto *session = new Session(&owner);
    session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
    Tfmtvedrin4 format(&owner);
    const QVariantList cond = {
        QVariantList{c.startYM, c.endYM},
        QVariantList{c.first, c.last},
        QVariantList{qint32(c.basis), QStringLiteral("金额"), QStringLiteral("利润"), QStringLiteral("数量")},
        QVariantList{c.topOn, c.top},
    };
    return format.GetSQL(cond);
}
