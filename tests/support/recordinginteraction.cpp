/*
 * Answers each question at once and shows no window: messages and lookups are kept in lists, modal
 * dialogs are only counted, and the hooks run before the answer goes back.
 */
#include "support/recordinginteraction.h"

#include "data/dataset.h"

int RecordingInteraction::showMessage(QWidget *, const QString &code, const QString &text, int style)
{
    messages.append({code, text, style});
    return 1;
}

QString RecordingInteraction::chooseRow(QWidget *parent, const QString &title, const QString &search, TurADODataSet *rows,
                                        const QStringList &resultFields)
{
    // A null rows is recorded as a count of 0, and the hook is then skipped.
    lookups.append({title, search, rows ? rows->recordCount() : 0, resultFields, parent});
    if (onRows && rows)
        onRows(title, *rows);
    return lookupAnswers.isEmpty() ? QString() : lookupAnswers.takeFirst();
}

int RecordingInteraction::execModal(QDialog *dialog)
{
    ++modalCount;
    if (onModal)
        onModal(dialog);
    return Accepted;
}

QString RecordingInteraction::askPassword(QWidget *, const QString &)
{
    return passwordAnswer;
}
