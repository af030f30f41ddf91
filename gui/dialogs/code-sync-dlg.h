#pragma once
// The code-sync dialog: what changed in the notes of a code-folder topic and
// what changed in its folder on disk, a "Diff" button for each list, and
// "Sync Code" to bring both sides together (dbp::CodeSync does the work).

#include "scene/item-list-builder.h"
#include "sync/code-sync.h"

#include <QDialog>

#include <functional>

class OutlineSceneBase;
class OutlineView;
class QLabel;
class QPushButton;
class ktTopic;

// The list of one side of a code sync: one ListPanel row per item, without
// group paths, guide line, fonts, thumbnails, hotspot bullets, to-do boxes
// or current marks. The items are read at every build.
class CodeModListBuilder : public ItemListBuilder {
public:
    // Panel flags the lists go without.
    static constexpr quint32 kClearedFlags = ProtoPanel::pf_THUMBNAILS | ProtoPanel::pf_ITEM_FONTS
        | ProtoPanel::pf_HOTSPOT_BULLET | ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_CURRENT_MARKS
        | ProtoPanel::pf_DOUBLE_GUIDE;

    CodeModListBuilder(OutlineSceneBase* scene, Items items);
};

// The notes edited since the last sync.
class LocalModBuilder : public CodeModListBuilder {
public:
    LocalModBuilder(OutlineSceneBase* scene, const dbp::CodeSync& sync);
};

// The files new or changed on disk.
class DiskModBuilder : public CodeModListBuilder {
public:
    DiskModBuilder(OutlineSceneBase* scene, const dbp::CodeSync& sync);
};

class CodeSyncDlg : public QDialog {
    Q_OBJECT
public:
    using CodePipe = dbp::CodeSync::CodePipe;

    // Saves the open notes, runs the dialog for the topic and returns the
    // topic after a sync, also when the window was closed by its frame; null
    // after Cancel.
    static ktTopic* execForItem(ktTopic* topic);

    // Scans both sides. A topic without a code root gives an empty dialog
    // ("expected code root").
    explicit CodeSyncDlg(ktTopic* topic);
    ~CodeSyncDlg() override;

    ktTopic* resultTopic() const { return m_result; }
    dbp::CodeSync& codeSync() { return m_sync; }

    static constexpr int kListMinimumHeight = 150;

    QLabel* pathLabel = nullptr;
    QLabel* localLabel = nullptr;
    QLabel* diskLabel = nullptr;
    // The two lists; null in the empty dialog of a topic without code root.
    OutlineView* localView = nullptr;
    OutlineView* diskView = nullptr;
    OutlineSceneBase* localScene = nullptr;
    OutlineSceneBase* diskScene = nullptr;
    QPushButton* localDiffButton = nullptr;
    QPushButton* diskDiffButton = nullptr;
    QPushButton* syncButton = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void processSync();
    void cancelWindow();
    void runDiff();
    void runDiskDiff();
    // The deferred rebuild a row asks for (a listed topic opened or
    // closed): both lists again.
    void rebuild();

private:
    // A list view of the root topic's outline with the builder.
    OutlineView* makeList(OutlineSceneBase** scene, const std::function<OutlineSceneBase::Builder*(OutlineSceneBase*)>& builder);
    // Fills both lists and their count labels from the last scan.
    void showModifications();
    // The item of the first selected row of the list; null when none.
    static ktItem* selectedItem(OutlineSceneBase* scene);

    ktTopic* m_result;
    dbp::CodeSync m_sync;
};
