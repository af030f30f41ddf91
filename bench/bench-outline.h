#pragma once
// The outline database the benchmarks measure (and the figure lines they
// print): n topics three levels deep,
// every topic with a note of about 1 KB, one in ten with an image row, one
// in fifty with a dependency link, 2,000 words in five groups, as a program
// that never synced it would leave it.

#include "db/vlm-db.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace benchdb {

// VLM_BENCH_DIR, or a folder in the system temporary folder; made when
// missing.
inline QString benchDir()
{
    const QString dir = qEnvironmentVariableIsSet("VLM_BENCH_DIR") ? qEnvironmentVariable("VLM_BENCH_DIR")
                                                                   : QDir::tempPath() + QStringLiteral("/vlm-bench");
    QDir().mkpath(dir);
    return dir;
}

inline void exec(QSqlQuery& q, const QVariantList& values)
{
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("fill failed");
}

// One figure line: the name with the size in thousands, the value, the unit.
inline void figure(const char* name, int n, double value, const char* unit)
{
    std::printf("%s_%dk %.3f %s\n", name, n / 1000, value, unit);
    std::fflush(stdout);
}

// The median time of the runs in milliseconds; prepare, when given, runs
// before each and is not timed.
inline double medianMs(int runs, const std::function<void()>& run, const std::function<void()>& prepare = nullptr)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// About 1 KB of note HTML.
inline QString noteHtml(int i)
{
    QString body;
    for (int k = 0; body.size() < 900; ++k)
        body += QStringLiteral("<p>Line %1 of the note of topic %2, with <b>some</b> text.</p>").arg(k).arg(i);
    return QStringLiteral("<html><body>%1</body></html>").arg(body);
}

// A database of n topics three levels deep under the root, as a program
// that never synced it would leave it: every topic with a note, one in ten
// with an image row, one in fifty with a dependency link to an earlier
// topic of another branch; 2,000 words in five groups.
inline void generate(const QString& path, int n)
{
    {
        VlmDB db;
        if (!db.open(QStringLiteral("bench-gen"), path, false) || !db.verifyMetadata())
            qFatal("cannot make %s", qPrintable(path));
        QSqlDatabase& c = db.connection();
        c.transaction();
        QSqlQuery tree(c), note(c), image(c), link(c), group(c), word(c);
        tree.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, is_expanded, title, "
                                    "todo, todo_done, hotspot, color, retired, font_attr, mdc, mvc, outline_label, "
                                    "mod_time) VALUES(?, ?, ?, 1, 0, 0, ?, ?, 0, 0, ?, 0, 0, 4294967295, 4294967295, "
                                    "0, 1700000000)"));
        note.prepare(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, note_text, note_plain_text, mdc, mvc, "
                                    "mod_time) VALUES(?, ?, 1000, ?, ?, 4294967295, 4294967295, 1700000000)"));
        image.prepare(QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name, source_ref, mdc, mvc, "
                                     "mod_time) VALUES(?, ?, 1000, ?, '', 4294967295, 4294967295, 1700000000)"));
        link.prepare(QStringLiteral("INSERT INTO vlm_dlinks(dlid, oid, depend_oid, mdc) VALUES(?, ?, ?, 4294967295)"));
        group.prepare(QStringLiteral("INSERT INTO vlm_wgroups(wgid, gname, color, font_attr, active, mdc) "
                                     "VALUES(?, ?, 4278190097, 1, 1, 4294967295)"));
        word.prepare(QStringLiteral("INSERT INTO vlm_words(wgid, word, context, translation, mdc, mvc) "
                                    "VALUES(?, ?, ?, ?, 4294967295, 4294967295)"));
        const int top = 50, mid = 20;
        const int leavesPerMid = std::max(1, (n - top - top * mid) / (top * mid));
        int oid = 0, images = 0, links = 0;
        auto add = [&](int pid, int pindex) {
            ++oid;
            exec(tree, {oid, pid, pindex, QStringLiteral("Topic %1").arg(oid), oid % 7 == 0 ? 1 : 0, oid % 19});
            const QString html = noteHtml(oid);
            exec(note, {oid, oid, html, QStringLiteral("Note of topic %1").arg(oid)});
            if (oid % 10 == 0)
                exec(image, {++images, oid, QStringLiteral("img%1.png").arg(oid)});
            return oid;
        };
        std::vector<int> leaves;
        for (int t = 0; t < top && oid < n; ++t) {
            const int a = add(0, 1000 * (t + 1));
            for (int m = 0; m < mid && oid < n; ++m) {
                const int b = add(a, 1000 * (m + 1));
                for (int l = 0; l < leavesPerMid && oid < n; ++l)
                    leaves.push_back(add(b, 1000 * (l + 1)));
            }
        }
        while (oid < n) // whatever is left goes under the last branch
            leaves.push_back(add(oid, 1000));
        // Leaves of one branch depend on leaves of an earlier branch.
        for (size_t i = 50; i < leaves.size(); i += 50)
            exec(link, {++links, leaves[i], leaves[i - 37]});
        for (int g = 1; g <= 5; ++g) {
            exec(group, {g, QStringLiteral("Group %1").arg(g)});
            for (int w = 0; w < 400; ++w)
                exec(word, {g, QStringLiteral("word%1-%2").arg(g).arg(w), QStringLiteral("context"),
                            QStringLiteral("translation")});
        }
        if (!c.commit())
            qFatal("commit failed");
        db.close();
    }
}

// The outline of n topics in the bench folder, generated when missing.
inline QString outlineFile(int n)
{
    const QString path = benchDir() + QStringLiteral("/outline-%1.n8d").arg(n);
    if (!QFileInfo::exists(path))
        generate(path, n);
    return path;
}

// The number of topics from the first argument; 100,000 without one.
inline int topicsArgument(int argc, char** argv)
{
    return argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
}

} // namespace benchdb
