/*
 * A modal dialog that edits two things kept in different places: the node limit, which lives in
 * the application settings, and the graph configuration, which lives in the current root topic.
 * The constructor fills both boxes from the stored values, and nothing is written until OK runs
 * applyOptions, which stores both and then updates the main view once. Cancel only closes.
 */
#include "plan/graph-options.h"

#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/graph-config.h"
#include "model/ktfolder.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "graph-options"

namespace {
// Each text must be a plain whole number: the stored limit is matched against it as text, and OK
// turns it back with toInt().
const char* const kLimits[] = {"5", "10", "20", "30", "50", "100"};
} // namespace

GraphOptionsPopup::GraphOptionsPopup() : QDialog(nullptr), m_nodeLimit(new QComboBox(this))
{
    auto* layout = new QVBoxLayout;
    auto* row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(QStringLiteral("Limit nodes number to"), this));
    for (const char* limit : kLimits)
        m_nodeLimit->addItem(QLatin1String(limit));
    // A stored limit of 30 selects index 3; one that is not in the list gives -1 and falls back to
    // the first entry.
    const int current = m_nodeLimit->findText(QStringLiteral("%1").arg(AppSettings::graphNodesLimit()));
    m_nodeLimit->setCurrentIndex(current < 0 ? 0 : current);
    row1->addWidget(m_nodeLimit);
    layout->addLayout(row1);

    ktTopic* root = current_root_topic();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected current hoisted"));
        // The layout is not yet installed on the dialog, so nothing else would delete it; row1
        // goes with it.
        delete layout;
        return;
    }
    auto* row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("Graph Type"), this));
    m_graphType = new QComboBox(this);
    dbp::GraphConfigManager* manager = dbp::isDataDBOpen() ? dbp::dataDB()->graphConfigManager() : nullptr;
    int selected = 0;
    // The configuration the graph is drawn with, also for a topic that never
    // chose one: OK then keeps the drawing as it is.
    const int drawn = manager ? manager->effectiveConfigId(root->gconfig()) : -1;
    for (int i = 0; manager && i < manager->configCount(); ++i) {
        dbp::graph_config* c = manager->configAt(i);
        if (!c)
            continue;
        m_graphType->addItem(c->title(), c->configId());
        // The row is taken from the box, not from i, since skipped null configurations make the
        // two differ: with a null at 1, the configuration at 2 sits in row 1.
        if (c->configId() == drawn)
            selected = m_graphType->count() - 1;
    }
    if (m_graphType->count() > 0)
        m_graphType->setCurrentIndex(selected);
    row2->addWidget(m_graphType);
    layout->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok, &QPushButton::released, this, &GraphOptionsPopup::applyOptions);
    connect(cancel, &QPushButton::released, this, &GraphOptionsPopup::cancelWindow);
    row3->addWidget(ok);
    row3->addWidget(cancel);
    layout->addLayout(row3);
    setLayout(layout);
    // Modal before it shows: exec() cannot make a shown window modal.
    setWindowModality(Qt::ApplicationModal);
    show();
}

bool GraphOptionsPopup::applyOptions()
{
    ktTopic* root = current_root_topic();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected current hoisted"));
        return false;
    }
    AppSettings::setGraphNodesLimit(m_nodeLimit->currentText().toInt());
    // An empty box has index -1 and no data, which toInt() would turn into configuration 0, so the
    // topic then keeps its own.
    if (m_graphType && m_graphType->currentIndex() >= 0)
        root->setGConfig(m_graphType->currentData().toInt());
    mainServices().updateMainView(op_UNKNOWN, false);
    return close();
}

void GraphOptionsPopup::cancelWindow()
{
    close();
}

void showGraphOptions()
{
    // The popup lives on the stack, so it must not be given Qt::WA_DeleteOnClose.
    GraphOptionsPopup popup;
    popup.exec();
}
