#pragma once

// Peak resident memory of this process, for the benchmarks' figures.

#include <QByteArray>
#include <QFile>
#include <QString>

// In MiB (Linux's VmHWM); 0 where the system does not tell.
inline double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}
