/*
 * Runs the small popup dialogs for an item's hotspot, its to-do priority and the notes layout. The
 * two item launchers do nothing while a background job runs, and the notes launcher needs an open
 * data file; each then hands over to the installed opener, if there is one, or creates a popup and
 * runs it. A popup's constructor lays out its widgets first and sets up the scene last, through a
 * builder that makes the panels once and refills them at each later build.
 */
#include "scene/popup-menu.h"

#include "app/main-services.h"
#include "app/outline-services.h"
#include "app/vlm-model.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "scene/outline-view.h"
#include "scene/popup-panels.h"
#include "sync/bk-job.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#define VLM_UNIT "PopupMenu"

namespace {
PopupOpener& opener()
{
    // Starts empty, which the launchers take as the sign to show the popups themselves.
    static PopupOpener o;
    return o;
}

QVBoxLayout* newPopupLayout(QWidget* popup)
{
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A row of the popup's layout holding a button that closes it through the
// slot.
template <class Slot>
void addCancelRow(QVBoxLayout* layout, PopupMenu* popup, Slot slot)
{
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), popup);
    QObject::connect(cancel, &QPushButton::released, popup, slot);
    row->addWidget(cancel);
    layout->addLayout(row);
}

void rebuildMarkedChildrenOfParent(ktItem* item)
{
    if (ktTopic* parent = item->parentTopic())
        parent->rebuildMarkedChildren();
}
} // namespace

// --- the popup base ------------------------------------------------------------------------------

PopupMenu::PopupMenu(const QPoint& pos, ktItem* item) : QDialog(nullptr), m_pos(pos), m_item(item)
{
    m_view = new OutlineView(this);
    m_scene = new OutlineSceneBase(m_view);
    // This is not a graph policy, so the view's rebuild keeps the popup at 100 %.
    m_scene->setPolicy(op_CLASSIC);
}

PopupMenu::~PopupMenu()
{
    // The panels forget their entries before the scene deletes them; the
    // view goes with the dialog's children.
    m_scene->clear();
    // Qt's scene destructor detaches the scene from its views, so the view that outlives it here
    // is not left with a dangling pointer.
    delete m_scene;
}

void PopupMenu::setUpScene(OutlineSceneBase::Builder* builder)
{
    // The builder goes in before the rebuild, which needs it to fill the scene.
    m_scene->setBuilder(builder);
    m_view->rebuild();
}

void PopupMenu::run()
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // The popup deletes itself once closed, by the time exec returns. It must therefore be created
    // with new, and a caller must not touch it after run.
    setAttribute(Qt::WA_DeleteOnClose);
    move(m_pos);
    exec();
}

void PopupMenu::adjustPos()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->virtualGeometry();
    int x = pos().x();
    int y = pos().y();
    bool moved = false;
    if (x + width() + kRightMargin > desktop.width()) {
        x = desktop.width() - width() - kRightMargin;
        moved = true;
    }
    // A popup 400 high at y = 800 on a desktop 1080 high would end at 1200, so it moves up to 680.
    if (y + height() > desktop.height()) {
        y = desktop.height() - height();
        moved = true;
    }
    if (moved)
        move(x, y);
}

void PopupMenu::closeMenu()
{
    // The close comes from the event loop, after the handler that asked for it has returned. The
    // timer belongs to the popup and lapses if the popup goes first.
    QTimer::singleShot(kCloseDelayMs, this, &QWidget::close);
}

void PopupMenu::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_scene->updateAll();
    m_view->viewport()->update();
    // The position is corrected a little later, when the layout has given the popup the size that
    // adjustPos reads.
    QTimer::singleShot(kAdjustDelayMs, this, &PopupMenu::adjustPos);
}

// --- the hotspot popup ---------------------------------------------------------------------------

