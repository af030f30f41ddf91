/*
 * Shows an outline of topics or projects in a modal dialog and returns the row the user settles
 * on; it also supplies the building steps to the dialogs derived from it. A build goes through
 * rebuildScene: buildOutline takes m_result from the preset of the current kind, the floating
 * buttons are added, and a timer later runs initPostBuild, which lays the scene out and shows the
 * row of m_result. Button presses arrive in outlineHudButtonPressed, which closes the dialog or
 * changes kind, presets or root and builds again. The launcher reads the choice from result() and
 * hoists it.
 */
#include "dialogs/topic-select-dlg.h"

#include "app/choice-boxes.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/title-plain-edit.h"
#include "app/vlm-model.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "scene/hud-button.h"
#include "scene/outline-builders.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#define VLM_UNIT "TopicSelectDlg"

// Builds nothing: a derived constructor sets its fields first and then calls buildView and
// finishSetup itself, so that the virtual rebuildScene reaches its own override.
TopicSelectDlg::TopicSelectDlg(QWidget* parent) : QDialog(parent) {}

TopicSelectDlg::TopicSelectDlg(int kind, bool offerTopics, QWidget* parent)
    : QDialog(parent)
    , m_kind(kind)
    , m_offerTopics(offerTopics)
{
    ktTopic* root = dbp::isDataDBOpen() ? current_root_topic() : nullptr;
    m_result = root;
    m_topicPreset = root;
    m_projectPreset = outlineServices().currentProjectTopic();
    m_showKindToggle = true;
    m_showAcceptButton = true;
    m_hintId = 0;
    m_acceptCaption = QStringLiteral("Select");
    buildView();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    finishSetup();
}

TopicSelectDlg::~TopicSelectDlg()
{
    // The scene is null until buildView has run. It is deleted here, ahead of the view, which goes
    // later with the other child widgets in the QWidget destructor.
    if (m_scene) {
        m_scene->clear();
        delete m_scene;
    }
}

int TopicSelectDlg::nextKind(int kind)
{
    switch (kind) {
    case 0: return 2;
    case 1:
    case 2: return 0;
    default:
        VLM_FAIL(QStringLiteral("NA"));
        return -1;
    }
}

QString TopicSelectDlg::kindLabel(int kind)
{
    switch (kind) {
    case k_TOPICS: return QStringLiteral("Topics");
    case k_PROJECTS: return QStringLiteral("Projects");
    default:
        VLM_FAIL(QStringLiteral("NA"));
        return QString();
    }
}

// --- building steps ---------------------------------------------------------------

void TopicSelectDlg::buildView()
{
    m_view = new OutlineView(this);
    m_scene = new OutlineSceneBase(m_view);
    m_scene->setPolicy(op_CLASSIC);
    // The outline is for choosing: topics open and close, nothing else
    // changes (the dialogs keep pointers into it while they run).
    m_scene->setRowsReadOnly(true);
    m_scene->setHoisted(dbp::isDataDBOpen() ? dbp::rootTopic() : nullptr);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_view->setMinimumHeight(300);
}

void TopicSelectDlg::buildTitleEdit()
{
    m_titleEdit = new TitlePlainEdit;
    m_titleEdit->setParent(this);
    // acceptWindow is virtual, so Enter here and the OK button both run a derived class's
    // override.
    connect(m_titleEdit, SIGNAL(applyEnter()), this, SLOT(acceptWindow()));
    // Room for two text rows: a row height of 18 gives 40 pixels.
    const int h = 2 * dbp::row_height() + 4;
    m_titleEdit->setMinimumHeight(h);
    m_titleEdit->setMaximumHeight(h);
    m_titleEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The clipboard text is offered as the title; finishSetup selects all of it, so typing
    // replaces it.
    const QString clip = QApplication::clipboard()->text();
    if (!clip.isEmpty())
        m_titleEdit->setPlainText(clip);
}

QPushButton* TopicSelectDlg::makeOkButton(QWidget* parent)
{
    auto* ok = new QPushButton(QStringLiteral(" OK "), parent);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ok->setMaximumWidth(150);
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    ok->setSizePolicy(policy);
    connect(ok, SIGNAL(released()), this, SLOT(acceptWindow()));
    return ok;
}

QHBoxLayout* TopicSelectDlg::buildTitleRow()
{
    auto* row = new QHBoxLayout;
    buildTitleEdit();
    if (m_titleEdit)
        row->addWidget(m_titleEdit);
    else
        VLM_FAIL(QStringLiteral("expected title edit object"));
    row->addWidget(makeOkButton(this));
    return row;
}

