#pragma once
// Peak memory of some work, and the figure lines of the benchmarks
// that print their own names: a peak is the process's peak resident size
// (VmHWM, reset before the work) above its resident size before it. Linux
// only.

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace benchmem {

inline void line(const char* name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

inline qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/status");
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(field))
            return l.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The peak of the work in MiB.
inline double peakMiB(const std::function<void()>& work)
{
    // Memory freed by earlier work goes back first, so that it is not
    // counted as in use before the work.
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        qFatal("cannot reset the peak");
    reset.close();
    const qint64 before = statusKb("VmRSS:");
    work();
    return (statusKb("VmHWM:") - before) / 1024.0;
}

} // namespace benchmem
