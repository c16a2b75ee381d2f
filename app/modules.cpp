/*
 * Finds module libraries by file name, loads one by name or path and starts its form through the
 * entry it exports. openModule runs load and then start with one Failure between them, so
 * whichever step fails leaves the code and arguments that the session then shows. A ReportModule
 * leaves load complete or not at all: its name, library and entry are set before the caller gets
 * it, and start relies on that.
 */
#include "modules.h"

#include "core/messagecodes.h"
#include "session/session.h"
#include "core/shortstring.h"
#include "forms/plugentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

QString moduleFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString moduleFileName(const QString &name)
{
#ifdef Q_OS_WIN
    return name + QStringLiteral(".dll");
#else
    return name + QStringLiteral(".so");
#endif
}

QStringList listModules(const QString &folder)
{
    // Module files are named in capitals (VEDRIN4.so); framework and Qt
    // libraries (lib*.so) are not modules.
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    QStringList out;
    const QDir dir(folder);
    for (const QFileInfo &fi : dir.entryInfoList({moduleFileName(QStringLiteral("*"))}, QDir::Files, QDir::Name)) {
        // The pattern sees the name without its last suffix: VEDRIN4.so is tested as VEDRIN4 and
        // passes, while a lower-case letter or a further dot fails.
        if (name.match(fi.completeBaseName()).hasMatch())
            out << fi.completeBaseName();
    }
    return out;
}

std::unique_ptr<ReportModule> ReportModule::load(const QString &nameOrPath, const QString &folder, Failure *failure)
{
    // Either slash makes it a path, and folder is then ignored.
    const bool isPath = nameOrPath.contains(QLatin1Char('/')) || nameOrPath.contains(QLatin1Char('\\'));
    const QString path = isPath ? nameOrPath : QDir(folder).filePath(moduleFileName(nameOrPath));
    const QString name = QFileInfo(path).completeBaseName();
    if (!QFileInfo::exists(path)) {
        *failure = {MessageCode::ModuleNotFound, {name, path}};
        return nullptr;
    }
    std::unique_ptr<ReportModule> m(new ReportModule);
    m->m_name = name;
    // The absolute path makes QLibrary try this very file first.
    m->m_library = std::make_unique<QLibrary>(QFileInfo(path).absoluteFilePath());
    if (!m->m_library->load()) {
        *failure = {MessageCode::ModuleNotLoaded, {name, m->m_library->errorString()}};
        return nullptr;
    }
    m->m_entry = reinterpret_cast<StartPlugFunction *>(m->m_library->resolve(StartPlugName));
    if (!m->m_entry) {
        *failure = {MessageCode::ModuleNoEntry, {name}};
        return nullptr;
    }
    return m;
}

// Defined here because the header only declares QLibrary, and unique_ptr needs the whole type to
// delete it.
ReportModule::~ReportModule()
{
    // Never unloaded: forms made by the module may outlive this handle, and
    // their code and vtables live in it. The process end releases it.
}

QWidget *ReportModule::start(QWidget *owner, Failure *failure) const
{
    QWidget *form = m_entry(owner, ShortString::fromLatin1(m_name.toLatin1()));
    if (!form)
        *failure = {MessageCode::ModuleNoForm, {m_name}};
    return form;
}

OpenedModule openModule(const QString &name, const QString &folder, QWidget *owner, const Session &session)
{
    OpenedModule opened;
    ReportModule::Failure failure;
    opened.module = ReportModule::load(name, folder, &failure);
    startupStage("module");
    if (opened.module)
        opened.form = opened.module->start(owner, &failure);
    // With no module, start was not called and failure still holds what load put there.
    if (!opened.form)
        session.message(owner, failure.code, failure.args, Interaction::Error);
    return opened;
}

void startupStage(const char *stage)
{
    static const QByteArray stop = qgetenv("REPORTHOST_STOP_AFTER");
    if (stop.isEmpty() || stop != stage)
        return;
    // _Exit need not write out buffered stdio, so it is flushed first.
    std::fflush(nullptr);
    // No clean-up: the stage's own cost is what is being timed.
    std::_Exit(0);
}
