/*
 * Builds a button row whose buttons have no parent until the layout is installed on a widget.
 */
#include "app/button-row.h"

#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* button_row(std::initializer_list<std::pair<QPushButton**, QString>> buttons)
{
    auto* row = new QHBoxLayout;
    for (const auto& [button, text] : buttons) {
        *button = new QPushButton(text);
        row->addWidget(*button);
    }
    return row;
}
