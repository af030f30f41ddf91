#include "editors/title-form.h"

#include "app/gui-helpers.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/progress-slider.h"
#include "app/vlm-model.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "app/task-values.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "scene/popup-menu.h"
#include "frame/item-look.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#define VLM_UNIT "TitleForm"

namespace {
const QString kNoHotspot = QStringLiteral("Hotspot: NONE");
} // namespace

// --- hotspot view ----------------------------------------------------------------

HotspotWidget::HotspotWidget(QWidget* parent) : QWidget(parent)
{
    const QSize text = dbp::text_size(kNoHotspot, dbp::main_font());
    const QSize fixed(int(text.width() * 1.5), int(text.height() * 1.5));
    setMinimumSize(fixed);
    setMaximumSize(fixed);
}

void HotspotWidget::setItem(ktItem* item)
{
    m_item = item;
    if (item && item->hotspotKind() != 0)
        m_mark.build(item->hotspotKind(), item->hotspotLevel(), dbp::paletteColor(item->color(), 0), QRectF(rect()),
                     false);
}

QRect HotspotWidget::levelBoxRect() const
{
    if (!m_item || !m_item->hasHotspot())
        return QRect();
    // Grows with the level: level / 3 row heights high, twice that wide;
    // kept inside the widget, with the level's text left of it.
    const double k = m_item->hotspotLevel() / 3.0;
    const int r = dbp::row_height();
    const int textRoom = dbp::text_width(levelText(), dbp::main_font()) + 2 * dbp::item_gap();
    const int h = qMin(int(k * r), height() - 4);
    const int w = qMin(int(2 * k * r) + 4, width() - textRoom);
    return QRect(width() - w, (height() - h) / 2, w, h);
}

QString HotspotWidget::levelText() const
{
    return m_item ? QStringLiteral("Hotspot: %1").arg(m_item->hotspotLevel()) : kNoHotspot;
}

void HotspotWidget::paintEvent(QPaintEvent*)
{
    if (!m_item)
        return;
    MainServices& gs = mainServices();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(*dbp::main_font());
    const QRect all = rect();
    p.fillRect(all, gs.themeBackgroundColor());
    p.setPen(gs.themeForegroundColor());
    p.drawRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
    if (!m_item->hasHotspot()) {
        p.drawText(all, Qt::AlignCenter, kNoHotspot);
        return;
    }
    const QRect box = levelBoxRect();
    const QRect textPart(0, 0, qMax(0, box.left() - dbp::item_gap()), height());
    p.drawText(textPart, Qt::AlignCenter, levelText());
    const QColor colour = dbp::paletteColor(m_item->color(), 0);
    p.setPen(colour.darker(300));
    p.setBrush(colour);
    p.drawRoundedRect(box, 5, 5);
    if (m_item->hotspotKind() != 0)
        m_mark.draw(&p);
}

void HotspotWidget::mousePressEvent(QMouseEvent* event)
{
    if (!m_item) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The popup is not modal: its choice shows at the next load.
    showHotspotPopup(outlineServices().toolbarPopupPos(), m_item);
    setItem(m_item);
    update();
}

// --- the form --------------------------------------------------------------------

TitleForm::TitleForm(QWidget* parent)
    : QWidget(parent)
    , TypedTitleEditor(this)
    , m_titleEdit(new QPlainTextEdit(this))
    , m_priorityBox(new QComboBox(this))
    , m_hotspotView(new HotspotWidget(this))
    , m_warning(new QLabel(QStringLiteral("---"), this))
    , m_durationLabel(new QLabel(QStringLiteral("Duration:"), this))
    , m_durationEdit(new QLineEdit(this))
    , m_costLabel(new QLabel(QStringLiteral("Cost:"), this))
    , m_costEdit(new QLineEdit(this))
    , m_predecessorsButton(new QPushButton(this))
    , m_slider(new ProgressSlider(this))
{
    m_priorityBox->addItem(QStringLiteral("Retired"), 0);
    m_priorityBox->addItem(QStringLiteral("Normal priority"), 1);
    m_priorityBox->addItem(make_icon(QStringLiteral("red-exclamation.png")), QStringLiteral("Important"), 2);
    m_priorityBox->addItem(make_icon(QStringLiteral("exclamation-in-circle.png")), QStringLiteral("Critical"), 3);
    const int boxWidth = QFontMetrics(m_priorityBox->font()).boundingRect(QStringLiteral("Normal priority item")).width() + 1;
    m_priorityBox->setMinimumWidth(boxWidth);
    m_priorityBox->setMaximumWidth(boxWidth);
    m_priorityBox->setCurrentIndex(1);
    connect(m_priorityBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TitleForm::prioIndexChanged);

    m_warning->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
    connect(m_predecessorsButton, &QPushButton::released, this, &TitleForm::processChangePredecessors);

    auto* gtd = new QHBoxLayout;
    gtd->addWidget(m_priorityBox);
    gtd->addWidget(m_hotspotView);
    gtd->addStretch();
    auto* task = new QHBoxLayout;
    task->addWidget(m_warning);
    task->addWidget(m_durationLabel);
    task->addWidget(m_durationEdit);
    task->addWidget(m_costLabel);
    task->addWidget(m_costEdit);
    task->addWidget(m_predecessorsButton);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Title"), m_titleEdit);
    form->addRow(QStringLiteral("GTD"), gtd);
    form->addRow(QStringLiteral("Task"), task);
    form->addRow(new QLabel(QString(), this), m_slider);
    load();
    connect(m_titleEdit, &QPlainTextEdit::textChanged, this, [this] { noteTitleTyped(); });
    // Leaving the form ends the typing, as it ends the outline's title
    // editor: the edits reach the item before anything else reads it.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, &TitleForm::onFocusChanged);
}

