/*
 * Lets the user pick a template and places a copy of it in the outline. The constructor builds
 * view and scene, loads the templates under a root topic the dialog owns, and runs the dialog; OK
 * copies the selected item and hands the copy to the outline's insertion. The templates live only
 * as long as the dialog, which takes things down in a fixed order: rows, template root, scene,
 * view.
 */
#include "dialogs/select-template.h"

#include "app/main-policy.h"
#include "app/main-services.h"
#include "app/outline-services.h"
#include "db/dbp-lifecycle.h"
#include "db/item-clone.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "scene/outline-builders.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "sync/import-job.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "SelectTemplate"

SelectTemplate::SelectTemplate()
{
    auto* layout = new QVBoxLayout(this);
    m_view = new OutlineView(this);
    m_scene = new OutlineSceneBase(m_view);
    m_scene->setPolicy(op_CLASSIC);
    // Templates are picked here, not edited.
    m_scene->setRowsReadOnly(true);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_view->setMinimumHeight(kViewMinimumHeight);
    layout->addWidget(m_view);
    auto* row = new QHBoxLayout;
    m_okButton = new QPushButton(QStringLiteral("OK"));
    m_okButton->setDefault(true);
    m_okButton->setAutoDefault(true);
    m_okButton->setMaximumWidth(kButtonMaximumWidth);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_cancelButton->setMaximumWidth(kButtonMaximumWidth);
    row->addWidget(m_okButton);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);
    connect(m_okButton, &QPushButton::released, this, &SelectTemplate::processSelection);
    connect(m_cancelButton, &QPushButton::released, this, &SelectTemplate::cancelWindow);
    // On failure the constructor returns without running the dialog. The object is complete all
    // the same, and its destructor releases what was set up so far.
    if (!loadTemplates()) {
        dbp::message_box(QStringLiteral("Failed to load template data."));
        return;
    }
    exec();
}

SelectTemplate::~SelectTemplate()
{
    clear();
    // The scene goes before the view it draws in.
    m_view->setScene(nullptr);
    // The view is a child widget that the base class destroys later, so it is still valid up to
    // here.
    delete m_scene;
}

void SelectTemplate::clear()
{
    // The rows hold the template items: they go first.
    m_scene->clear();
    if (m_templateRoot)
        m_templateRoot->release();
    // Makes a second call harmless: runSelectTemplate clears the dialog, and the destructor clears
    // it again.
    m_templateRoot = nullptr;
}

bool SelectTemplate::loadTemplates()
{
    const QString path = dbp::templates_db_path();
    if (!QFileInfo(path).isFile())
        return false;
    // Kept in the member before the import starts, so that clear() also releases the root when the
    // import fails.
    m_templateRoot = new ktTopic;
    ktTopic* placed = dbp::importFile(path, m_templateRoot, 0, QString());
    if (!placed)
        return false;
    m_scene->setHoisted(placed);
    m_scene->setBuilder(new PlainOutlineNoRootBuilder(m_scene));
    m_view->rebuild();
    return true;
}

void SelectTemplate::processSelection()
{
    ProtoGItem* row = m_scene->selectedGItem(true);
    ktItem* item = row ? row->item() : nullptr;
    if (!item) {
        dbp::message_box(QStringLiteral("Select topic to proceed."));
        return;
    }
    qCDebug(vlmLog) << "processing selected:" << item->title();
    // The outline gets a copy, because the picked item belongs to the template tree that clear()
    // releases.
    ktItem* copy = dbp::copyForPlacing(item);
    if (auto* topic = dynamic_cast<ktTopic*>(copy)) {
        if (!topic->isExpanded())
            topic->setExpanded(true);
        // The insert dialog runs over this one, which stays open beneath; it
        // takes the copy over, so one more reference keeps it for the
        // pictures below.
        topic->addRef();
        outlineServices().placeNewItem(topic);
        // Placed and stored: its projects join the database's and its
        // pictures come from the templates' folder.
        if (topic->parentTopic() && topic->id() > 0)
            dbp::registerCopiedProjects(topic);
        dbp::makePlacedCopyPictures(topic);
        // Gives back the extra reference taken above. The topic may be gone afterwards, so nothing
        // below uses it.
        topic->release();
    } else if (copy) {
        // A copy that is not a topic is not placed, so its reference is given back here.
        copy->release();
    }
    accept();
}

void SelectTemplate::cancelWindow()
{
    reject();
}

void SelectTemplate::rebuild()
{
    m_view->rebuild();
}

void runSelectTemplate()
{
    SelectTemplate dlg;
    dlg.clear();
}
