#pragma once
// Starting a new item from a template: the template database next to the
// program ("v6-templates.n8d") is read under a detached topic and shown as an
// outline; a copy of the picked topic, with its subtree and attachments, is
// placed in the user's outline through the outline window's new-item
// insertion (the insert dialog).

#include <QDialog>

class QPushButton;
class QTreeWidget;
class ktTopic;

class SelectTemplate : public QDialog {
    Q_OBJECT
public:
    // Loads the templates and, when that worked, runs itself modally before
    // returning; otherwise "Failed to load template data." and no dialog.
    SelectTemplate();
    ~SelectTemplate() override;

    // Drops the template tree and empties the view.
    void clear();

    QTreeWidget* view;
    ktTopic* templateRoot = nullptr;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    void processSelection();
    void cancelWindow();

private:
    bool loadTemplates();
};

void runSelectTemplate();
