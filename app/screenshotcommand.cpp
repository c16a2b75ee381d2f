/*
 * Draws a module's condition form into a PNG file: sign in, start the form under an owner widget
 * that is not shown, show the form, grab it and write the picture. The owner lives on the stack of
 * runScreenshot and is the parent of the session, so the session ends with it. Failures of the
 * module, the start and the file each return their own exit code.
 */
#include "commands.h"

#include "commandline.h"

#include "hostsignin.h"
#include "modules.h"

#include "core/messagecodes.h"
#include "core/wholefile.h"
#include "session/session.h"
#include "session/signin.h"
#include "forms/baseopt.h"
#include "request/reasons.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

namespace {

// Starts a module's condition form with the window as owner; null (with the
// reason shown) when the module cannot give one.
TRPBaseOpt *startForm(const QString &module, QWidget *owner, Session *session)
{
    // The module handle is a temporary and goes at the end of this statement. The form stays
    // usable because its library is not unloaded.
    QWidget *form = openModule(module, moduleFolder(), owner, *session).form;
    if (!form)
        return nullptr;
    // A form of another class is reported and left to its owner to delete.
    auto *opt = qobject_cast<TRPBaseOpt *>(form);
    if (!opt)
        session->message(owner, MessageCode::ModuleNotConditionForm,
                         {module, QString::fromLatin1(form->metaObject()->className())}, Interaction::Error);
    return opt;
}

} // namespace

int runScreenshot(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("module"), Help::tr("report module, e.g. VEDRIN4"));
    p.addPositionalArgument(QStringLiteral("file"), Help::tr("the PNG file to write"));
    addSignInOptions(p);
    if (const int stop = parse(p, QStringLiteral("screenshot"), args,
                               Help::tr("Draws a report module's condition form, as it opens, into a PNG picture\n"
                                        "(no screen needed)."),
                               signInNotes() + u'\n' + screenshotExitCodes() + u'\n' + Help::tr("Example:")
                                   + QStringLiteral("\n  reporthost screenshot VEDRIN4 form.png --db build/demo/company.db\n"));
        stop >= 0)
        return stop;
    if (p.positionalArguments().size() != 2)
        return usage(QStringLiteral("usage: reporthost screenshot MODULE FILE.png [--db TARGET] [--user NAME] [LIMITS]"));
    SignIn s = signIn(p, true);
    if (!s.session)
        return s.exitCode;
    QWidget owner;
    // The owner becomes the parent before the unique_ptr lets go, so the session has one deleter
    // afterwards.
    s.session->setParent(&owner);
    Session *session = s.session.release();
    TRPBaseOpt *form = startForm(p.positionalArguments().at(0), &owner, session);
    if (!form)
        return ModuleFailed;
    // A form the user may not start is not pictured either.
    if (!form->Start())
        return Refused;
    form->show();
    // Handles the pending layout and paint events, so the form has its final look when grabbed.
    QApplication::processEvents();
    const QString file = p.positionalArguments().at(1);
    QString reason;
    if (!WholeFile::save(file, &reason, [&](QIODevice *out) { return form->grab().save(out, "PNG"); })) {
        // When the picture cannot be encoded, the callback just returns false and reason may be
        // empty.
        if (reason.isEmpty())
            reason = QStringLiteral("the picture could not be saved");
        session->message(nullptr, MessageCode::OutputNotWritten, {file, reason}, Interaction::Error);
        return OutputFailed;
    }
    out() << file << '\n';
    return Done;
}
