#pragma once
// The note view of a card: the note edit widget with the commands of a word
// processor (character formats, alignment, lists, tables, images, colour,
// font), speech of the selection, splitting a note into topics and, in the
// main card, the tag pane beside the text. The commands sit on a toolbar
// controller (NoteTextToolbar) bound to one editor window at a time: the
// main window owns one for the main card; workspace and popup cards make
// their own on first activation. GUI thread only.

#include "app/tbar-controller.h"
#include "editors/text-tags.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QTextCharFormat>

class CardHolder;
class NoteEdit;
class QAction;
class QActionGroup;
class QComboBox;
class QFontComboBox;
class OutlineSceneBase;
class OutlineView;
class QToolBar;
class ktComment;
class ktImageAttachment;
class ktItem;
class ktTopic;
namespace dbp {
class Word;
}

class AlbumOfComments;

class NoteTextToolbar : public QObject, public TBarController {
    Q_OBJECT
public:
    explicit NoteTextToolbar(QWidget* window);

    void attach(QObject* target) override;
    AlbumOfComments* currentEditor() const;

    QToolBar* toolbar() const { return m_toolbar; }
    QAction *actionTextBold, *actionTextItalic, *actionTextUnderline;
    QAction *actionAlignLeft, *actionAlignRight, *actionAlignCenter, *actionAlignJustify;
    QAction* actionTextColor;
    QComboBox* comboStyle;
    QFontComboBox* comboFont;
    QComboBox* comboSize;
    QAction *actionUndo, *actionRedo, *actionCut, *actionCopy, *actionPaste;
    QAction *actionTable, *actionImage;
    // Made at the first binding when speech is available; null otherwise.
    QAction* actionSpeak = nullptr;
    QActionGroup* alignGroup;

private:
    QToolBar* m_toolbar;
    bool m_filterControlsAdded = false;
    bool m_speakDecided = false;
};

class AlbumOfComments : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kTagViewWidth = 150;

    explicit AlbumOfComments(CardHolder* card);
    ~AlbumOfComments() override;

    NoteEdit* noteEdit() const { return m_edit; }
    CardHolder* card() const { return m_card; }
    NoteTextToolbar* textToolbar() const { return m_toolbar; }
    // The toolbar while it is bound to this window; null otherwise (an
    // unbound toolbar follows no editor).
    NoteTextToolbar* boundToolbar() const;
    void setTextToolbar(NoteTextToolbar* toolbar) { m_toolbar = toolbar; }
    OutlineView* tagView() const { return m_tagView; }
    OutlineSceneBase* tagScene() const { return m_tagScene; }
    const TextTagList& tags() const { return m_tags; }
    int tagCount() const { return int(m_tags.size()); }

    void setComment(ktItem* item, ktComment* note);
    void clearNote();
    void saveNote();
    void refresh();
    void showToolbars();
    void hideToolbars();

    // --- tags ---
    void rebuildTags();
    void rebuildTagPane();
    void clearTags();
    void countWords(QMap<QString, int>& counts);
    // Moves the cursor to the tag (or searches its text), focuses the
    // editor and speaks a new tag's prefix when "voice-tag" is on.
    void gotoTag(TextTag* tag);

    static void openCommentEditor(ktComment* note);
    static void openImageAlbum(ktImageAttachment* image);
    static void openNoteOrAlbum(ktTopic* topic);

    // Updates the toolbar from a character format.
    void fontChanged(const QFont& font);
    void colorChanged(const QColor& color);

public slots:
    void textBold();
    void textUnderline();
    void textItalic();
    void textFamily(const QString& f);
    void textSize(const QString& p);
    void textStyle(int styleIndex);
    void textColor();
    void textAlign(QAction* a);
    void toggleTable();
    void toggleImage();
    void toggleInsertImage();
    void toggleInsertTable();
    void toggleInsertTableRow();
    void toggleInsertTableColumn();
    void toggleRemoveTableRow();
    void toggleRemoveTableColumn();
    void currentCharFormatChanged(const QTextCharFormat& format);
    void cursorPositionChanged();
    void clipboardDataChanged();
    void insertPicture();
    void editHtml();
    void splitIntoTopics();
    void textTagSelected();
    void conditionallyEnableTagsView();
    void toggleSpeak();

private:
    void mergeFormatOnWordOrSelection(const QTextCharFormat& format);
    ktComment* firstNoteOfItem() const;
    QString itemPlainText() const;

    NoteEdit* m_edit;
    // The bound controller may go first (the main window's).
    QPointer<NoteTextToolbar> m_toolbar;
    bool m_ownToolbar = false;
    CardHolder* m_card;
    OutlineView* m_tagView = nullptr;
    OutlineSceneBase* m_tagScene = nullptr;
    QMap<dbp::Word*, TextTag*> m_tagIndex;
    TextTagList m_tags;
};
