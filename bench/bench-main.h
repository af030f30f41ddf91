#pragma once
// The start of a benchmark program: a message handler that leaves the
// figure lines alone on the output, and a data folder and database of the
// program's own.

#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"

#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace benchmain {

// Only a fatal message is printed, and it ends the program.
inline void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(msg));
        abort();
    }
}

// The offscreen platform unless the caller names one; called before the
// application object is made.
inline void useOffscreenUnlessSet()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Drops every message, makes the folder the data folder and loads the
// settings; with cppHighlighter the "C++ code" highlighter is on first.
inline void useDataRoot(const QTemporaryDir& dir, bool cppHighlighter)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    qputenv("VLM_ROOT_DIR", dir.path().toUtf8());
    dbp::resetAppDataRootDir();
    if (cppHighlighter)
        AppSettings::writeValue(QStringLiteral("synx-highlighters"), QStringLiteral("C++ code"));
    AppSettings::load();
}

// "bench.n8d" in the folder as the data database, written without syncs
// to disk; false (said on stderr) when it does not open.
inline bool openBenchDB(const QTemporaryDir& dir)
{
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("bench.n8d")))) {
        std::fprintf(stderr, "cannot open the data database\n");
        return false;
    }
    QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    return true;
}

} // namespace benchmain
