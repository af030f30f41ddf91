// The tab strips of the main window, the outline window and the card
// holder.
#include "frame/diag.h"
#include "scene/proto-scene.h"
#include "scene/tab-control.h"

#define VLM_UNIT "tab-control"

namespace {
// The index strip uses character codes as tab ids, so 42 cannot meet the letters, which take 65 to
// 90.
constexpr int kAnyLetterId = 42; // '*'

// Takes a bare file name without folder or ending: "note" becomes ":vlm/images/unix/note.png".
QIcon stripIcon(const char* name)
{
    return QIcon(QStringLiteral(":vlm/images/unix/%1.png").arg(QLatin1String(name)));
}
} // namespace

// op_BY_TYPE is an id in the search strip too, so an id alone does not tell which strip a tab
// belongs to. No parent is passed to the new control and nothing here deletes it; that is left to
// the caller.
TabControl* createWorkspaceTabs()
{
    auto* c = new TabControl(TabControl::st_TURNED_ALT, 0);
    c->addTab(stripIcon("note"), QStringLiteral("Pad"), op_CLASSIC);
    c->addTab(stripIcon("select-note"), QStringLiteral("Note"), op_NOTE);
    c->addTab(stripIcon("organize"), QStringLiteral("Fit"), op_FIT);
    c->addTab(stripIcon("todo-view"), QStringLiteral("Plan"), op_PLAN_TABLE);
    c->addTab(stripIcon("index-card"), QStringLiteral("Cards"), op_ICARD);
    c->addTab(QStringLiteral("Group"), op_BY_TYPE);
    c->rebuildTabs();
    return c;
}

TabControl* createSearchTabs()
{
    auto* c = new TabControl(TabControl::st_TURNED, 0);
    c->addTab(QStringLiteral("Search"), op_SEARCH);
    c->addTab(QStringLiteral("ToDos"), op_TODO);
    c->addTab(QStringLiteral("By Date"), op_BY_DATE);
    c->addTab(QStringLiteral("By Type"), op_BY_TYPE);
    c->rebuildTabs();
    return c;
}

TabControl* createIndexTabs()
{
    auto* c = new TabControl(TabControl::st_SHORT, 3);
    c->addTab(QStringLiteral("*"), kAnyLetterId);
    // The letter is both the label and, as a number, the id: 'C' gives a tab with id 67.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        c->addTab(QString(QLatin1Char(letter)), letter);
    c->rebuildTabs();
    // The tab pointers are not kept while adding, so the start tab is found again by its id.
    if (TabControl::tab* any = c->findMainTab(kAnyLetterId))
        c->selectTab(any);
    else
        VLM_FAIL(QStringLiteral("failed to locate tab"));
    return c;
}

TabControl* createProjectTabs()
{
    auto* c = new TabControl(TabControl::st_TURNED, 0);
    c->addTab(stripIcon("view-gantt"), QStringLiteral("Gantt"), op_PLAN_GANTT);
    c->addTab(stripIcon("view-wbs"), QStringLiteral("WBS"), op_PLAN_WBS);
    c->addTab(stripIcon("view-cpm"), QStringLiteral("CPM"), op_PLAN_CPM);
    c->addTab(stripIcon("view-notes"), QStringLiteral("Notes"), op_NOTES_WSPACE);
    c->rebuildTabs();
    return c;
}

TabControl* createPageTabs()
{
    auto* c = new TabControl(TabControl::st_TURNED, 0);
    TabControl::tab* text = c->addTab(stripIcon("page"), QStringLiteral("Text"), 1);
    // Option ids are numbered apart from main ids: 1 is the Text tab among the main tabs and also
    // the first option of Text. Code that gets an id must know which kind it is.
    c->addOptionTab(text, QStringLiteral("[-A-]"), 1);
    c->addOptionTab(text, stripIcon("add-word"), QStringLiteral("Add Word"), 2);
    c->addTab(QStringLiteral("Images"), 2);
    c->rebuildTabs();
    c->updateTagTabLabel(0);
    return c;
}