void TopicSelectDlg::finishSetup()
{
    if (!m_header.isEmpty()) {
        // The header names the user's item: shown as text, never as markup.
        auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(m_header.toHtmlEscaped()), this);
        label->setTextFormat(Qt::RichText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The label goes in only if the dialog already has a box layout, so constructors set the
        // layout before calling finishSetup.
        if (auto* box = qobject_cast<QBoxLayout*>(layout()))
            box->insertWidget(0, label);
    }
    rebuildScene();
    setModal(true);
    resize(600, 200);
    if (m_titleEdit) {
        m_titleEdit->setFocus();
        m_titleEdit->selectAll();
    }
}

void TopicSelectDlg::addHudButton(int id, const QString& label)
{
    m_scene->addHudButton(new HudButton(this, id, label, QString()));
}

void TopicSelectDlg::addHudItem(int type, const QString& label, int id, int data, double width)
{
    auto* b = new HudButton(this, type, label, id, data);
    // The default width of -1 leaves the button's own width; only 0 and above set one.
    if (width >= 0)
        setItemWidth(b, width);
    m_scene->addHudButton(b);
}

void TopicSelectDlg::addKindToggle(double width)
{
    if (!m_offerTopics)
        return;
    addHudItem(HudButton::hb_SEPARATOR, QString(), -1, 0, width);
    // The caption names the kind on show, not the one a press leads to.
    addHudButton(hc_TOGGLE_KIND, kindLabel(m_kind));
    addHudItem(HudButton::hb_LINE_BREAK, QString(), -1, 0);
}

void TopicSelectDlg::scheduleInitPostBuild()
{
    // A count, as several builds can fall within 10 ms: after two of them the first pass leaves 1,
    // and isLayoutPending stays true until the second is done. With this as the timer's context,
    // no pass runs once the dialog is destroyed.
    ++m_layoutsPending;
    QTimer::singleShot(10, this, [this] {
        initPostBuild();
        --m_layoutsPending;
    });
}

// --- the outline ------------------------------------------------------------------

void TopicSelectDlg::rebuildScene()
{
    buildOutline();
    addHudButton(hc_CANCEL, QStringLiteral("Cancel"));
    if (m_showAcceptButton)
        addHudButton(hc_ACCEPT, m_acceptCaption);
    if (m_showKindToggle)
        addKindToggle(dbp::text_width(QStringLiteral("Cancel Select ..")));
    scheduleInitPostBuild();
}

void TopicSelectDlg::buildOutline()
{
    m_scene->deletePanels();
    PlainOutlinePanelBuilder* builder = nullptr;
    // Each build starts again from the preset, dropping what m_result held; a selection survives a
    // change of kind only if rememberSelection put it in the preset.
    switch (m_kind) {
    case k_TOPICS:
        m_result = m_topicPreset;
        builder = new PlainOutlineBuilder(m_scene);
        break;
    case k_PROJECTS:
        m_result = m_projectPreset;
        builder = new ProjectsMOutlineBuilder(m_scene);
        break;
    default:
        VLM_FAIL(QStringLiteral("NA"));
        m_view->rebuild();
        return;
    }
    builder->setHintId(m_hintId);
    m_scene->setBuilder(builder);
    m_view->rebuild();
}

void TopicSelectDlg::initPostBuild()
{
    // Floating buttons and hints placed before the view had its size lie
    // outside it and would stretch the scene rectangle, shifting the
    // outline; they are left out of one layout pass and placed anew.
    std::vector<QGraphicsItem*> hints;
    for (HudButton* b : m_scene->hudButtons())
        b->setEnabled(false);
    for (QGraphicsItem* item : m_scene->bottomItems()) {
        // Items already disabled are not remembered, so the loop below does not switch them on.
        if (item->isEnabled()) {
            item->setEnabled(false);
            hints.push_back(item);
        }
    }
    // Twice: the first pass brings the view back to the scene's origin, the
    // second fits the panel to the view from there.
    m_scene->updateLayout();
    m_scene->updateLayout();
    for (QGraphicsItem* item : hints)
        item->setEnabled(true);
    m_scene->updateAll();
    // Null means there is nothing to preselect; cancelWindow also clears m_result, so a pass still
    // due after it stops here.
    if (!m_result)
        return;
    if (ProtoGItem* row = m_scene->findGItem(m_result))
        m_view->showGItem(row);
    else
        VLM_FAIL(QStringLiteral("failed to locate g-object to select") + m_result->toDebugString());
}

void TopicSelectDlg::rebuild()
{
    rebuildScene();
}

ktTopic* TopicSelectDlg::selectedTopic() const
{
    ProtoGItem* row = m_scene ? m_scene->selectedGItem(true) : nullptr;
    return row ? dynamic_cast<ktTopic*>(row->item()) : nullptr;
}

