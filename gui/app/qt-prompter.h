#pragma once
// The boxes of the running program: the Qt form of the prompter seam,
// registered by main at start-up.

#include "frame/prompter.h"

class QtPrompter : public dbp::Prompter {
public:
    void message(const QString& text) override;
    void errorBox(const QString& message) override;
    void detailedBox(const QString& mainText, const QString& informativeText) override;
    Button question(const QString& title, const QString& text, int buttons, Button defaultButton) override;
    Button questionOver(QObject* parent, const QString& title, const QString& text, int buttons,
                        Button defaultButton) override;
    int choice(const QStringList& entries, int current, const QString& label) override;
    int comboChoice(const QStringList& entries, int current, const QString& label,
                    const QStringList& extraButtons) override;
    QString edit(const QString& text, const QString& label, bool selectAll) override;
    QString password(const QString& hint, const QString& title) override;
    QString fileDialog(const QString& kind, const QString& caption, const QString& dir,
                       const QString& filter) override;
    QStringList openFileNames(const QString& caption, const QString& dir, const QString& filter) override;
    int popupMenu(const QStringList& entries) override;
    int popupMenuAt(QObject* parent, const QPoint& globalPos, const QStringList& entries) override;
};

// Registers one QtPrompter for the process (main calls it once).
void installQtPrompter();
