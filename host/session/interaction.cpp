/*
 * Answers for a run with nobody at a window: messages are kept and printed, while rows and dialogs
 * go to hooks if set.
 */
#include "session/interaction.h"

#include "core/platform.h"

#include <QTextStream>

Interaction::~Interaction() = default;

int BatchInteraction::showMessage(QWidget *, const QString &code, const QString &text, int)
{
    messages << text;
    QTextStream err(stderr);
    err << text << " [" << code << "]\n";
    return 1;
}

QString BatchInteraction::chooseRow(QWidget *, const QString &title, const QString &, TurADODataSet *rows,
                                   const QStringList &)
{
    if (onRows && rows)
        onRows(title, *rows);
    return QString();
}

int BatchInteraction::execModal(QDialog *dialog)
{
    if (onModal)
        onModal(dialog);
    // The answer is the same with no hook set, so the caller goes on as after an accepted window.
    return Accepted;
}

QString BatchInteraction::askPassword(QWidget *, const QString &prompt)
{
    return Platform::readSecret(prompt);
}
