#include "dialogs/select-template.h"

#include "app/gui-services.h"
#include "db/dbp-lifecycle.h"
#include "dialogs/item-views.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#define VLM_UNIT "SelectTemplate"

namespace {
constexpr int kViewMinimumHeight = 300;
constexpr int kButtonMaximumWidth = 200;
} // namespace

SelectTemplate::SelectTemplate()
{
    auto* layout = new QVBoxLayout(this);
    view = new QTreeWidget;
    view->setHeaderHidden(true);
    view->setMinimumHeight(kViewMinimumHeight);
    layout->addWidget(view);
    auto* row = new QHBoxLayout;
    okButton = new QPushButton(QStringLiteral("OK"));
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    okButton->setMaximumWidth(kButtonMaximumWidth);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    cancelButton->setMaximumWidth(kButtonMaximumWidth);
    row->addWidget(okButton);
    row->addWidget(cancelButton);
    layout->addLayout(row);
    connect(okButton, &QPushButton::released, this, &SelectTemplate::processSelection);
    connect(cancelButton, &QPushButton::released, this, &SelectTemplate::cancelWindow);
    if (!loadTemplates()) {
        dbp::message_box(QStringLiteral("Failed to load template data."));
        return;
    }
    exec();
}

SelectTemplate::~SelectTemplate()
{
    clear();
}

void SelectTemplate::clear()
{
    view->clear();
    if (templateRoot)
        templateRoot->release();
    templateRoot = nullptr;
}

bool SelectTemplate::loadTemplates()
{
    const QString path = dbp::templates_db_path();
    if (!QFileInfo(path).isFile())
        return false;
    templateRoot = new ktTopic;
    ktTopic* placed = dbp::importFile(path, templateRoot, 0, QString());
    if (!placed)
        return false;
    fillOutlineTree(view, placed);
    return true;
}

void SelectTemplate::processSelection()
{
    ktItem* item = selectedTreeItem(view);
    if (!item) {
        dbp::message_box(QStringLiteral("Select topic to proceed."));
        return;
    }
    qCDebug(vlmLog) << "processing selected:" << item->title();
    ktItem* copy = item->clone();
    if (auto* topic = dynamic_cast<ktTopic*>(copy)) {
        if (!topic->isExpanded())
            topic->setExpanded(true);
        guiServices().insertNewItem(topic);
    } else if (copy) {
        copy->release();
    }
    accept();
}

void SelectTemplate::cancelWindow()
{
    reject();
}

void runSelectTemplate()
{
    SelectTemplate dlg;
    dlg.clear();
}
