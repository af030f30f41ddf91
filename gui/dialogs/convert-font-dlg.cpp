/*
 * Two modal dialogs that run through exec() and leave their outcome in public members, which the
 * launcher functions read once the event loop has ended. ConvertDlg does its work inside the
 * button's slot, so runConvertDialog only looks at converted. FormatFontDlg changes no notes
 * itself: it sets accepted, and formatNotesFont then reads the widgets of the closed dialog and
 * applies the choice. Both dialogs live on the launcher's stack, so everything needed from them
 * must be read before it returns.
 */
#include "dialogs/convert-font-dlg.h"

#include "app/global-text.h"
#include "db/app-settings.h"
#include "dialogs/search-box.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#define VLM_UNIT "SearchBox"

// --- convert -------------------------------------------------------------------------

ConvertDlg::ConvertDlg(ktTopic* t) : QDialog(qobject_cast<QWidget*>(dbp::mainWindow())), topic(t)
{
    auto* layout = new QVBoxLayout(this);
    auto* topicLabel = new QLabel(QStringLiteral("%1: %2").arg(topic->typeName(), topic->title()));
    // The title is free text; without this QLabel would guess the format and render a title that
    // looks like HTML.
    topicLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(topicLabel);
    auto* row = new QHBoxLayout;
    auto* form = new QFormLayout;
    // One direction is offered per dialog, fixed by the folder type at this moment; whatever is
    // not ft_PROJECT gets the way to a project.
    if (topic->folderType() == ktTopic::ft_PROJECT) {
        convertButton = new QPushButton(QStringLiteral("Convert Project to generic topic"));
        connect(convertButton, &QPushButton::released, this, &ConvertDlg::convertProject2Topic);
        form->addRow(QStringLiteral("Convert:"), convertButton);
    } else {
        convertButton = new QPushButton(QStringLiteral("Convert generic topic to Project"));
        connect(convertButton, &QPushButton::released, this, &ConvertDlg::convertTopic2Project);
        form->addRow(QStringLiteral("Convert:"), convertButton);
        QString reason;
        // A refusal leaves the button visible but disabled, with the reason filled in by the call
        // beside it. Otherwise reasonLabel stays null, so test it before use.
        if (!topic->canConvertToProject(reason)) {
            convertButton->setEnabled(false);
            reasonLabel = new QLabel(reason);
            reasonLabel->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
            form->addRow(QStringLiteral("Convert disabled:"), reasonLabel);
        }
    }
    row->addLayout(form);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    connect(cancelButton, &QPushButton::released, this, &ConvertDlg::cancelWindow);
    row->addWidget(cancelButton);
    layout->addLayout(row);
    setModal(true);
}

void ConvertDlg::convertTopic2Project()
{
    bool refused = false;
    // Copied before the conversion, so the message names the topic by the title the user saw in
    // the dialog.
    const QString title = topic->title();
    converted = topic->convertTopicToProject(&refused);
    close();
    // Said once the dialog is closed; the topic stays what the file holds.
    if (refused)
        dbp::message_box(QStringLiteral("Failed to store the conversion of '%1': it is not a project.").arg(title));
}

void ConvertDlg::convertProject2Topic()
{
    bool refused = false;
    const QString title = topic->title();
    converted = topic->convertProjectToTopic(&refused);
    close();
    // As in the other direction, converted is already set here, so what runConvertDialog returns
    // does not depend on this box.
    if (refused)
        dbp::message_box(QStringLiteral("Failed to store the conversion of '%1': it is still a project.").arg(title));
}

void ConvertDlg::cancelWindow()
{
    // Closing by the window frame does not come through here, but converted is then still false
    // from its initializer, so both ways out give the caller null.
    converted = false;
    close();
}

ktTopic* runConvertDialog(ktTopic* topic)
{
    // The constructor reads the topic's type and title at once, so null has to be stopped here.
    if (!topic)
        return nullptr;
    ConvertDlg dlg(topic);
    dlg.exec();
    // The result of exec() is of no use: the slots end the dialog with close(), which counts as a
    // rejection even after a conversion.
    return dlg.converted ? topic : nullptr;
}

