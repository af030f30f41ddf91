#pragma once
// The GUI model: the one object that holds what the views share but the
// database does not store - the shared pens and brushes, the current outline
// root (the hoisted topic), the items the list views show with the filters
// that produced them, the count tables of the summary panels, the "Move to"
// destinations, the workspace type per main policy and the deferred-call
// queue. The main window makes it and deletes it; everything reaches it
// through mainModel(). GUI thread only.
//
// Every item the model keeps (list items, root topic, link starter) carries
// one reference taken by the model.

#include "db/db-stat.h"

#include <QBrush>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QMenu;
class QTextDocument;
class SpeechEngine;
class NoteCardView;
class ktItem;
class ktTopic;

class VlmModel : public QObject {
    Q_OBJECT
public:
    // Kinds of deferred calls.
    enum AsyncKind {
        ac_REBUILD = 1,         // id: main policy or -1; object: target of "rebuild"
        ac_LOCATE_SELECTION = 2,
        ac_NONE = 3,
        ac_HOIST_TOPIC = 4,     // id: topic oid
        ac_EDIT_WORD = 5,       // id: word id; object: rebuilt when the word changed
        ac_REFRESH_IMAGES = 6,  // id: topic oid
        ac_INDEX_CARDS = 7,     // id: first letter or -1
        ac_RETIRE_TODO = 8,
        ac_LINK_MENU = 9,       // id: item oid
        ac_NEW_PROJECT = 10,
        ac_PLAN_TABLE = 11,     // id: topic oid
    };

    using ToDoTable = int[dbp::ts_COUNT];
    using DateTable = int[dbp::mp_COUNT];
    using TypeTable = int[dbp::sk_COUNT];

    // Becomes the model mainModel() returns.
    explicit VlmModel(QObject* parent = nullptr);
    // Releases the kept items and discards the deferred calls unrun.
    ~VlmModel() override;

    // --- shared drawing resources ---
    QPen neutralPen;
    QPen accentPen;
    QPen accentBoldPen;
    QBrush selectionBrush;
    QBrush greyBrush;

    // --- outline root ---
    // The current outline root; when none is set, the data database's root
    // becomes it (dbp_exception when the database has none).
    ktTopic* rootTopic();
    // The outline root as set, without falling back to the database root;
    // null when none is set.
    ktTopic* outlineRoot() const { return m_rootTopic; }
    // A null topic: "expected topic", nothing changes. A root whose only
    // child is a collapsed topic gets that child expanded.
    void setRootTopic(ktTopic* topic);

    // --- dependency links (the starter depends on the items linked) ---
    ktTopic* linkStarter() const { return m_linkStarter; }
    // Keeps a reference on the starter (null clears it).
    void setLinkStarter(ktTopic* topic);
    void clearLinkStarter() { setLinkStarter(nullptr); }
    // The starter gets a link to the target (its predecessor) when it
    // accepts one; the schedule is recomputed and the starter cleared. A
    // refused link is explained in a box and the starter stays.
    void addLinkToStarter(ktItem* target);
    // Removes the starter's link to the target; true when one was removed.
    bool removeLinkFromStarter(ktItem* target);
    // The menu of a row while a starter is set: "Add Link (Precessor)" or
    // "Remove Link" for the item (not for the starter itself), and
    // "Cancel"; their actions call the outline window's slots
    // "addDepenLinkToStarter()" and "removeDepenLinkFromStarter()" with the
    // item's oid (0 for Cancel) as data. Owned by the caller.
    QMenu* buildLinkMenu(ktItem* item);
    // What those two slots do with the action that triggered them.
    void applyLinkAction(int oid, bool add);

    // --- task editors: on an item outside any project the box "Select
    // project item to proceed."; a change recomputes the schedule ---
    void editTaskCompletion(ktItem* item, int option);
    void editTaskCost(ktItem* item);
    void editTaskPredecessors(ktItem* item);
    void editTaskDuration(ktItem* item);

    // --- projects ---
    // The project new tasks go to: the "dest-proj" setting, else the first
    // project, else a new sample project. Null when no database is open.
    ktTopic* destinationProject();
    // A small demonstration project, first child of the root, stored and
    // formatted ("Formated ... project" box).
    ktTopic* createProjectSample();

    // --- locate by sync identity (kind 1 item, 5 note, 11 image, 12 link) ---
    bool locateBySyid(const QString& syid, int kind, bool& found);

    // --- speech ---
    // Makes the engine again for the voice settings ("voice-filter",
    // "voice-rate").
    void initSpeech();
    // The first call of the three makes the engine; whether one exists.
    bool speechAvailable();
    // Speaks the trimmed text; nothing for an empty one or without engine.
    void speak(const QString& text);
    SpeechEngine* speech() const { return m_speech.get(); }

    // --- list views: each refills listItems, switches the main view to its
    // policy and returns the list ---
    const std::vector<ktItem*>& showToDoList(int state);        // 0 keeps the last state
    const std::vector<ktItem*>& showColorList(quint8 color);
    const std::vector<ktItem*>& showDateList(int period);       // 0 keeps the last period
    const std::vector<ktItem*>& showTypeList(int kind);
    const std::vector<ktItem*>& showIndexCards(int letter);     // -1 keeps the last letter
    // Scope 1 current note, 2 the descendants of the topic scopeOid, 3 (or
    // 0) the whole database.
    const std::vector<ktItem*>& runSearch(const QString& text, int scope, int scopeOid);
    void repeatSearch();
    void clearListItems();
    const std::vector<ktItem*>& listItems() const { return m_listItems; }

