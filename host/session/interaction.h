#pragma once

// The one seam through which the framework waits for a person: messages,
// lookups, modal windows and password prompts. The GUI shows real dialogs
// (forms/dialogs.h); batch runs answer from the command line and print; tests
// record and answer as the test says (tests/support/recordinginteraction.h).
// Widgets appear here only as pointers, so this layer builds without Qt
// Widgets.

#include "core/reportfw_global.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class QDialog;
class TurADODataSet;

class REPORTFW_EXPORT Interaction
{
public:
    virtual ~Interaction();

    // Message styles as the message routine takes them: 0 information, 48 warning.
    enum Style { Information = 0, Warning = 48, Error = 16 };
    // What execModal answers for a window closed by accepting it (QDialog::Accepted).
    static constexpr int Accepted = 1;

    // Shows a catalogue message; answers the button pressed (1 = OK).
    virtual int showMessage(QWidget *parent, const QString &code, const QString &text, int style) = 0;

    // A lookup window over rows (code and name columns first), titled after
    // what is looked up and searching for search at first (the asking field's
    // text): answers the chosen row's values of resultFields joined by ';' or
    // the empty text when cancelled.
    virtual QString chooseRow(QWidget *parent, const QString &title, const QString &search, TurADODataSet *rows,
                              const QStringList &resultFields) = 0;

    // Runs a modal window (the chart window, a preview) until it is closed.
    virtual int execModal(QDialog *dialog) = 0;

    // Asks for a secret; never echoes or records it. Empty when refused.
    virtual QString askPassword(QWidget *parent, const QString &prompt) = 0;

    // Where an interaction without a person hands the modal windows it is
    // given (to render them, say), for a caller to set for a while; null for
    // one that shows them to a person.
    virtual std::function<void(QDialog *)> *modalHook() { return nullptr; }
    // Where an interaction without a person hands the rows a lookup offers
    // (to list them elsewhere, say), answering nothing chosen; null for one
    // that shows them to a person.
    using RowsHook = std::function<void(const QString &title, TurADODataSet &rows)>;
    virtual RowsHook *rowsHook() { return nullptr; }
};

// No person present: messages go to standard error, lookups answer nothing,
// modal windows are handed to a hook (which may render them) and closed.
class REPORTFW_EXPORT BatchInteraction : public Interaction
{
public:
    int showMessage(QWidget *parent, const QString &code, const QString &text, int style) override;
    QString chooseRow(QWidget *parent, const QString &title, const QString &search, TurADODataSet *rows,
                      const QStringList &resultFields) override;
    int execModal(QDialog *dialog) override;
    QString askPassword(QWidget *parent, const QString &prompt) override;
    std::function<void(QDialog *)> *modalHook() override { return &onModal; }
    RowsHook *rowsHook() override { return &onRows; }

    std::function<void(QDialog *)> onModal;
    RowsHook onRows;
    QStringList messages;
};
