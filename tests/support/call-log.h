#pragma once
// The list the test recorders write their calls to, as text, in the order
// they came. Recorders share it as a virtual base, so a fixture that records
// several windows gets one list.

#include "model/ktitem.h"

#include <QString>
#include <QStringList>

namespace vlmtest {

struct CallLog {
    QStringList calls;

    // The calls that start with the prefix.
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& c : calls)
            n += c.startsWith(prefix);
        return n;
    }
    static QString titleOf(const ktItem* item) { return item ? item->title() : QStringLiteral("null"); }
};

} // namespace vlmtest