// --- notes font ----------------------------------------------------------------------

FormatFontDlg::FormatFontDlg()
{
    auto* layout = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    fontCheck = new QCheckBox(QStringLiteral("Font"));
    fontCombo = new QFontComboBox;
    grid->addWidget(fontCheck, 0, 0);
    grid->addWidget(fontCombo, 0, 1);
    sizeCheck = new QCheckBox(QStringLiteral("Size"));
    sizeCombo = new QComboBox;
    grid->addWidget(sizeCheck, 1, 0);
    grid->addWidget(sizeCombo, 1, 1);
    scopeCombo = new QComboBox;
    grid->addWidget(new QLabel(QStringLiteral("Scope:")), 2, 0);
    grid->addWidget(scopeCombo, 2, 1);
    layout->addLayout(grid);
    auto* buttons = new QVBoxLayout;
    okButton = new QPushButton(QStringLiteral("OK"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::released, this, &FormatFontDlg::acceptlWindow);
    connect(cancelButton, &QPushButton::released, this, &FormatFontDlg::cancelWindow);
    connect(fontCheck, &QCheckBox::toggled, this, &FormatFontDlg::toggledFont);
    connect(sizeCheck, &QCheckBox::toggled, this, &FormatFontDlg::toggledSize);
    setModal(true);

    // The id belongs to the scopes just filled in; formatNotesFont passes it on together with the
    // scope chosen.
    scopeProjectId = fillScopeCombo(scopeCombo, 1);
    for (int size : QFontDatabase::standardSizes())
        sizeCombo->addItem(QString::number(size));
    const QString family = AppSettings::fontFamily().trimmed();
    if (!family.isEmpty())
        fontCombo->setCurrentIndex(fontCombo->findText(family, Qt::MatchExactly));
    // The 'g' format turns 12.0 into "12", which matches an entry. A stored 10.5 matches none,
    // findText gives -1 and the combo shows no size; if Size is then ticked without a choice, the
    // empty text reads as 0 and formatNotesFont skips it.
    const double size = AppSettings::fontSize();
    if (size > 0)
        sizeCombo->setCurrentIndex(sizeCombo->findText(QString::number(size, 'g'), Qt::MatchExactly));
    // The check boxes start unticked and toggled is sent only on a change, so the combos must be
    // disabled by hand to agree with them.
    fontCombo->setEnabled(false);
    sizeCombo->setEnabled(false);
}

void FormatFontDlg::acceptlWindow()
{
    qCDebug(vlmLog) << "<<< FormatFontDlg::acceptlWindow";
    // An accepted dialog therefore has at least one box ticked; otherwise it stays open after the
    // message.
    if (!fontCheck->isChecked() && !sizeCheck->isChecked()) {
        dbp::message_box(QStringLiteral("Check box on the left to apply changes."));
        return;
    }
    accepted = true;
    close();
}

void FormatFontDlg::cancelWindow()
{
    accepted = false;
    close();
}

void FormatFontDlg::toggledFont(bool on)
{
    // Only the enabled state changes. Unticking keeps the value in the combo, which is why
    // formatNotesFont asks the check box and not the combo.
    fontCombo->setEnabled(on);
}

void FormatFontDlg::toggledSize(bool on)
{
    sizeCombo->setEnabled(on);
}

void formatNotesFont()
{
    FormatFontDlg dlg;
    dlg.exec();
    if (!dlg.accepted)
        return;
    // Starts without properties and gets only the ticked ones: with Size alone ticked at 12, it
    // carries 12 points and no family. Each value applied is also saved, and the next dialog
    // preselects it.
    QTextCharFormat format;
    if (dlg.fontCheck->isChecked()) {
        const QString family = dlg.fontCombo->currentFont().family();
        format.setFontFamily(family);
        AppSettings::setFontFamily(family);
    }
    if (dlg.sizeCheck->isChecked()) {
        const double size = dlg.sizeCombo->currentText().toDouble();
        if (size > 0) {
            format.setFontPointSize(size);
            AppSettings::setFontSize(size);
        }
    }
    gui::formatGlobalText(format, currentScope(dlg.scopeCombo), dlg.scopeProjectId, false);
}
