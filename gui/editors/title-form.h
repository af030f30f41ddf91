#pragma once
// The title form: the third view of a card, beside the note and the album.
// It edits what an item has besides its notes and images: the title, the
// priority or retired state, the hotspot (through the hotspot popup), the
// completion and, for a task of a project, its duration, cost and
// predecessors. The card loads an item into it and has it store its edits
// when the item or the view changes or the card closes. GUI thread only.

#include "app/outline-title-edit.h"
#include "scene/path-mark.h"

#include <QWidget>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ProgressSlider;
class ktItem;

// The item's hotspot level as a coloured box carrying its mark, or
// "Hotspot: NONE"; a press opens the hotspot popup.
class HotspotWidget : public QWidget {
    Q_OBJECT
public:
    // Fixed to 1.5 times the size of "Hotspot: NONE" in the main font.
    explicit HotspotWidget(QWidget* parent = nullptr);
    // Not referenced: the title form holds the item. The mark of its
    // hotspot kind is made for the whole widget.
    void setItem(ktItem* item);
    const PathMark& mark() const { return m_mark; }
    ktItem* item() const { return m_item; }
    // The rectangle of the level box within the widget (empty without a
    // hotspot).
    QRect levelBoxRect() const;
    // "Hotspot: " and the level.
    QString levelText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ktItem* m_item = nullptr;
    PathMark m_mark;
};

class TitleForm : public QWidget, public TypedTitleEditor {
    Q_OBJECT
public:
    explicit TitleForm(QWidget* parent = nullptr);
    ~TitleForm() override;

    // Stores the form into the current item without its duration and cost
    // (the card has stored them before), then shows the new item, holding a
    // reference on it; null leaves the form empty.
    void setItem(ktItem* item);
    // Stores everything into the item and lets it go.
    void releaseItem();
    // Writes the edits back to the item, all in one unit of work; nothing
    // while the data database is closed. A stored edit is no longer
    // pending in the form. When the file refuses it, the user is told
    // (once for the same edits), the item shows the stored values again
    // and the edits stay in the form. A title renamed elsewhere since the
    // form took it wins over the text typed here, and so does a title
    // being typed elsewhere (in place) from a text newer than the form's:
    // the form's text is dropped, and the status bar says so. Also run
    // when the focus leaves the form, but never while the box of a refused
    // store is open.
    void store();
    // Fills the form from the item.
    void load();
    // Stores the form (store): a title typed into it is kept before a
    // command, a view switch and the close of the database.
    void finishTypedTitle() override;
    // The form shows the item, and its title edit holds text typed and not
    // stored yet (not the text of a refused store, untouched since).
    bool typesTitleOf(const ktItem* item) const override;
    // The item's title changed elsewhere (the outline's editor): the form
    // shows it, and a text typed here before gives way to it (the status
    // bar says so).
    void refreshTitle();

    ktItem* item() const { return m_item; }
    ktItem* titleItem() const override { return m_item; }
    QPlainTextEdit* titleEdit() const { return m_titleEdit; }
    QComboBox* priorityBox() const { return m_priorityBox; }
    HotspotWidget* hotspotView() const { return m_hotspotView; }
    QLabel* warningLabel() const { return m_warning; }
    QLineEdit* durationEdit() const { return m_durationEdit; }
    QLineEdit* costEdit() const { return m_costEdit; }
    QPushButton* predecessorsButton() const { return m_predecessorsButton; }
    ProgressSlider* progressSlider() const { return m_slider; }
    bool taskFieldsEditable() const { return m_taskEditable; }

public slots:
    void processChangePredecessors();
    void prioIndexChanged(int index);

private:
    // Stores when the focus goes from the form (or a popup of its widgets)
    // to anything outside it, or to no widget of the program; shows the
    // item's title when the focus comes in.
    void onFocusChanged(QWidget* old, QWidget* now);
    // The widget is the form, in it, or in a popup of one of its widgets.
    bool holds(const QWidget* widget) const;
    // The edits a store would write, as one text.
    QString pendingEdits() const;
    // A value the item was given elsewhere since the form took it (a
    // command, the task table, a merge) wins over the older edit of that
    // field still waiting here, typed or left by a refused store: the form
    // shows the newer value, and that edit is dropped, the status bar
    // naming it. Field by field.
    void takeNewerValues();
    // The item's newer title into the form; the text typed here that gave
    // way to it, or an empty one.
    QString takeNewerTitle();
    // The title typed here gives way to one typed elsewhere since
    // (newerTitleTypedElsewhere), and the user is told.
    void giveWayToANewerTitle();
    void updatePredecessorsText();
    // The labels, edits, button and slider of a task: enabled or not,
    // shown or not.
    void setTaskWidgets(bool enabled, bool visible);
    // Cost and duration into the item; changed tells whether either was
    // set.
    void storeTaskValues(bool& changed);
    // The schedule of the item's project again, and the main view.
    void recalcTaskProject();

    ktItem* m_item = nullptr;
    QPlainTextEdit* m_titleEdit;
    QComboBox* m_priorityBox;
    HotspotWidget* m_hotspotView;
    QLabel* m_warning;
    QLabel* m_durationLabel;
    QLineEdit* m_durationEdit;
    QLabel* m_costLabel;
    QLineEdit* m_costEdit;
    QPushButton* m_predecessorsButton;
    ProgressSlider* m_slider;
    bool m_taskEditable = false;
    bool m_projectMember = false;
    bool m_priorityChanged = false;
    // The item's title when the form took it, or stored it last.
    QString m_loadedTitle;
    // The item's other values then, as the form shows them.
    struct Values {
        int priority = 1;
        int percent = 0;
        double cost = 0;
        double duration = 0;
    };
    static Values valuesOf(const ktItem* item);
    Values m_loaded;
    // A store is running (its refusal's box may be open).
    bool m_storing = false;
    // The edits whose refusal the user was told of last.
    QString m_refusalTold;
    QMetaObject::Connection m_focusWatch;
};
