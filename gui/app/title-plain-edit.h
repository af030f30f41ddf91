#pragma once
// A plain-text editor that reports the Return key (the title form places
// it): Return alone emits applyEnter() instead of a line break, Shift+Return
// breaks the line.

#include <QPlainTextEdit>

class TitlePlainEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    TitlePlainEdit();

signals:
    void applyEnter();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
