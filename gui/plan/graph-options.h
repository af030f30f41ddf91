#pragma once
// The graph options popup: how many nodes the work-breakdown graph may
// hold (setting "graph-nodes-limit") and which graph configuration lays out
// the current outline root; OK stores both and rebuilds the view, Cancel
// stores nothing. GUI thread only.

#include <QDialog>

class QComboBox;

class GraphOptionsPopup : public QDialog {
    Q_OBJECT
public:
    GraphOptionsPopup();

    QComboBox* nodeLimitCombo() const { return m_nodeLimit; }
    // Null when there was no current outline root.
    QComboBox* graphTypeCombo() const { return m_graphType; }

public slots:
    // Stores the choices, rebuilds the main view and closes; whether the
    // dialog closed (false without a current outline root).
    bool applyOptions();
    void cancelWindow();

private:
    QComboBox* m_nodeLimit;
    QComboBox* m_graphType = nullptr;
};

// A new popup, run modally.
void showGraphOptions();
