// The cloud replies' JSON reader on 2 MB replies: nested 60 and 64 deep (the
// bulk in the innermost member), beside the same size at depth 1 measured in
// the same run; and the reply read as an account record. Time is the median
// of five runs; a peak is the process's peak resident size (VmHWM, reset
// before the run) above its size before, Linux only. The deep-to-flat ratios
// should be close to 1: a parse costs by size, not by size times depth.
//
// Usage: bench_json
// Prints one "name value unit" line per figure.
#include "bench-memory.h"
#include "bench-outline.h"

#include "sync/cloud/dropbox-json.h"
#include "sync/cloud/dropbox-records.h"

#include <QCoreApplication>

namespace {

using benchmem::line;
using benchmem::peakMiB;

// About 2 MB of text: depth - 1 objects around one member holding the bulk.
QString nested(int depth)
{
    const QString bulk(2 * 1024 * 1024, QLatin1Char('x'));
    return QString("{\"a\": ").repeated(depth - 1) + QStringLiteral("{\"b\": \"%1\"}").arg(bulk)
        + QString("}").repeated(depth - 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString flat = nested(1);
    for (int depth : {60, 64}) {
        const QString deep = nested(depth);
        const double deepPeak = peakMiB([&] { QDropboxJson j(deep); });
        const double flatPeak = peakMiB([&] { QDropboxJson j(flat); });
        const double flatMs = benchdb::medianMs(5, [&] {
            if (!QDropboxJson(flat).isValid())
                qFatal("not valid");
        });
        const double deepMs = benchdb::medianMs(5, [&] {
            if (!QDropboxJson(deep).isValid())
                qFatal("not valid");
        });
        const QByteArray name = "json_2mb_depth" + QByteArray::number(depth);
        line(name + "_time", deepMs, "ms");
        line(name + "_flat_time", flatMs, "ms");
        line(name + "_vs_flat_time", deepMs / flatMs, "ratio");
        line(name + "_peak_over_before", deepPeak, "MiB");
        line(name + "_flat_peak_over_before", flatPeak, "MiB");
        // As the client reads an account answer: the record made from it.
        line(name + "_account_peak_over_before", peakMiB([&] { QDropboxAccount a(deep); }), "MiB");
    }
    return 0;
}
