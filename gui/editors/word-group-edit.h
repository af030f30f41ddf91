#pragma once
// The word-group editor: the modal dialog over the vocabulary of the open
// database. It creates, renames and deletes word groups, sets the display
// style (bold, italic, underline, colour) and the active flag of a group,
// lists the words of the selected group to edit, remove or speak them, and
// starts the word questionnaire on a group.
//
// Every change of groups and words is stored at once by the word model, so
// Cancel undoes nothing; only the pending style of the group shown is
// stored by OK (or by switching to another group).
//
// Entry point: runWordGroupEdit (the outline's word-group command, a
// card's "View Tags"). GUI thread only.

#include "editors/text-tags.h"

#include <QColor>
#include <QDialog>
#include <QList>

#include <functional>

class OutlineSceneBase;
class OutlineView;
class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QToolBar;
namespace dbp {
class Word;
class WordGroup;
} // namespace dbp

class WordGroupEdit : public QDialog {
    Q_OBJECT
public:
    explicit WordGroupEdit(QWidget* parent = nullptr);
    // Deletes the list's panels, then releases the tags.
    ~WordGroupEdit() override;

    bool isAccepted() const { return m_accepted; }
    bool isStyleChanged() const { return m_styleChanged; }
    bool isRefreshNotes() const { return m_refreshNotes; }
    int currentGroupId() const { return m_groupId; }
    QColor currentColor() const { return m_color; }

    // The group of the group box's current entry; null (logged) when none.
    dbp::WordGroup* currentGroup() const;
    // The word of the selected row of the list; null when none.
    dbp::Word* selectedWord() const;
    // One vocabulary tag per word of the group shown, in the group's order.
    const TextTagList& tags() const { return m_tags; }

    QToolBar* toolBar() const { return m_toolbar; }
    QAction* boldAction() const { return m_bold; }
    QAction* italicAction() const { return m_italic; }
    QAction* underlineAction() const { return m_underline; }
    QAction* colorAction() const { return m_colorAction; }
    QCheckBox* activeBox() const { return m_active; }
    QAction* editAction() const { return m_edit; }
    QAction* removeAction() const { return m_remove; }
    // Null without speech.
    QAction* speakAction() const { return m_speak; }
    QComboBox* groupBox() const { return m_groups; }
    QAction* groupAction() const { return m_groupAction; }
    OutlineView* wordView() const { return m_view; }
    OutlineSceneBase* wordScene() const { return m_scene; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The entries of the group menu, bound to their slots.
    void fillGroupMenu(QMenu* menu);

    // The colour dialog; tests replace it (an empty function restores it).
    using ColorChooser = std::function<QColor(const QColor& start, QWidget* parent)>;
    static void setColorChooser(ColorChooser chooser);

public slots:
    void cancelWindow();
    void aceptWindow();
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void toggleColor();
    void toggleEditWord();
    void toggleRemoveWord();
    void toggleSpeak();
    void toggleGroup();
    void toggleGroupRename();
    void toggleGroupDelete();
    void toggleGroupCreate();
    void groupIndexChanged(int index);
    void rebuild();
    void activeCheckToggled(bool checked);
    void toggleQuestionnaire();

private:
    void loadGroup();
    void rebuildWordList(dbp::WordGroup* group);
    void storeStyle(dbp::WordGroup* group);
    void releaseTags();
    void fillColorIcon();
    void refreshNotesIfAsked();

    QToolBar* m_toolbar;
    QAction* m_bold;
    QAction* m_italic;
    QAction* m_underline;
    QAction* m_colorAction;
    QCheckBox* m_active;
    QAction* m_edit;
    QAction* m_remove;
    QAction* m_speak = nullptr;
    QComboBox* m_groups;
    QAction* m_groupAction;
    OutlineView* m_view;
    OutlineSceneBase* m_scene;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    TextTagList m_tags;
    int m_groupId = -1;
    QColor m_color = QColor(Qt::black);
    bool m_accepted = false;
    bool m_styleChanged = false;
    bool m_refreshNotes = false;
};

// Runs the editor when the data database is open ("expected attached DB"
// and false otherwise); true when it was closed with OK.
bool runWordGroupEdit();
