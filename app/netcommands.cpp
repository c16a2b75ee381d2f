// The entry of the module reporthost_net: the commands that need the
// network libraries, loaded by the executable for them alone.

#include "commands.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int reporthostNetCommand(const QString &command, const QStringList &args)
{
    if (command == QLatin1String("serve"))
        return runServe(args);
    if (command == QLatin1String("deliver"))
        return runDeliver(args);
    return 2;
}
