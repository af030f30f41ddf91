#pragma once
// The prompter a benchmark installs for its lifetime: a user who lets every
// command go on (each question answered with Yes, else OK; messages taken
// as read). An error box is printed, as it means the figure is not what it
// claims.

#include "frame/prompter.h"

#include <cstdio>

class YesPrompter : public dbp::Prompter {
public:
    YesPrompter() { dbp::setPrompter(this); }
    ~YesPrompter() override { dbp::setPrompter(nullptr); }
    YesPrompter(const YesPrompter&) = delete;
    YesPrompter& operator=(const YesPrompter&) = delete;

    void message(const QString&) override {}
    void errorBox(const QString& m) override { std::fprintf(stderr, "error box: %s\n", qPrintable(m)); }
    Button question(const QString&, const QString&, int buttons, Button) override
    {
        return (buttons & Yes) ? Yes : Ok;
    }
    int choice(const QStringList&, int current, const QString&) override { return current; }
    int comboChoice(const QStringList&, int current, const QString&, const QStringList&) override { return current; }
    QString edit(const QString& text, const QString&, bool) override { return text; }
    QString password(const QString&, const QString&) override { return QString(); }
    QString fileDialog(const QString&, const QString&, const QString&, const QString&) override { return QString(); }
    int popupMenu(const QStringList&) override { return -1; }
};