TitleForm::~TitleForm()
{
    // The focus leaves the widgets destroyed after this part of the form.
    disconnect(m_focusWatch);
    if (m_item)
        m_item->release();
}

bool TitleForm::holds(const QWidget* widget) const
{
    // Across windows: the list of the priority box is a popup of its own.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void TitleForm::onFocusChanged(QWidget* old, QWidget* now)
{
    const bool wasIn = holds(old);
    const bool isIn = holds(now);
    if (wasIn && !isIn)
        store();
    // Typing starts from the values the item has now (a command may have
    // changed them without the form hearing of it).
    else if (isIn && !wasIn)
        takeNewerValues();
}

void TitleForm::setItem(ktItem* item)
{
    m_taskEditable = false;
    store();
    if (item)
        item->addRef();
    if (m_item)
        m_item->release();
    m_item = item;
    load();
}

void TitleForm::releaseItem()
{
    store();
    if (m_item)
        m_item->release();
    m_item = nullptr;
}

void TitleForm::prioIndexChanged(int)
{
    m_priorityChanged = true;
}

void TitleForm::processChangePredecessors()
{
    if (!m_item)
        return;
    if (VlmModel* model = mainModel())
        model->editTaskPredecessors(m_item);
    updatePredecessorsText();
}

void TitleForm::updatePredecessorsText()
{
    const size_t n = m_item ? m_item->links().size() : 0;
    m_predecessorsButton->setText(
        QStringLiteral("Predecessors:%1").arg(n == 0 ? QStringLiteral("NONE") : QString::number(n)));
}

void TitleForm::setTaskWidgets(bool enabled, bool visible)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_durationLabel, m_costLabel, m_durationEdit, m_costEdit,
                                                     m_predecessorsButton, m_slider}) {
        w->setEnabled(enabled);
        w->setVisible(visible);
    }
}

TitleForm::Values TitleForm::valuesOf(const ktItem* item)
{
    Values v;
    if (item->isRetired())
        v.priority = 0;
    else if (item->toDo() >= 1 && item->toDo() <= 3)
        v.priority = item->toDo();
    v.percent = item->progressPercent();
    v.cost = item->taskCost();
    v.duration = item->taskDuration();
    return v;
}

void TitleForm::load()
{
    m_priorityBox->setCurrentIndex(1);
    if (!m_item) {
        dbp::setWidgetEnabledGrey(m_titleEdit, false);
    } else {
        m_hotspotView->setItem(m_item);
        m_slider->setItem(m_item);
        m_loadedTitle = m_item->title();
        m_titleEdit->setPlainText(m_loadedTitle);
        dbp::setWidgetEnabledGrey(m_titleEdit, m_item->isTitleEditable());
        m_titleEdit->document()->setModified(false);

        m_loaded = valuesOf(m_item);
        m_priorityBox->setCurrentIndex(m_loaded.priority);

        m_projectMember = m_item->isProjectMember();
        m_taskEditable = m_projectMember && !m_item->isSummary();
        if (m_taskEditable) {
            m_warning->setEnabled(false);
            m_warning->hide();
            setTaskWidgets(true, true);
            m_costEdit->setText(QStringLiteral("%1").arg(m_item->taskCost()));
            m_durationEdit->setText(QStringLiteral("%1").arg(m_item->taskDuration()));
            updatePredecessorsText();
            m_costEdit->setModified(false);
            m_durationEdit->setModified(false);
        } else {
            m_costEdit->clear();
            m_durationEdit->clear();
            m_predecessorsButton->setText(QStringLiteral("--"));
            m_warning->setEnabled(true);
            m_warning->show();
            if (m_projectMember) {
                m_warning->setText(QStringLiteral("Summary(read-only)"));
                setTaskWidgets(false, true);
            } else {
                m_warning->setText(QStringLiteral("The topic is outside of project. Project properties are disabled."));
                setTaskWidgets(false, false);
            }
        }
    }
    m_priorityChanged = false;
}

