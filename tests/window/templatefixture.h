#pragma once
// The outline window's template selection driven as the user does it: the
// sample database installed as the templates, a row of the template dialog
// clicked, and the title typed into the insert dialog over it.

#include "outlinefixture.h"

#include "app/title-plain-edit.h"
#include "dialogs/new-item-dlg.h"
#include "dialogs/select-template.h"
#include "frame/app-paths.h"
#include "modal-driver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace ot {

// The sample database as the templates next to the program, for the scope.
struct Templates {
    QTemporaryDir install;
    QString file = install.filePath(QStringLiteral("v6-templates.n8d"));
    QByteArray bytes;
    bool ok = false;
    Templates()
    {
        ok = QFile::copy(dbp::sample_db_path(), file)
            && QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        dbp::setInstallDirOverride(install.path());
    }
    ~Templates() { dbp::setInstallDirOverride(QString()); }
    // The file as it is now, to compare with later.
    void keep()
    {
        QFile f(file);
        bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool unchanged() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
    }
};

// What the user saw of the template selection run from the outline window.
struct TemplatePick {
    QStringList rows;  // the rows of the template dialog
    QStringList seen;  // the modal dialogs, in order
    bool picked = false;
};

// Runs the outline window's template selection: a click on the row of the
// template, OK, then in the insert dialog over it the title typed and OK.
inline TemplatePick placeFromTemplates(ot::Started& s, const QString& pick, const QString& title)
{
    TemplatePick out;
    vlmtest::onNextModal([&](QWidget* modal) {
        auto* dlg = qobject_cast<SelectTemplate*>(modal);
        if (!dlg)
            return;
        out.seen << QStringLiteral("SelectTemplate");
        out.rows = wt::rowTitles(dlg->scene());
        ProtoGItem* row = nullptr;
        for (int i = 0; i < dlg->scene()->panelCount(); ++i)
            for (ProtoGItem* r : dlg->scene()->panelAt(i)->rows())
                if (r->item()->title() == pick)
                    row = r;
        if (!row)
            return;
        const QRectF r = row->gItem()->sceneBoundingRect();
        QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                          dlg->view()->mapFromScene(QPointF(r.left() + 4, r.center().y())));
        out.picked = dlg->scene()->selectedGItem(true) == row;
        // The insert dialog runs over the template dialog: its OK.
        vlmtest::whenModal<InsertNewItemDlg>([&out, title](InsertNewItemDlg* insert) {
            out.seen << QLatin1String(insert->metaObject()->className());
            // The place the outline offers is selected once the dialog has
            // laid out its outline.
            if (!QTest::qWaitFor([insert] { return insert->selectedTopic() != nullptr; }, 2000))
                return;
            insert->titleEdit()->setFocus();
            insert->titleEdit()->selectAll();
            QTest::keyClicks(insert->titleEdit(), title);
            vlmtest::clickButton(insert, QStringLiteral("OK"));
            // A file that refused the copy leaves the dialog open.
            if (insert->isVisible())
                QTest::keyClick(insert, Qt::Key_Escape);
        });
        QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
    }, nullptr, 10000);
    QMetaObject::invokeMethod(s.p.outline(), "toggleNewItemFromTemplate");
    return out;
}

} // namespace ot
