#include "app/job-end.h"

#include "app/main-policy.h"
#include "app/main-services.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "sync/bk-job.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// The number of the last job during which the user pressed a key or a
// mouse button in a window of the program; 0 for none.
int g_actedDuringJob = 0;

class UserInputWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        if (!dbp::isBKJobRunning())
            return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (!widget || qobject_cast<const QDialog*>(widget->window()))
            return false;
        g_actedDuringJob = dbp::bkJobNumber();
        return false;
    }
};

} // namespace

JobEnd::JobEnd() : m_userActed(g_actedDuringJob != 0 && g_actedDuringJob == dbp::bkJobNumber()) {}

void JobEnd::watchUserInput()
{
    static QPointer<QObject> watch;
    if (watch || !qApp)
        return;
    watch = new UserInputWatch(qApp);
    qApp->installEventFilter(watch);
}

void JobEnd::storeTypedTexts()
{
    dbp::save_open_notes();
}

bool JobEnd::maySelect(ktItem* item, const QString& what) const
{
    if (!item)
        return false;
    // A refused store opens a box, in whose loop the item may go.
    const HeldItem held(item);
    storeTypedTexts();
    const bool stands = dbp::isDataDBOpen() && held->dataDb() == dbp::dataDB() && held->parentTopic();
    if (stands && !m_userActed)
        return true;
    mainServices().updateMainView(op_UNKNOWN, false);
    if (stands)
        tell(QStringLiteral("%1 '%2' is under '%3'.").arg(what, held->title(), held->parentTopic()->title()));
    return false;
}

void JobEnd::tell(const QString& text)
{
    mainServices().tellJobResult(text);
}
