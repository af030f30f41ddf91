#pragma once
// Fixtures of the support console and about box tests: window services and
// a speech engine that record what they are asked, a data database on a
// file in a temporary data root, and a driver that types into the console
// the way a user does.

#include "datadb.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "dialogs/support-console.h"
#include "frame/speech-services.h"
#include "main-recorder.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace ct {

// The main window's recorder; also records the data layer's requests
// around a database switch.
class RecordingServices : public vlmtest::MainRecorder {
public:
    void saveOpenNotes() override { calls << QStringLiteral("saveOpenNotes"); }
    void finalSave() override { calls << QStringLiteral("finalSave"); }
    void detachGui() override { calls << QStringLiteral("detachGui"); }
    void attachGui() override { calls << QStringLiteral("attachGui"); }
};

class SpeechRecorder : public dbp::SpeechServices {
public:
    SpeechRecorder() { dbp::setSpeechServices(this); }
    ~SpeechRecorder() override { dbp::setSpeechServices(nullptr); }

    QStringList voices;
    QStringList spoken;
    int reinits = 0;

    QStringList voiceNames() override { return voices; }
    void reinitSpeech() override { ++reinits; }
    void speakText(const QString& text) override { spoken << text; }
};

// A data database "v6-velmora.n8d" in a temporary data root, opened the way
// the program opens a file. Each is a copy of one new database made once per
// process: making a database waits for the disk many times over.
class ConsoleDb {
public:
    ConsoleDb() : m_copied(copyTemplate(m_root.file(QStringLiteral("v6-velmora.n8d")))), m_data(path()) { noSync(); }

    const vlmtest::TempDataRoot& root() const { return m_root; }
    QString path() const { return m_root.file(QStringLiteral("v6-velmora.n8d")); }
    bool isOpen() const { return m_copied && m_data.isOpen(); }
    RootTopic* topRoot() const { return dbp::dataDB()->root(); }

    // A stored topic under the root.
    ktTopic* add(const QString& title)
    {
        auto* t = new ktTopic(title);
        if (!topRoot()->appendChild(t)) {
            t->release();
            return nullptr;
        }
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        return t;
    }

    // After the console reopened the database.
    void noSync()
    {
        if (dbp::isDataDBOpen())
            QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    }

private:
    static bool copyTemplate(const QString& target)
    {
        static QTemporaryDir dir;
        static const QString made = [] {
            const QString file = dir.filePath(QStringLiteral("template.n8d"));
            vlmtest::DataDbScope scope(file);
            return scope.isOpen() ? file : QString();
        }();
        return !made.isEmpty() && QFile::copy(made, target);
    }

    vlmtest::TempDataRoot m_root;
    bool m_copied;
    vlmtest::DataDbScope m_data;
};

inline QPushButton* findButton(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// How the typed command is given.
enum class Submit { Enter, ClickOk };

// Opens the console, types the line into its command line key by key and
// submits it. When the console is still open afterwards (a refused or
// unknown command) it is closed with a click on "Cancel". Returns whether
// the command closed the console (was accepted); the test fails when no
// console came up.
inline bool typeCommand(const QString& line, Submit how = Submit::Enter)
{
    bool seen = false;
    bool stillOpen = false;
    int tries = 0;
    // The tries go with this scope when the console never came.
    const QObject answering;
    std::function<void()> act = [&] {
        auto* w = qobject_cast<SupportWindow*>(QApplication::activeModalWidget());
        if (!w) {
            if (++tries < 500)
                QTimer::singleShot(10, &answering, act);
            return;
        }
        seen = true;
        QLineEdit* edit = w->commandEdit();
        QTest::keyClicks(edit, line);
        if (how == Submit::Enter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(findButton(w, QStringLiteral("OK")), Qt::LeftButton);
        stillOpen = w->isVisible();
        if (stillOpen)
            QTest::mouseClick(findButton(w, QStringLiteral("Cancel")), Qt::LeftButton);
    };
    QTimer::singleShot(0, &answering, act);
    showSupportWindow();
    if (!seen)
        QTest::qFail("the console did not come up", __FILE__, __LINE__);
    return seen && !stillOpen;
}

} // namespace ct
