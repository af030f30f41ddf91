#pragma once
// Small helpers every window builds its actions and layouts with. Icons come
// from the resource root ":vlm/images/unix/" by name, with or without
// ".png".

#include <QAction>
#include <QIcon>
#include <QString>

class QLayout;
class QHBoxLayout;
class QWidget;

// The icon of that name; a null icon when the resource does not exist.
QIcon make_icon(const QString& fileName);
// A new action owned by parent, with make_icon(iconName), the text and the
// priority (an action whose icon is missing shows its text only).
QAction* make_action(const QString& iconName, const QString& text, QObject* parent,
                     QAction::Priority priority = QAction::NormalPriority);
// Contents margins 0 on all sides and spacing 0.
void zero_layout_margins(QLayout* layout);
// A new horizontal layout on parent, zero margins and spacing, holding the widget.
QHBoxLayout* wrap_in_hbox(QWidget* parent, QWidget* widget);
// Minimum size policy both ways, stretch 0, keeping height-for-width.
void set_minimum_size_policy(QWidget* widget);
