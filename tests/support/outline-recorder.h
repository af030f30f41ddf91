#pragma once
// A recorder of what the code asks of the outline window: registered as the
// outline services for its lifetime, it writes each call as text to `calls`
// ("locateItem(Title)", in order) and answers from its fields. A fixture
// that also records the main window (MainRecorder) derives from both: the
// calls of both land in one list in the order they came.

#include "app/main-policy.h"
#include "app/outline-services.h"
#include "call-log.h"
#include "model/ktitem.h"

#include <QGraphicsScene>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <vector>

namespace vlmtest {

class OutlineRecorder : public OutlineServices, public virtual CallLog {
public:
    OutlineRecorder() { setOutlineServices(this); }
    ~OutlineRecorder() override
    {
        if (&outlineServices() == this)
            setOutlineServices(nullptr);
        for (ktItem* item : inserted)
            item->release();
    }
    OutlineRecorder(const OutlineRecorder&) = delete;
    OutlineRecorder& operator=(const OutlineRecorder&) = delete;

    // Answers.
    QObject* outline = nullptr;  // the command receiver; slots invoked by name run on it
    QGraphicsScene* mainScene = nullptr;
    QGraphicsScene* projectScene = nullptr;
    ktItem* selected = nullptr;
    ktItem* sceneSelected = nullptr;
    ktItem* defaultRow = nullptr;
    ktTopic* project = nullptr;
    QPoint popupPos;
    int wspace = op_UNKNOWN;
    // When set, answers the workspace type instead of `wspace`.
    std::function<int()> wspaceOf;
    bool workspaceVisible = false;
    QList<NoteCardView*> workspace;
    int layoutType = -1;
    // Where newItemPlace puts a new item (no place without a parent); the
    // items handed to placeNewItem, one reference each, let go at the end.
    ktTopic* insertParent = nullptr;
    int insertIndex = -1;
    std::vector<ktItem*> inserted;

    QObject* commandReceiver() override { return outline; }
    void invokeSlot(const char* name) override
    {
        calls << QStringLiteral("invokeSlot(%1)").arg(QLatin1String(name));
        OutlineServices::invokeSlot(name);
    }
    QGraphicsScene* mainGraphicsScene() override { return mainScene; }
    QGraphicsScene* projectGraphicsScene() override { return projectScene; }
    void rebuild() override { calls << QStringLiteral("rebuild"); }
    ktItem* selectedItem() const override { return selected; }
    ktItem* sceneSelectedItem() override { return sceneSelected; }
    void onRowSelected(QGraphicsScene* scene, ktItem* item) override
    {
        calls << QStringLiteral("onRowSelected(%1,%2)")
                     .arg(scene && scene == mainScene ? QStringLiteral("main") : QStringLiteral("other"), titleOf(item));
    }
    ktItem* selectDefaultRow() override
    {
        calls << QStringLiteral("selectDefaultRow");
        return defaultRow;
    }
    void clearSelection() override { calls << QStringLiteral("clearSelection"); }
    void deletePanels() override { calls << QStringLiteral("deletePanels"); }
    void locateItem(ktItem* item) override { calls << QStringLiteral("locateItem(%1)").arg(titleOf(item)); }
    void selectNeighbour(bool up) override { calls << QStringLiteral("selectNeighbour(%1)").arg(up); }
    void editSelectedTitle() override { calls << QStringLiteral("editSelectedTitle"); }
    void refreshItem(ktItem* item) override { calls << QStringLiteral("refreshItem(%1)").arg(titleOf(item)); }
    ktTopic* currentProjectTopic() override { return project; }
    QPoint toolbarPopupPos() override { return popupPos; }
    void placeNewItem(ktItem* item) override
    {
        calls << QStringLiteral("placeNewItem(%1)").arg(titleOf(item));
        inserted.push_back(item);
    }
    bool newItemPlace(ktTopic*& parent, int& index) override
    {
        parent = insertParent;
        index = insertIndex;
        return parent != nullptr;
    }
    void setHotspotColor(ktItem* item, int colorIndex) override
    {
        calls << QStringLiteral("setHotspotColor(%1,%2)").arg(titleOf(item)).arg(colorIndex);
    }
    void setHotspotMark(ktItem* item, int markKind, int size) override
    {
        calls << QStringLiteral("setHotspotMark(%1,%2,%3)").arg(titleOf(item)).arg(markKind).arg(size);
    }
    void emptyRecycleBin(ktTopic* topic) override { calls << QStringLiteral("emptyRecycleBin(%1)").arg(titleOf(topic)); }
    void updateMoveToTargets() override { calls << QStringLiteral("updateMoveToTargets"); }
    void toggleNewProject() override { calls << QStringLiteral("toggleNewProject"); }
    int wspaceType() const override { return wspaceOf ? wspaceOf() : wspace; }
    bool isCardWorkspaceVisible() override { return workspaceVisible; }
    NoteCardView* workspaceCurrentCard() override
    {
        calls << QStringLiteral("workspaceCurrentCard");
        return workspace.value(0);
    }
    QList<NoteCardView*> workspaceCards() override { return workspace; }
    int workspaceLayoutType() override { return layoutType; }
    void setWorkspaceLayoutType(int type) override { calls << QStringLiteral("setWorkspaceLayoutType(%1)").arg(type); }
};

} // namespace vlmtest
