// The entry of the module reporthost_net: the commands that need the
// network libraries, loaded by the executable for them alone.

#include "commands.h"

#include <QtGlobal>

#include <csignal>

extern "C" Q_DECL_EXPORT int reporthostNetCommand(const QString &command, const QStringList &args)
{
    // A peer that closes its end early (a browser gone, a mail server that
    // hung up) is an error on that one socket, never the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (command == QLatin1String("serve"))
        return runServe(args);
    if (command == QLatin1String("deliver"))
        return runDeliver(args);
    return 2;
}
