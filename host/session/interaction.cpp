#include "session/interaction.h"

#include "core/platform.h"
#include "data/dataset.h"

#include <QTextStream>

Interaction::~Interaction() = default;

int BatchInteraction::showMessage(QWidget *, const QString &code, const QString &text, int)
{
    messages << text;
    QTextStream err(stderr);
    err << text << " [" << code << "]\n";
    return 1;
}

QString BatchInteraction::chooseRow(QWidget *, const QString &, const QString &, TurADODataSet *, const QStringList &)
{
    return QString();
}

int BatchInteraction::execModal(QDialog *dialog)
{
    if (onModal)
        onModal(dialog);
    return Accepted;
}

QString BatchInteraction::askPassword(QWidget *, const QString &prompt)
{
    return Platform::readSecret(prompt);
}

int RecordingInteraction::showMessage(QWidget *, const QString &code, const QString &text, int style)
{
    messages.append({code, text, style});
    return 1;
}

QString RecordingInteraction::chooseRow(QWidget *parent, const QString &title, const QString &search, TurADODataSet *rows,
                                        const QStringList &resultFields)
{
    lookups.append({title, search, rows ? rows->recordCount() : 0, resultFields, parent});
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
