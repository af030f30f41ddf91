/*
 * Formats failed checks into one warning line and switches the category's debug lines through Qt's
 * filter rules.
 */
#include "frame/diag.h"

#include <QtGlobal>

// Off until switched on: the minimum level is info.
Q_LOGGING_CATEGORY(vlmLog, "vlm", QtInfoMsg)

namespace vlm {

void setDebugLines(bool on)
{
    QLoggingCategory::setFilterRules(on ? QStringLiteral("vlm.debug=true") : QString());
}

QString call_stack_text()
{
    return QStringLiteral("---");
}

void failedCheck(const char* unit, int line, const QString& message)
{
    // The last two texts go in through one arg() call, so a "%1" inside the message stays as it
    // is.
    const QString text = QStringLiteral("[error]%1:%2 [stack]:%3:%4")
                             .arg(QLatin1String(unit))
                             .arg(line)
                             .arg(call_stack_text(), message);
    qWarning("%s", qUtf8Printable(text));
}

} // namespace vlm
