#pragma once

// What the commands share: their exit codes, their output streams, how they
// parse their arguments and what their help says.

#include "help.h"

#include "request/reasons.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;
class QTextStream;

// The codes the commands end with, from the one table of them.
inline constexpr int Done = exitCode(ReportReason::Done);
inline constexpr int Refused = exitCode(ReportReason::FormRefused);
inline constexpr int Usage = exitCode(ReportReason::Usage);
inline constexpr int DatabaseError = exitCode(ReportReason::DatabaseFailed);
inline constexpr int ModuleFailed = exitCode(ReportReason::ModuleFailed);
inline constexpr int OutputFailed = exitCode(ReportReason::OutputFailed);

// Installs Qt's own translations (its dialogs' buttons, the command line
// parser's "Usage:", "Options:" and errors) when the user's language is
// Chinese; once per process.
void useQtTranslations();

QTextStream &out();
QTextStream &err();
// Prints a usage error; answers Usage.
int usage(const QString &text);

// Parses a command's arguments. -1: go on; otherwise the exit code to end
// with: the help asked for (--help, 0) or a usage error (2). The help is the
// command's description, its options and the notes after them.
int parse(QCommandLineParser &p, const QString &command, const QStringList &args, const QString &description,
          const QString &notes);

// What the help of the commands that sign in says about passwords.
QString signInNotes();
// What a run can end in.
QString runExitCodes();
// What a picture of the form can end in: no conditions, rows or outputs.
QString screenshotExitCodes();
