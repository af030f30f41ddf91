/*
 * Keeps the filter in a function-local static, built on first use, that the query functions read.
 */
#include "app/outline-filter.h"

#include "app/vlm-model.h"
#include "model/ktfolder.h"

void OutlineFilter::set(const QString& filterText)
{
    text = filterText;
    // Cleared first, so an earlier topic's id cannot survive.
    scope = 0;
    if (ktTopic* topic = selected_item_topic())
        scope = topic->id();
}

OutlineFilter& outline_filter()
{
    static OutlineFilter filter;
    return filter;
}

bool has_outline_filter()
{
    return !outline_filter().text.isEmpty();
}

QString outline_filter_text()
{
    return outline_filter().text;
}
