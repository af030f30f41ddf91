#pragma once
// Fixtures of the vocabulary editor tests: a data database with word
// groups, window services that record what the editors ask of the note
// editors, and a speech kit that records what is spoken.

#include "../app/appfixture.h"

#include "recording-speech.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "model/words.h"
#include "modal-driver.h"
#include "scripted-prompter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace voc {

// A model with speech: "withVoice" false leaves the model without engine.
struct Speech {
    explicit Speech(bool withVoice = true) : kit(withVoice)
    {
        AppSettings::setVoiceFilter(QStringLiteral("Anna"));
        model = std::make_unique<VlmModel>();
    }
    RecordingKit kit;
    std::unique_ptr<VlmModel> model;
};

class VocabServices : public at::RecordingServices {
public:
    void setUpdateTextNotesFlag() override { calls << QStringLiteral("setUpdateTextNotesFlag"); }
    void refreshAlbumViews(bool albums, bool tabs) override
    {
        calls << QStringLiteral("refreshAlbumViews(%1,%2)").arg(albums).arg(tabs);
    }
};

// The program's data database with its vocabulary.
struct VocabDb {
    at::AppDb db;
    dbp::WordsGroupManager* words() const { return dbp::dataDB()->wordsGroupManager(); }
    dbp::WordGroup* group(const QString& name) const
    {
        for (int i = 0; i < words()->groupCount(); ++i)
            if (words()->groupAt(i)->title() == name)
                return words()->groupAt(i);
        return nullptr;
    }
    dbp::WordGroup* defaultGroup() const { return words()->defaultGroup(); }
    dbp::Word* word(dbp::WordGroup* g, const QString& text, const QString& translation = QString(),
                    const QString& context = QString())
    {
        return g->createWord(text, context, translation);
    }
};

// One stored word: "group|word|context|translation"; the words of the
// file in text order.
inline QStringList storedWords()
{
    QSqlQuery q(dbp::dataDB()->connection());
    if (!q.exec(QStringLiteral("SELECT g.gname, w.word, w.context, w.translation FROM vlm_words w "
                               "LEFT JOIN vlm_wgroups g ON g.wgid=w.wgid ORDER BY w.word, g.gname")))
        qFatal("query failed");
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    // A read that stops midway is a failure, not the end of the rows.
    if (q.lastError().isValid())
        qFatal("reading the stored rows failed: %s", qPrintable(q.lastError().text()));
    return out;
}

// The stored groups: "name|font bits|rgb|active", in id order.
inline QStringList storedGroups()
{
    QSqlQuery q(dbp::dataDB()->connection());
    if (!q.exec(QStringLiteral("SELECT gname, font_attr, color, active FROM vlm_wgroups ORDER BY wgid")))
        qFatal("query failed");
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(q.value(0).toString())
                   .arg(q.value(1).toInt())
                   .arg(QColor::fromRgba(QRgb(q.value(2).toLongLong())).name())
                   .arg(q.value(3).toInt());
    // A read that stops midway is a failure, not the end of the rows.
    if (q.lastError().isValid())
        qFatal("reading the stored rows failed: %s", qPrintable(q.lastError().text()));
    return out;
}

using vlmtest::chooseMenuEntry;
using vlmtest::whenModal;

inline void click(QWidget* w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace voc
