#pragma once

// The tests' interaction: records what the framework asked and answers from
// queued replies. Linked into the tests and benchmarks (rptestsupport), not
// shipped in the framework.

#include "session/interaction.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// For tests: records what was asked and answers from queued replies.
class RecordingInteraction : public Interaction
{
public:
    struct Message
    {
        QString code;
        QString text;
        int style;
    };
    struct Lookup
    {
        QString title;
        QString search;
        int rowCount;
        QStringList resultFields;
        QWidget *parent;
    };

    int showMessage(QWidget *parent, const QString &code, const QString &text, int style) override;
    QString chooseRow(QWidget *parent, const QString &title, const QString &search, TurADODataSet *rows,
                      const QStringList &resultFields) override;
    int execModal(QDialog *dialog) override;
    std::function<void(QDialog *)> *modalHook() override { return &onModal; }
    RowsHook *rowsHook() override { return &onRows; }
    QString askPassword(QWidget *parent, const QString &prompt) override;

    QList<Message> messages;
    QList<Lookup> lookups;
    QStringList lookupAnswers;          // taken front first; empty: cancelled
    std::function<void(QDialog *)> onModal; // called with the window while it is "shown"
    RowsHook onRows;                        // called with a lookup's rows, as batch does
    int modalCount = 0;
    QString passwordAnswer;
};