void TopicSelectDlg::rememberSelection()
{
    ProtoGItem* row = m_scene->selectedGItem(true);
    if (!row)
        return;
    auto* topic = dynamic_cast<ktTopic*>(row->item());
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected folder"));
        return;
    }
    switch (m_kind) {
    case k_TOPICS: m_topicPreset = topic; break;
    case k_PROJECTS:
        // A selected topic that is no project leaves the earlier project preset in place.
        if (topic->folderType() == ktTopic::ft_PROJECT)
            m_projectPreset = topic;
        break;
    default: VLM_FAIL(QStringLiteral("NA")); break;
    }
}

// --- commands ---------------------------------------------------------------------

void TopicSelectDlg::acceptWindow()
{
    // The preset still in m_result is overwritten even when nothing is selected, so accepting
    // without a selection returns null.
    m_result = selectedTopic();
    accept();
}

void TopicSelectDlg::cancelWindow()
{
    // Launchers read item() or result() and not the return value of exec(), so both must be null
    // after a cancel.
    m_item = nullptr;
    m_result = nullptr;
    m_topicPreset = nullptr;
    m_projectPreset = nullptr;
    // The call names QDialog because this class's reject() calls cancelWindow; an unqualified call
    // would recurse without end.
    QDialog::reject();
}

void TopicSelectDlg::reject()
{
    cancelWindow();
}

void TopicSelectDlg::outlineHudButtonPressed(int _id, int)
{
    // A press reaches the dialog queued: one made before the dialog closed
    // (Escape, Cancel or Accept pressed first) has nothing left to act on.
    if (!isVisible())
        return;
    switch (_id) {
    case hc_ACCEPT: acceptWindow(); return;
    case hc_CANCEL: cancelWindow(); return;
    case hc_TOGGLE_KIND:
        // The selection is filed under the old kind, so this has to come before m_kind changes.
        rememberSelection();
        m_kind = nextKind(m_kind);
        break;
    case hc_EXPLORE: {
        ktTopic* topic = selectedTopic();
        if (!topic) {
            dbp::message_box(QStringLiteral("Select topic to proceed"));
            return;
        }
        // The topic becomes both the root and the preset, so the build after the switch takes it
        // as the row to show. m_projectPreset is untouched, and hc_PROJECTS goes back to it.
        m_topicPreset = topic;
        m_scene->setHoisted(topic);
        m_kind = k_TOPICS;
        m_exploring = true;
        break;
    }
    case hc_PROJECTS:
        m_kind = k_PROJECTS;
        m_result = m_projectPreset;
        m_scene->setHoisted(dbp::isDataDBOpen() ? dbp::rootTopic() : nullptr);
        m_exploring = false;
        break;
    default: VLM_FAIL(QStringLiteral("the command is not implemented")); break;
    }
    m_scene->deletePanels();
    rebuildScene();
}

void TopicSelectDlg::outlineTmpSelectionBoxPressed(int, int) {}

void TopicSelectDlg::currentItemChanged() {}

// --- launchers --------------------------------------------------------------------

ktTopic* runSelectFolderDialog()
{
    const int policy = mainServices().currentMainPolicy();
    const bool offerTopics = policy != op_PLAN_TABLE && policy != op_PLAN_WBS && policy != op_PLAN_CPM;
    ktTopic* chosen = nullptr;
    {
        // The inner block destroys the dialog and its scene before hoistTopic changes the main
        // window; the chosen topic belongs to the loaded tree, not to the dialog, and outlives it.
        TopicSelectDlg dlg(TopicSelectDlg::k_PROJECTS, offerTopics, boxParentWindow());
        dlg.exec();
        chosen = dynamic_cast<ktTopic*>(dlg.result());
    }
    if (chosen)
        hoistTopic(chosen);
    return chosen;
}

void hoistTopic(ktTopic* topic)
{
    if (!topic)
        return;
    MainServices& gs = mainServices();
    OutlineServices& os = outlineServices();
    os.clearSelection();
    const int policy = gs.currentMainPolicy();
    switch (policy) {
    case op_ICARD:
        // Without a main model only the selection has been cleared.
        if (VlmModel* model = mainModel()) {
            model->setRootTopic(topic);
            // All cards of the topic: "*" is the letter that filters nothing
            // (-1 would keep the letter chosen last).
            model->showIndexCards(QLatin1Char('*').unicode());
        }
        break;
    case op_CLASSIC:
    case op_FIT:
    case op_PLAN_TABLE:
    case op_PLAN_WBS:
    case op_PLAN_CPM: gs.showItemInPolicy(topic, policy); break;
    default: gs.showItemInPolicy(topic, op_CLASSIC); break;
    }
}
