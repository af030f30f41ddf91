#pragma once
// Fixtures of the dialog tests: a stored project with tasks in a data
// database opened the way the program opens it, and the window services
// recorder of the frame tests.

#include "../app/appfixture.h"
#include "app/progress-slider.h"
#include "app/title-plain-edit.h"
#include "dialogs/topic-select-dlg.h"
#include "dialog-settle.h"
#include "modal-driver.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "model/ktprjext.h"
#include "scene/hud-button.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"

#include <QComboBox>
#include <QGraphicsItem>
#include <QLineEdit>

namespace dt {

// A stored project "Plan" with the tasks A, B and C, a summary task S with
// the subtask S1, a plain topic "outside", a topic "Garden" holding "Beds"
// and "Tools", and a retired project "Old".
struct ProjectDb {
    at::AppDb db;
    ktTopic* project = nullptr;
    ktTopic* a = nullptr;
    ktTopic* b = nullptr;
    ktTopic* c = nullptr;
    ktTopic* s = nullptr;
    ktTopic* s1 = nullptr;
    ktTopic* outside = nullptr;
    ktTopic* garden = nullptr;
    ktTopic* beds = nullptr;
    ktTopic* tools = nullptr;
    ktTopic* old = nullptr;

    ProjectDb()
    {
        // One unit of work: the file is written once.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        project = ktTopic::newProjectTopic(QStringLiteral("Plan"));
        db.root()->appendChild(project);
        VLM_STORED(project->ensurePersistant(0, ktItem::pf_ALL));
        a = db.add(QStringLiteral("A"), project);
        b = db.add(QStringLiteral("B"), project);
        c = db.add(QStringLiteral("C"), project);
        s = db.add(QStringLiteral("S"), project);
        s1 = db.add(QStringLiteral("S1"), s);
        outside = db.add(QStringLiteral("outside"));
        garden = db.add(QStringLiteral("Garden"));
        beds = db.add(QStringLiteral("Beds"), garden);
        tools = db.add(QStringLiteral("Tools"), garden);
        old = ktTopic::newProjectTopic(QStringLiteral("Old"));
        db.root()->appendChild(old);
        old->setRetired(true);
        VLM_STORED(old->ensurePersistant(0, ktItem::pf_ALL));
        VLM_STORED(unit.commit());
    }
    // Closes the file and opens it again; the pointers follow the titles
    // (null for a title no longer there).
    bool reload()
    {
        if (!db.reopen())
            return false;
        project = at::findTopic(QStringLiteral("Plan"));
        a = at::findTopic(QStringLiteral("A"));
        b = at::findTopic(QStringLiteral("B"));
        c = at::findTopic(QStringLiteral("C"));
        s = at::findTopic(QStringLiteral("S"));
        s1 = at::findTopic(QStringLiteral("S1"));
        outside = at::findTopic(QStringLiteral("outside"));
        garden = at::findTopic(QStringLiteral("Garden"));
        beds = at::findTopic(QStringLiteral("Beds"));
        tools = at::findTopic(QStringLiteral("Tools"));
        old = at::findTopic(QStringLiteral("Old"));
        return true;
    }
};

// The window services the dialogs reach, recorded.
using DlgServices = at::RecordingServices;

// The titles of the topic's children, in order.
inline QStringList childTitles(const ktTopic* t)
{
    QStringList out;
    if (t)
        for (const snc::cit* c : t->children())
            out << c->title();
    return out;
}

// Replaces the line edit's text by typing.
inline void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Replaces the text of the dialog's title entry by typing.
inline void typeTitle(TopicSelectDlg* dlg, const QString& text)
{
    TitlePlainEdit* edit = dlg->titleEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Picks the combo entry with the keyboard: Home, then Down index times.
inline void pickEntry(QComboBox* combo, int index)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

// Clicks the slider where it sets the percentage (a multiple of 10).
inline void clickSlider(ProgressSlider* slider, int percent)
{
    const int x = int(slider->width() * (percent - 5) / 100.0);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, slider->height() / 2));
}

// Lets the dialog's deferred work run: the queued floating-button commands
// and check-box clicks, and the layout after a build they or the first show
// scheduled.
inline void settle(TopicSelectDlg* dlg)
{
    QVERIFY(vlmtest::settleDialog(dlg));
}

// A left click at the scene point of the dialog's outline.
inline void clickScene(TopicSelectDlg* dlg, const QPointF& scenePos)
{
    QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, Qt::NoModifier, dlg->view()->mapFromScene(scenePos));
    settle(dlg);
}

// Clicks the title of the item's row; false when the outline has no row
// for it.
inline bool clickRow(TopicSelectDlg* dlg, ktItem* item)
{
    ProtoGItem* row = dlg->scene()->findGItem(item);
    if (!row)
        return false;
    const QRectF title = row->gItem()->mapRectToScene(row->calcTitleRect());
    clickScene(dlg, QPointF(title.left() + 4, title.center().y()));
    return true;
}

// The floating buttons of the dialog's outline (separators left out), in
// order, as "text" or "text#id".
inline QStringList hudTexts(TopicSelectDlg* dlg, bool withIds = false)
{
    QStringList out;
    for (HudButton* b : dlg->scene()->hudButtons()) {
        if (b->buttonType() == HudButton::hb_SEPARATOR || b->buttonType() == HudButton::hb_LINE_BREAK)
            continue;
        out << (withIds ? QStringLiteral("%1#%2").arg(b->text()).arg(b->id()) : b->text());
    }
    return out;
}

// Clicks the floating button with the text; false when there is none.
inline bool clickHud(TopicSelectDlg* dlg, const QString& text)
{
    for (HudButton* b : dlg->scene()->hudButtons()) {
        if (b->text() == text && b->isVisible()) {
            clickScene(dlg, b->sceneBoundingRect().center());
            return true;
        }
    }
    return false;
}

// The titles of the outline's rows, top to bottom.
inline QStringList rowTitles(TopicSelectDlg* dlg)
{
    QStringList out;
    for (int p = 0; p < dlg->scene()->panelCount(); ++p)
        for (ProtoGItem* row : dlg->scene()->panelAt(p)->rows())
            out << row->item()->title();
    return out;
}

// The title of the selected row; empty when none.
inline QString selectedTitle(TopicSelectDlg* dlg)
{
    ProtoGItem* row = dlg->scene()->selectedGItem(true);
    return row ? row->item()->title() : QString();
}

// Runs act on the next topic selection dialog once its outline is laid
// out.
inline void onNextDialog(std::function<void(TopicSelectDlg*)> act)
{
    vlmtest::onNextModal([act](QWidget* w) {
        auto* dlg = qobject_cast<TopicSelectDlg*>(w);
        QVERIFY(dlg);
        settle(dlg);
        act(dlg);
    });
}

} // namespace dt
