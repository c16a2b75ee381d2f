#pragma once

// Report modules: found in the module folder, loaded with QLibrary, started
// through their StartPlug entry.

#include "forms/plugentry.h"

#include <QString>
#include <QStringList>
#include <memory>

class QLibrary;
class QWidget;
class Session;

// The module folder: next to the executable.
QString moduleFolder();
// The file name of a module on this platform ("VEDRIN4.so", "VEDRIN4.dll").
QString moduleFileName(const QString &name);
// Module names in a folder: files named like modules (capitals, the
// platform's module suffix). Nothing is loaded to list them.
QStringList listModules(const QString &folder);

class ReportModule
{
public:
    // What went wrong, as a catalogue code and its arguments.
    struct Failure
    {
        QString code;
        QStringList args;
    };

    // name is a module name in the folder, or a path to a module file.
    static std::unique_ptr<ReportModule> load(const QString &name, const QString &folder, Failure *failure);
    ~ReportModule();

    QString name() const { return m_name; }
    // Calls StartPlug with the owner; null with a failure when it answers null.
    QWidget *start(QWidget *owner, Failure *failure) const;

private:
    ReportModule() = default;
    QString m_name;
    std::unique_ptr<QLibrary> m_library;
    StartPlugFunction *m_entry = nullptr;
};

// A module loaded and its form started.
struct OpenedModule
{
    std::unique_ptr<ReportModule> module;
    QWidget *form = nullptr; // owned by the owner it was started with
};

// Loads the module (a name in folder, or a path) and starts its form with
// owner: the one way the window and the batch open a module. On any failure
// the reason is shown through the session's interaction and the form is null.
OpenedModule openModule(const QString &name, const QString &folder, QWidget *owner, const Session &session);

// Start-up stages a batch run passes ("main", "application", "signin",
// "module", "form"). With REPORTHOST_STOP_AFTER naming one, the process ends
// there at once with exit code 0, so the cost of each stage can be timed from
// outside (bench_fixedcost); otherwise this does nothing.
void startupStage(const char *stage);