HotspotPopup::HotspotPopup(const QPoint& pos, ktItem* item) : PopupMenu(pos, item), m_sizes(new QButtonGroup(this))
{
    QVBoxLayout* layout = newPopupLayout(this);
    auto* title = new QLabel(this);
    title->setTextFormat(Qt::RichText);
    // The label reads rich text, so the title is escaped: a title such as "a < b" shows as typed.
    title->setText(QStringLiteral("<b>%1</b>").arg(item ? item->title().toHtmlEscaped() : QString()));
    // The ignored width keeps a long title from stretching the popup.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(title);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Setup HotSpot size:"), this));
    const QString sizeNames[] = {QStringLiteral("default"), QStringLiteral("x2"), QStringLiteral("x3")};
    // The button ids are the hotspot levels themselves: accept writes the checked id to the item
    // unchanged.
    for (int id = 1; id <= 3; ++id) {
        auto* radio = new QRadioButton(sizeNames[id - 1], this);
        m_sizes->addButton(radio, id);
        sizeRow->addWidget(radio);
    }
    layout->addLayout(sizeRow);
    layout->addWidget(view());

    auto* buttons = new QHBoxLayout;
    auto* clearButton = new QPushButton(QStringLiteral("Clear"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(clearButton, &QPushButton::released, this, &HotspotPopup::clear);
    connect(cancel, &QPushButton::released, this, &QWidget::close);
    buttons->addWidget(clearButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    if (item) {
        // A negative level preselects "default". A level without a button, such as 0, leaves all
        // three unchecked.
        const int level = item->hotspotLevel() < 0 ? 1 : item->hotspotLevel();
        if (QAbstractButton* b = m_sizes->button(level))
            b->setChecked(true);
    }
    // Connected only now: the initial check applies nothing.
    for (QAbstractButton* b : m_sizes->buttons())
        connect(b, &QAbstractButton::toggled, this, &HotspotPopup::toggled);

    // The panels are made when the size buttons already exist and show the item's level.
    setUpScene(new HotspotBuilder(scene(), this));
}

int HotspotPopup::checkedSize() const
{
    // QButtonGroup answers -1 while no button is checked.
    return m_sizes->checkedId();
}

void HotspotPopup::toggled(bool checked)
{
    // Changing the size toggles two buttons, the old one off and the new one on; only the second
    // may apply.
    if (checked)
        accept();
}

void HotspotPopup::accept()
{
    // The launcher's test is not enough: a job may have started while the popup was open. The
    // choice is then dropped and nothing is written.
    if (!dbp::isBKJobIdle()) {
        close();
        return;
    }
    ktItem* it = item();
    const int size = checkedSize();
    // An unchanged size writes nothing and draws nothing again; the popup just closes.
    if (it && size != it->hotspotLevel()) {
        it->setHotspotLevel(size);
        rebuildMarkedChildrenOfParent(it);
        if (VlmModel* model = mainModel())
            model->asyncCall(VlmModel::ac_REBUILD, -1, nullptr, 1);
    }
    close();
}

void HotspotPopup::clear()
{
    if (!dbp::isBKJobIdle()) {
        close();
        return;
    }
    if (ktItem* it = item()) {
        it->clearHotspot();
        if (it->isColorable())
            it->setColor(0);
        // This follows both changes, so the parent's marked children are rebuilt from the item's
        // final state.
        rebuildMarkedChildrenOfParent(it);
        outlineServices().refreshItem(it);
    }
    close();
}

// Makes the two panels only when the scene has none, so a repeated build refills the same ones.
// Their order is fixed: colours at index 0, marks at index 1. The y passed in is not used; both
// panels start at 0.
void HotspotBuilder::build(double)
{
    OutlineSceneBase* s = scene();
    if (!s)
        return;
    if (s->panelCount() == 0) {
        auto* colors = new ColorSelectPanel(s, m_popup);
        s->addPanel(colors);
        // The mark panel is given the colour panel's width, so the colour panel has to be made
        // first.
        s->addPanel(new MarkSelectPanel(s, m_popup, colors->width()));
    }
    s->clearItems();
    if (auto* colors = dynamic_cast<ColorSelectPanel*>(s->panelAt(0)))
        colors->build(0.0);
    else
        VLM_FAIL(QStringLiteral("expected color panel"));
    if (auto* marks = dynamic_cast<MarkSelectPanel*>(s->panelAt(1)))
        marks->build(0.0);
    else
        VLM_FAIL(QStringLiteral("expected mark panel"));
}

// --- the to-do and the single-panel popups ---------------------------------------------------------

ToDoPopup::ToDoPopup(const QPoint& pos, ktItem* item) : PopupMenu(pos, item)
{
    QVBoxLayout* layout = newPopupLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Setup ToDo priority"), this));
    layout->addWidget(view());
    addCancelRow(layout, this, &QWidget::close);
    setUpScene(new SinglePanelMenuBuilder<ToDoSelectPanel>(scene(), this));
}

template <class T>
SinglePanelMenuPopup<T>::SinglePanelMenuPopup(const QPoint& pos, ktItem* item, const QString& title)
    : PopupMenu(pos, item), m_title(title)
{
    QVBoxLayout* layout = newPopupLayout(this);
    auto* titleRow = new QHBoxLayout;
    auto* label = new QLabel(title, this);
    // A copy of the shared main font, so that making it bold leaves the other users of that font
    // alone.
    QFont bold = *dbp::main_font();
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    titleRow->addWidget(label);
    layout->addLayout(titleRow);
    layout->addWidget(view());
    addCancelRow(layout, this, &PopupMenu::closeMenu);
    this->setUpScene(new SinglePanelMenuBuilder<T>(scene(), this));
}

// T must be constructible from the scene and the popup and have a build taking the start y. As in
// HotspotBuilder, the panel is made once and refilled at each build.
template <class T>
void SinglePanelMenuBuilder<T>::build(double)
{
    OutlineSceneBase* s = scene();
    if (!s)
        return;
    if (s->panelCount() == 0)
        s->addPanel(new T(s, m_popup));
    s->clearItems();
    if (auto* panel = dynamic_cast<T*>(s->panelAt(0)))
        panel->build(0.0);
    else
        VLM_FAIL(QStringLiteral("expected valid menu panel"));
}

// The template bodies are in this file, so a popup with another panel type needs its instantiation
// added here, or other units using it will not link.
template class SinglePanelMenuPopup<MenuNLayoutPanel>;
template class SinglePanelMenuBuilder<ToDoSelectPanel>;
template class SinglePanelMenuBuilder<MenuNLayoutPanel>;

// --- launchers -----------------------------------------------------------------------------------

void showHotspotPopup(const QPoint& pos, ktItem* item)
{
    // Its entries write: not while a job holds the outline (a menu opened
    // inside a job's wait serves input).
    if (!dbp::isBKJobIdle())
        return;
    // An installed opener replaces the popup entirely: none is created here.
    if (opener()) {
        opener()(PopupKind::Hotspot, pos, item);
        return;
    }
    (new HotspotPopup(pos, item))->run();
}

void showToDoPopup(const QPoint& pos, ktItem* item)
{
    if (!dbp::isBKJobIdle())
        return;
    if (opener()) {
        opener()(PopupKind::ToDo, pos, item);
        return;
    }
    (new ToDoPopup(pos, item))->run();
}

void showNotesLayoutMenu(const QPoint& pos)
{
    if (!dbp::isDataDBOpen()) {
        // Agreeing only opens the file; the menu is not shown afterwards and has to be asked for
        // again.
        if (dbp::confirm_box(QStringLiteral("Data File is closed. Press 'OK' to open database file.")))
            mainServices().fileOpen();
        return;
    }
    if (opener()) {
        opener()(PopupKind::NotesLayout, pos, nullptr);
        return;
    }
    (new SinglePanelMenuPopup<MenuNLayoutPanel>(pos, nullptr, QStringLiteral("Notes layout..")))->run();
}

// Replaces the opener for all three launchers; an empty one brings the popups back.
void setPopupOpener(PopupOpener o)
{
    opener() = std::move(o);
}