namespace {
// "The title 'x' and cost entered in the card of 'y' gave way to newer ones
// made elsewhere."
QString gaveWayText(const QStringList& fields, const QString& title, const QString& where)
{
    QString what = fields.join(QStringLiteral(", "));
    if (fields.size() > 1)
        what = QStringList(fields.mid(0, fields.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
               + fields.last();
    return QStringLiteral("The %1 entered in the card of '%2' gave way to %3 %4 elsewhere.")
        .arg(what, title, fields.size() > 1 ? QStringLiteral("newer ones") : QStringLiteral("a newer one"), where);
}
} // namespace

QString TitleForm::takeNewerTitle()
{
    if (!m_item || m_item->title() == m_loadedTitle)
        return QString();
    // The newer title wins over the older text typed here.
    const QString typed = m_titleEdit->toPlainText();
    const bool pending = m_titleEdit->document()->isModified() && typed != m_item->title();
    m_loadedTitle = m_item->title();
    m_titleEdit->setPlainText(m_loadedTitle);
    m_titleEdit->document()->setModified(false);
    return pending ? typed : QString();
}

void TitleForm::refreshTitle()
{
    const QString typed = takeNewerTitle();
    if (!typed.isEmpty())
        tellTypedTextGaveWay(
            gaveWayText({QStringLiteral("title '%1'").arg(typed)}, m_item->title(), QStringLiteral("made")));
}

void TitleForm::takeNewerValues()
{
    if (!m_item)
        return;
    // The edits still waiting here that give way are named to the user.
    QStringList dropped;
    const QString typed = takeNewerTitle();
    if (!typed.isEmpty())
        dropped << QStringLiteral("title '%1'").arg(typed);
    const Values now = valuesOf(m_item);
    if (now.priority != m_loaded.priority) {
        if (m_priorityChanged && m_priorityBox->currentIndex() != now.priority)
            dropped << QStringLiteral("priority");
        m_priorityBox->setCurrentIndex(now.priority);
        m_priorityChanged = false;
    }
    if (now.percent != m_loaded.percent) {
        if (m_slider->isEnabled() && m_slider->changedByUser() && m_slider->percent() != now.percent)
            dropped << QStringLiteral("done %");
        m_slider->setItem(m_item);
    }
    const auto takeNumber = [&dropped](QLineEdit* edit, double value, const QString& field) {
        const QString text = QStringLiteral("%1").arg(value);
        if (edit->isModified() && edit->text() != text)
            dropped << field;
        edit->setText(text);
        edit->setModified(false);
    };
    if (m_taskEditable && !ktItem::nearlyEqual(now.cost, m_loaded.cost))
        takeNumber(m_costEdit, now.cost, QStringLiteral("cost"));
    if (m_taskEditable && !ktItem::nearlyEqual(now.duration, m_loaded.duration))
        takeNumber(m_durationEdit, now.duration, QStringLiteral("duration"));
    m_loaded = now;
    if (!dropped.isEmpty())
        tellTypedTextGaveWay(gaveWayText(dropped, m_item->title(), QStringLiteral("made")));
}

void TitleForm::giveWayToANewerTitle()
{
    if (!m_item || !m_titleEdit->document()->isModified() || !newerTitleTypedElsewhere(this, m_item))
        return;
    // Typed elsewhere after the text waiting here (a store the file
    // refused): that newer text is what the user wants now.
    const QString typed = m_titleEdit->toPlainText();
    m_loadedTitle = m_item->title();
    m_titleEdit->setPlainText(m_loadedTitle);
    m_titleEdit->document()->setModified(false);
    if (typed != m_loadedTitle)
        tellTypedTextGaveWay(
            gaveWayText({QStringLiteral("title '%1'").arg(typed)}, m_loadedTitle, QStringLiteral("typed")));
}

QString TitleForm::pendingEdits() const
{
    QStringList edits;
    if (m_titleEdit->document()->isModified())
        edits << QStringLiteral("title:") + m_titleEdit->toPlainText();
    if (m_priorityChanged)
        edits << QStringLiteral("priority:%1").arg(m_priorityBox->currentIndex());
    if (m_slider->isEnabled() && m_slider->changedByUser())
        edits << QStringLiteral("done:%1").arg(m_slider->percent());
    if (m_taskEditable && m_costEdit->isModified())
        edits << QStringLiteral("cost:") + m_costEdit->text();
    if (m_taskEditable && m_durationEdit->isModified())
        edits << QStringLiteral("duration:") + m_durationEdit->text();
    return edits.join(QLatin1Char('\n'));
}

void TitleForm::store()
{
    // The box of a refused store takes the focus, and its loop may run
    // other stores: none writes the same edits again while it is open.
    if (m_storing || !dbp::isDataDBOpen() || !m_item)
        return;
    // Changed elsewhere since the form took them (the store the file
    // refused left the edits here), or typed anew elsewhere and not yet
    // stored: the newer values stay, and the user hears of it.
    takeNewerValues();
    giveWayToANewerTitle();
    const QString edits = pendingEdits();
    if (edits.isEmpty())
        return;
    // The edits reach the file together or not at all; memory follows.
    const ktItem::RowState before = m_item->rowState();
    const bool titleTyped = m_titleEdit->document()->isModified();
    bool stored = false;
    bool taskChanged = false;
    // Cleared on every way out, unless the box's loop deleted the form.
    struct Storing {
        QPointer<TitleForm> form;
        explicit Storing(TitleForm* f) : form(f) { f->m_storing = true; }
        ~Storing()
        {
            if (form)
                form->m_storing = false;
        }
    } storing(this);
    {
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        // The setters write at once: without a unit they would reach the
        // file one by one while the form reports a refusal.
        if (unit.isActive()) {
            if (titleTyped)
                m_item->setTitle(m_titleEdit->toPlainText());

            if (m_priorityChanged && m_priorityBox->currentIndex() != -1) {
                const int v = m_priorityBox->currentData().toInt();
                if (v == 0) {
                    m_item->setRetired(true);
                } else {
                    if (m_item->isRetired())
                        m_item->setRetired(false);
                    const bool keepsNoKind = m_item->isProjectMember() && m_item->toDo() == 0 && v == 1;
                    if (!keepsNoKind && m_item->toDo() != v)
                        m_item->setToDo(v, -1);
                }
            }

            if (m_slider->isEnabled() && m_slider->changedByUser())
                m_item->setToDoDonePercent(qBound(0, m_slider->percent(), 100));

            if (m_taskEditable)
                storeTaskValues(taskChanged);
            stored = unit.commit();
        }
    }
    if (!stored) {
        // The edits stay in the form, to be stored at the next try; the
        // user hears of them once, not again at each try.
        m_item->restoreRowState(before);
        if (edits != m_refusalTold) {
            m_refusalTold = edits;
            dbp::message_box(QStringLiteral("Failed to store the changes of '%1'.").arg(m_item->title()));
        }
        return;
    }
    m_refusalTold.clear();
    // Stored: the form holds nothing the item does not, so a later store
    // does not write these values again over an edit made elsewhere.
    m_loadedTitle = m_item->title();
    m_loaded = valuesOf(m_item);
    m_titleEdit->document()->setModified(false);
    m_priorityChanged = false;
    m_slider->clearChangedByUser();
    if (m_taskEditable) {
        m_costEdit->setModified(false);
        m_durationEdit->setModified(false);
    }
    // The other cards of the item: their headers and forms.
    if (titleTyped)
        if (VlmModel* model = mainModel())
            model->refreshTitleViews(m_item);
    if (taskChanged)
        recalcTaskProject();
}

void TitleForm::finishTypedTitle()
{
    // The form's edits are one unit: the title goes with the others.
    store();
}

bool TitleForm::typesTitleOf(const ktItem* item) const
{
    if (!m_item || m_item != item || !m_titleEdit->document()->isModified())
        return false;
    // A title the file refused, not typed on since, is a pending edit that a
    // newer title replaces (refreshTitle), not typing.
    const QString typed = QStringLiteral("title:") + m_titleEdit->toPlainText();
    return !m_refusalTold.split(QLatin1Char('\n')).contains(typed);
}

void TitleForm::storeTaskValues(bool& changed)
{
    changed = false;
    if (!m_item->projectTopic()) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    double cost = 0;
    // Text that is no acceptable value is skipped without a word: the form
    // stores as it goes, and the next load shows the stored value again.
    if (m_costEdit->isModified() && taskvalues::readCost(m_costEdit->text(), false, cost)
        && !ktItem::nearlyEqual(cost, m_item->taskCost())) {
        m_item->setTaskCost(cost);
        changed = true;
    }
    int days = 0;
    if (m_durationEdit->isModified() && taskvalues::readWholeDays(m_durationEdit->text(), days)) {
        m_item->setTaskDuration(days);
        changed = true;
    }
}

void TitleForm::recalcTaskProject()
{
    ktTopic* project = m_item->projectTopic();
    ktPrjRoot* root = project ? project->prjRoot() : nullptr;
    if (!root) {
        VLM_FAIL(QStringLiteral("expected prj root"));
        return;
    }
    root->recalcSchedule();
    mainServices().updateMainView(op_UNKNOWN, false);
}
