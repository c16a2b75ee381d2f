// The entry of the module reporthost_net: the commands that need the
// network libraries, loaded by the executable for them alone.

#include "commands.h"

#include <QtGlobal>

#include <csignal>

extern "C" Q_DECL_EXPORT int reporthostNetCommand(const QString &command, const QStringList &args)
{
#ifndef Q_OS_WIN
    // A peer that closes its end early (a browser gone, a mail server that
    // hung up) or a log reader that went away (stderr a pipe no one reads) is
    // a failed write, never the end of the server, its runners or a delivery.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (command == QLatin1String("serve"))
        return runServe(args);
    if (command == QLatin1String("deliver"))
        return runDeliver(args);
    return 2;
}
