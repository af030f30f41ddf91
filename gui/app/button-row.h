#pragma once
// The row of push buttons under a dialog's fields. GUI thread only.

#include <QString>
#include <initializer_list>
#include <utility>

class QHBoxLayout;
class QPushButton;

// A new row of new buttons, left to right, each made with its text and
// stored through its pointer.
QHBoxLayout* button_row(std::initializer_list<std::pair<QPushButton**, QString>> buttons);
