#pragma once
// The GUI model's shared brush and pen for scene items that paint outside
// a running program (tests, harnesses): the model's own values when there
// is a model, its default colours otherwise. GUI thread only.

#include "app/vlm-model.h"

#include <QBrush>
#include <QColor>
#include <QPen>

inline QBrush model_selection_brush()
{
    const VlmModel* model = mainModel();
    return model ? model->selectionBrush : QBrush(QColor(0xb6, 0xbd, 0xd2));
}

inline QPen model_neutral_pen()
{
    const VlmModel* model = mainModel();
    return model ? model->neutralPen : QPen(QColor(0x80, 0x80, 0x80));
}
