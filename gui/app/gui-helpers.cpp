/*
 * Builds icons, actions and tight layouts from Qt parts, with make_icon() and
 * zero_layout_margins() as the shared steps behind the action and the box.
 */
#include "app/gui-helpers.h"

#include "frame/shared-pixmaps.h"
#include "vlm-resources.h"

#include <QFile>
#include <QHBoxLayout>
#include <QWidget>

QIcon make_icon(const QString& fileName)
{
    vlm::initResources();
    const QString path = dbp::resourceRoot() + fileName;
    // QIcon of a missing file is not reliably null; the caller tells by it
    // whether to show text only.
    if (fileName.isEmpty() || !QFile::exists(path))
        return QIcon();
    return QIcon(path);
}

QAction* make_action(const QString& iconName, const QString& text, QObject* parent, QAction::Priority priority)
{
    auto* a = new QAction(make_icon(iconName), text, parent);
    a->setPriority(priority);
    return a;
}

void zero_layout_margins(QLayout* layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QHBoxLayout* wrap_in_hbox(QWidget* parent, QWidget* widget)
{
    // The constructor installs the layout on parent, which must not have one yet: Qt does not
    // replace an existing layout.
    auto* layout = new QHBoxLayout(parent);
    zero_layout_margins(layout);
    layout->addWidget(widget);
    return layout;
}

void set_minimum_size_policy(QWidget* widget)
{
    QSizePolicy p(QSizePolicy::Minimum, QSizePolicy::Minimum);
    p.setHorizontalStretch(0);
    p.setVerticalStretch(0);
    // setSizePolicy() replaces the whole policy and a fresh one has this flag off, so a wrapping
    // label would lose its height-for-width.
    p.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(p);
}