    int toDoKind() const { return m_toDoKind; }
    int dateKind() const { return m_dateKind; }
    int typeKind() const { return m_typeKind; }
    quint8 colorFilter() const { return m_colorFilter; }
    int cardLetter() const { return m_cardLetter; }
    const QString& searchText() const { return m_searchText; }
    int searchScope() const { return m_searchScope; }
    int searchScopeOid() const { return m_searchScopeOid; }

    // --- count tables (refilled first when refresh is set) ---
    const ToDoTable& toDoCounts(bool refresh);
    const QMap<quint8, int>& colorCounts(bool refresh);
    const DateTable& dateCounts(bool refresh);
    const TypeTable& typeCounts(bool refresh);

    // --- "Move to" destinations (topic oids, most recent first) ---
    static constexpr int kLoadedMoveDestinations = 5;
    static constexpr int kSavedMoveDestinations = 7;
    // On attach: reads "move-dest-0".. until -1 or five places were read;
    // an oid whose topic is not found is skipped ("failed to locate topic").
    void loadMoveDestinations();
    // In the final save: writes "move-dest-0".."move-dest-6", the first
    // seven destinations in order and -1 for the places beyond the list, so
    // a destination dropped from the list does not come back.
    void saveMoveDestinations();
    void addMoveDestination(ktTopic* topic);
    void onItemRemoved(ktItem* item);
    const QList<int>& moveDestinations() const { return m_moveDestinations; }

    // --- workspace type per main policy ---
    void rememberWspaceType();
    // The remembered type; else 15 for the policies 1-7 and 9, 12 for 11;
    // otherwise "NA" and -1.
    int wspaceType(int policy);

    // The topic of the setting "dest-topic", else the database root; null
    // ("expected attached DB") when the data database is closed.
    ktTopic* destinationTopic();

    // --- notes and views ---
    // The note editor in use: the main note card in the note policy, else
    // the current card of the visible card workspace (made when there is
    // none), else null.
    NoteCardView* currentNoteEditor();
    // Saves every open note editor (saveScrollPos): the main note card in
    // the note policy, else the cards of the visible workspace; then every
    // popup card.
    void saveOpenNotes();
    // For the same cards: rebuilds albums and repaints tab strips as asked,
    // after clearing the editors' reload flag.
    void refreshAlbumViews(bool albums, bool tabs);
    // The open cards that show the item show its title anew.
    void refreshTitleViews(ktItem* item);
    // One document for converting note text, made on first use (parent: the
    // main window, else the model).
    QTextDocument* scratchDocument();

    // The idle save: nothing while the data database is closed or a
    // background job runs; otherwise the note of the note editor in use is
    // saved when it was modified.
    void onIdle();

    // On detach from the database: forgets the list items, the root topic,
    // the link starter, the move destinations, the workspace types and the
    // markup owner.
    void clearDBState();

    // --- deferred calls ---
    // Queues a record (kind 0 is ignored); the first record of an empty
    // queue arms the drain after delay milliseconds. Per drain each kind
    // runs once, its first record winning.
    void asyncCall(int kind, int id, QObject* object = nullptr, quint8 delay = 1);
    int pendingAsyncCalls() const { return int(m_asyncCalls.size()); }

    // Moves the completed to-do items, after a confirmation, into a new
    // folder "Retired <date>" of the recycle bin (also deferred call 8).
    virtual void retireCompletedToDo();
    // Runs the link menu at the last mouse press (also deferred call 9).
    virtual void showLinkMenu(ktItem* item);

public slots:
    // Drains the deferred-call queue.
    void completeAsyncCall();

private:
    struct AsyncRecord {
        int kind = 0;
        int id = -1;
        QPointer<QObject> object;
        bool hasObject = false;
    };
    void runAsyncRecord(const AsyncRecord& record);
    template <class Select>
    const std::vector<ktItem*>& fillList(int policy, Select select);

    ToDoTable m_toDoCounts = {};
    QMap<quint8, int> m_colorCounts;
    std::vector<ktItem*> m_listItems;
    int m_toDoKind = 1;
    int m_dateKind = 1;
    int m_typeKind = 2;
    DateTable m_dateCounts = {};
    TypeTable m_typeCounts = {};
    quint8 m_colorFilter = 0;
    QString m_searchText;
    int m_searchScope = 3;
    int m_searchScopeOid = -1;
    ktTopic* m_rootTopic = nullptr;
    ktTopic* m_linkStarter = nullptr;
    std::vector<AsyncRecord> m_asyncCalls;
    QList<int> m_moveDestinations;
    int m_cardLetter = 0;
    QMap<int, int> m_wspaceTypes;
    QPointer<QTextDocument> m_scratchDocument;
    std::unique_ptr<SpeechEngine> m_speech;
    // One model per process: the engine is tried once per process.
    bool m_speechTried = false;
};

// The model of the running program; null when there is none.
VlmModel* mainModel();

// Shortcuts through mainModel() and the window services.
ktTopic* current_root_topic();
// The item of the selected row of the main outline; when none is selected
// the first row of the first panel that takes the default selection is
// selected; null when there is none.
ktItem* first_selected_item();
ktTopic* selected_topic();
// In the note policy the topic of the main note card (when it is enabled
// and visible), else the selected topic.
ktTopic* selected_item_topic();
NoteCardView* current_note_editor();
// asyncCall (kind, id, no object, 1 ms) on the model.
void async_call(int kind, int id);
// Speech through the model.
void reinit_speech();
bool speech_available();
void speak_text(const QString& text);
// VlmModel::locateBySyid on the model (the support console's "syid:").
bool locate_by_syid(const QString& syid, bool& found, int kind);
