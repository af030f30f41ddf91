#pragma once
// The modal chooser of a topic or a project over an outline of its own:
// the plain outline of the database or the outline of its projects, with
// floating buttons for its commands, and optionally a header line, a title
// entry and an OK button. By itself it serves the folder selection of the
// outline window, whose chosen topic is hoisted; the move, new-item, new
// task and predecessor dialogs derive from it. GUI thread only.
//
// None of the topic pointers hold a reference: they point into the loaded
// tree, which outlives the modal run.

#include <QDialog>

class OutlineSceneBase;
class OutlineView;
class QHBoxLayout;
class QPushButton;
class TitlePlainEdit;
class ktItem;
class ktTopic;

class TopicSelectDlg : public QDialog {
    Q_OBJECT
public:
    // Outline kinds.
    enum Kind { k_TOPICS = 0, k_PROJECTS = 2 };
    // Commands of the floating buttons.
    enum Command { hc_ACCEPT = 0, hc_CANCEL = 1, hc_TOGGLE_KIND = 2, hc_EXPLORE = 3, hc_PROJECTS = 4 };

    // The folder selection: kind 0 or 2; with offerTopics the kind toggle
    // is offered. Starts at the current outline root and the current
    // project.
    TopicSelectDlg(int kind, bool offerTopics, QWidget* parent = nullptr);
    // Deletes the panels, releases the hoisted topic, deletes the scene.
    ~TopicSelectDlg() override;

    // 0 gives 2; 1 and 2 give 0; anything else "NA" and -1.
    static int nextKind(int kind);
    // "Topics" or "Projects"; "NA" and empty for another kind.
    static QString kindLabel(int kind);

    int kind() const { return m_kind; }
    ktItem* item() const { return m_item; }
    ktItem* result() const { return m_result; }
    ktItem* topicPreset() const { return m_topicPreset; }
    ktTopic* projectPreset() const { return m_projectPreset; }
    TitlePlainEdit* titleEdit() const { return m_titleEdit; }
    OutlineSceneBase* scene() const { return m_scene; }
    OutlineView* view() const { return m_view; }
    bool isExploring() const { return m_exploring; }
    QString header() const { return m_header; }
    // The selected row's item when it is a topic (tool rows included).
    ktTopic* selectedTopic() const;
    // A layout after a build is still to come: rows have no place yet.
    bool isLayoutPending() const { return m_layoutsPending > 0; }

public slots:
    // Keeps the selected topic (or none) as the result and closes.
    virtual void acceptWindow();
    // Forgets item, result and presets and rejects.
    virtual void cancelWindow();
    // Lays out the scene and selects the result's row.
    virtual void initPostBuild();
    virtual void rebuild();
    virtual void outlineHudButtonPressed(int _id, int _data);
    virtual void outlineTmpSelectionBoxPressed(int _id, int column_number);
    virtual void currentItemChanged();

protected:
    // For the subclasses: kind 0, nothing preset, no flags, hint 11,
    // caption "Accept"; they fill their fields and call the building steps.
    explicit TopicSelectDlg(QWidget* parent);

    // The outline and the floating buttons.
    virtual void rebuildScene();
    // Deletes the panels and installs the builder of the current kind.
    virtual void buildOutline();

    // --- building steps ---
    void buildView();
    void buildTitleEdit();
    QPushButton* makeOkButton(QWidget* parent);
    // The title entry with the OK button beside it.
    QHBoxLayout* buildTitleRow();
    // The header above the view, the first build, modality and size.
    void finishSetup();
    void addKindToggle(double width);
    void rememberSelection();
    // Escape and the window's close button cancel: nothing the dialog
    // preselected is acted upon.
    void reject() override;
    void addHudButton(int id, const QString& label);
    void addHudItem(int type, const QString& label, int id, int data, double width = -1);
    // Runs initPostBuild 10 ms later.
    void scheduleInitPostBuild();

    int m_kind = k_TOPICS;
    ktItem* m_item = nullptr;
    ktItem* m_result = nullptr;
    ktItem* m_topicPreset = nullptr;
    ktTopic* m_projectPreset = nullptr;
    TitlePlainEdit* m_titleEdit = nullptr;
    OutlineSceneBase* m_scene = nullptr;
    OutlineView* m_view = nullptr;
    bool m_showKindToggle = false;
    bool m_showAcceptButton = false;
    QString m_header;
    bool m_exploring = false;
    bool m_offerTopics = false;
    int m_hintId = 11;
    QString m_acceptCaption = QStringLiteral("Accept");
    int m_layoutsPending = 0;
};

// The outline window's folder selection: topics are offered unless the
// main policy is plan-table, plan-WBS or plan-CPM; the chosen topic is
// hoisted. Returns it (null when none).
ktTopic* runSelectFolderDialog();
// Shows the topic as the outline root in the current policy (the index
// cards refilled in the i-card policy, the classic outline for policies
// that show no outline); nothing for null.
void hoistTopic(ktTopic* topic);
