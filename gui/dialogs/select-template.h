#pragma once
// Starting a new item from a template: the template database next to the
// program ("v6-templates.n8d") is read under a detached topic and shown as an
// outline without its root row; a copy of the picked topic, with its
// subtree and attachments, is placed in the user's outline through the
// outline window's new-item insertion (the insert dialog).

#include <QDialog>

class OutlineSceneBase;
class OutlineView;
class QPushButton;
class ktTopic;

class SelectTemplate : public QDialog {
    Q_OBJECT
public:
    static constexpr int kViewMinimumHeight = 300;
    static constexpr int kButtonMaximumWidth = 200;

    // Loads the templates and, when that worked, runs itself modally before
    // returning; otherwise "Failed to load template data." and no dialog.
    SelectTemplate();
    ~SelectTemplate() override;

    // Drops the template tree and empties the scene.
    void clear();

    OutlineSceneBase* scene() const { return m_scene; }
    OutlineView* view() const { return m_view; }
    ktTopic* templateRoot() const { return m_templateRoot; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

public slots:
    void processSelection();
    void cancelWindow();
    // The deferred rebuild a row asks for (a template topic opened or
    // closed).
    void rebuild();

private:
    bool loadTemplates();

    OutlineSceneBase* m_scene = nullptr;
    OutlineView* m_view = nullptr;
    // Detached; the dialog holds its reference.
    ktTopic* m_templateRoot = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

void runSelectTemplate();
