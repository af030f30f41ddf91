#pragma once
// A recorder of what the code asks of the main window: registered as the
// main services for its lifetime, it writes each call as text to `calls`
// ("updateMainView(-1,0)", "locateItemInOutline(Title)", in order) and
// answers from its fields. The task and word editors the app layer opens
// through its dialog hooks are recorded in the same list (`dialogs`). A
// fixture that also records the outline window derives from OutlineRecorder
// too: both write to one list. The data layer's requests (final save,
// attach, repaints) are the frame's defaults; a fixture records those it
// checks.

#include "app/main-services.h"
#include "call-log.h"
#include "dialog-recorder.h"
#include "model/ktfolder.h"

#include <QColor>
#include <QObject>
#include <QString>

namespace vlmtest {

class MainRecorder : public MainServices, public virtual CallLog {
public:
    MainRecorder() { setMainServices(this); }
    ~MainRecorder() override
    {
        if (&mainServices() == this)
            setMainServices(nullptr);
    }
    MainRecorder(const MainRecorder&) = delete;
    MainRecorder& operator=(const MainRecorder&) = delete;

    // Answers.
    QObject* window = nullptr;
    int policy = 1;
    QString styleSheet;
    // Invalid: the default theme's.
    QColor foreground;
    QColor background;
    NoteCardView* noteCard = nullptr;
    // What locateItemInOutline answers.
    bool locates = true;
    // The last title set.
    QString windowTitle;
    DialogRecorder dialogs{calls};

    QObject* mainWindow() override { return window; }
    int currentMainPolicy() override { return policy; }
    void updateMainView(int p, bool force) override
    {
        calls << QStringLiteral("updateMainView(%1,%2)").arg(p).arg(force);
    }
    void showItemInPolicy(ktItem* item, int p) override
    {
        calls << QStringLiteral("showItemInPolicy(%1,%2)").arg(titleOf(item)).arg(p);
    }
    QString currentThemeStyleSheet() override { return styleSheet; }
    QColor themeForegroundColor() override
    {
        return foreground.isValid() ? foreground : MainServices::themeForegroundColor();
    }
    QColor themeBackgroundColor() override
    {
        return background.isValid() ? background : MainServices::themeBackgroundColor();
    }
    NoteCardView* mainNoteCard() override { return noteCard; }
    void openItem(ktItem* item, int mode) override
    {
        calls << QStringLiteral("openItem(%1,%2)").arg(titleOf(item)).arg(mode);
    }
    bool locateItemInOutline(ktItem* item) override
    {
        calls << QStringLiteral("locateItemInOutline(%1)").arg(titleOf(item));
        return locates;
    }
    void tellJobResult(const QString& text) override { calls << QStringLiteral("tellJobResult(%1)").arg(text); }
    void setMainWindowTitle(const QString& title) override { windowTitle = title; }
    void hoistTopic(ktTopic* topic) override { calls << QStringLiteral("hoistTopic(%1)").arg(titleOf(topic)); }
};

} // namespace vlmtest
