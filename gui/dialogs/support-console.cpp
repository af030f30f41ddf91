/*
 * Runs the typed support commands and the window that takes them. The window passes its text to
 * runSupportCommand, which finds the handler by prefix and gives it the rest of the text as
 * argument. A handler returns whether the command counts as accepted: true closes the window,
 * false leaves it open, and a separate flag marks commands that matched nothing. Handlers report
 * to the user in message boxes or by speech. The SQL commands are also bound to the support level,
 * and the changing one reloads the database afterwards.
 */
#include "dialogs/support-console.h"

#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/support-sql.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/speech-services.h"
#include "frame/window-services.h"
#include "sync/autotest-runner.h"
#include "sync/bk-job.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using dbp::message_box;

namespace {

const char* const kSentence = "VelmoraOrganizer brings best methods popular in data management software.";

void tell(const QString& text)
{
    // The text goes through "%s" because it can contain a file path, whose percent signs must not
    // be read as format codes.
    qWarning("%s", qUtf8Printable(text));
    message_box(text);
}

// The result tells whether the command is done, not whether a file was deleted: a missing file
// also gives true, as there is nothing left to drop. Only a failed removal gives false.
bool dropToken()
{
    const QString path = dbp::dbox_tokens_path();
    if (!QFile::exists(path)) {
        tell(QStringLiteral("Dropbox Token File not found: %1").arg(path));
        return true;
    }
    if (!QFile::remove(path)) {
        tell(QStringLiteral("Failed to remove Dropbox Token File: %1 Please reboot your computer.").arg(path));
        return false;
    }
    tell(QStringLiteral("Dropbox Token File was deleted."));
    return true;
}

bool setSupportLevel(int level)
{
    AppSettings::setSupportLevel(level);
    if (level > 0)
        AppSettings::setWebWelcome(0);
    // The level shown is read back from the settings, not taken from the argument.
    message_box(QStringLiteral("Command accepted. Set support level: %1. You need to restart application to apply changes.")
                    .arg(AppSettings::supportLevel()));
    return true;
}

bool locateSyid(const QString& syid)
{
    qCDebug(vlmLog, "search4syid: %s", qUtf8Printable(syid));
    // The model's one lookup: found when an item of the outline has the
    // identity, true when the outline shows it.
    bool found = false;
    // There are three outcomes. An item shown in the outline gives true; an unknown identity and
    // an item that exists but is not shown each get their own message and give false, so the
    // console stays open.
    if (locate_by_syid(syid, found, 1))
        return true;
    if (!found) {
        message_box(QStringLiteral("Failed to locate item in database by SYID %1. Item was deleted or SYID was changed")
                        .arg(syid));
        return false;
    }
    message_box(QStringLiteral("DB record found and retired are enabled but still can't find item in the outline by "
                               "SYID. The DB object could be orphaned."));
    qWarning("failed to locate item by SYID %s", qUtf8Printable(syid));
    return false;
}

// SQL reaches past every rule of the program, so it is offered only to
// someone a support case has raised the level for.
bool sqlAllowed()
{
    if (AppSettings::supportLevel() > 0)
        return true;
    message_box(QStringLiteral("SQL commands work only above support level 0."));
    return false;
}

bool runSql(const QString& statement)
{
    // The level is tested first and explains a refusal in a box. The idle test keeps the
    // statement, and the closing of the database further down, from happening while a background
    // job is at work.
    if (!sqlAllowed() || !dbp::isBKJobIdle())
        return false;
    // Checked before the confirmation, so the user is not asked to confirm a statement that is
    // refused anyway. Past this test the text is empty, so whatever it holds after the run comes
    // from the run itself.
    QString refusal = dbp::supportSqlRefusal(dbp::dataDB()->connection(), statement, false);
    if (!refusal.isEmpty()) {
        message_box(refusal);
        return false;
    }
    if (!dbp::confirm_box(QStringLiteral("Please confirm running SQL:'%1'").arg(statement)))
        return false;
    // The editors' typing goes in first, so the statement sees it and does
    // not get overwritten by it afterwards.
    dbp::save_open_notes();
    if (!dbp::runSupportSql(statement, &refusal)) {
        if (!refusal.isEmpty())
            message_box(refusal);
        return false;
    }
    // The tree in memory no longer matches the file: close (with the final
    // save) and load it again.
    dbp::closeDataDB(true);
    dbp::reopenLastDB();
    return true;
}

// Shows a value and, unlike runSql, asks for no confirmation, saves no open notes and reloads
// nothing. The refusal text alone decides about failure, so an empty value is still shown as a
// result.
bool querySql(const QString& statement)
{
    if (!sqlAllowed())
        return false;
    QString refusal;
    const QString value = dbp::querySupportSql(statement, &refusal);
    if (!refusal.isEmpty()) {
        message_box(refusal);
        return false;
    }
    message_box(value);
    return true;
}

// An argument is stored before speech restarts; without one the stored filter stays. So "voice:"
// alone just restarts speech and speaks the sample sentence.
bool setVoice(const QString& filter)
{
    if (!filter.isEmpty())
        AppSettings::setVoiceFilter(filter);
    dbp::speechServices().reinitSpeech();
    dbp::speechServices().speakText(QString::fromLatin1(kSentence));
    return true;
}

bool setVoiceRate(const QString& arg)
{
    const int rate = arg.toInt();
    // Both ends are allowed: -9 and 9 pass, while 12 is reported before anything is stored or
    // restarted.
    if (rate < -9 || rate > 9) {
        message_box(QStringLiteral("Invalid rate value '%1'").arg(rate));
        return true;
    }
    AppSettings::setVoiceRate(rate);
    dbp::speechServices().reinitSpeech();
    dbp::speechServices().speakText(QString::fromLatin1(kSentence));
    return true;
}

bool setVoiceTag(const QString& arg)
{
    // Any number other than 0 switches the tag on. An empty argument or plain text converts to 0,
    // so "voicetag:1" means on and "voicetag:" means off.
    const bool on = arg.toInt() != 0;
    AppSettings::setVoiceTag(on);
    dbp::speechServices().speakText(on ? QStringLiteral("Voice tag is ON") : QStringLiteral("Voice tag is OFF"));
    return true;
}

bool listCommands()
{
    message_box(QStringLiteral("drop-token:\nextra:\nextra:!\nsyid:\nsql:\nsql-sel:\nvoice:\nvoicerate:\nvoicetag:\n"
                               "autotest:"));
    return true;
}

} // namespace

bool runSupportCommand(const QString& command, bool& recognised)
{
    recognised = true;
    // Compared as a whole and without regard to case, since it takes no argument. With text after
    // the colon it does not match here, and as the table has no entry for it, it ends as not
    // recognised.
    if (command.compare(QLatin1String("drop-token:"), Qt::CaseInsensitive) == 0)
        return dropToken();

    using Handler = bool (*)(const QString&);
    // The first matching prefix wins, so the order matters: "extra:!" must stand before "extra:",
    // which it also starts with, or it would set level 1 instead of 0. The other prefixes do not
    // overlap, because the colon ends the word: "sql-sel:" does not start with "sql:".
    static const struct {
        const char* prefix;
        Handler run;
    } commands[] = {
        {"extra:!", [](const QString&) { return setSupportLevel(0); }},
        {"extra:", [](const QString&) { return setSupportLevel(1); }},
        {"syid:", locateSyid},
        {"sql:", runSql},
        {"sql-sel:", querySql},
        {"voice:", setVoice},
        {"voicerate:", setVoiceRate},
        {"voicetag:", setVoiceTag},
        {"autotest:",
         [](const QString& arg) {
             dbp::runSyncAutoTest(arg.toInt());
             return true;
         }},
        {"list:", [](const QString&) { return listCommands(); }},
    };
    for (const auto& c : commands) {
        // Case counts here, and the argument is passed on untrimmed: "syid:A1" hands over "A1",
        // while "syid: A1" keeps the leading space.
        const QLatin1String prefix(c.prefix);
        if (command.startsWith(prefix))
            return c.run(command.mid(prefix.size()));
    }
    qCDebug(vlmLog, "Command not recognized %s", qUtf8Printable(command));
    // Tells an unknown command from a known one that returned false; acceptCommand reports only
    // the unknown one.
    recognised = false;
    return false;
}

SupportWindow::SupportWindow() : QDialog(nullptr)
{
    auto* text = new QLabel(
        QStringLiteral("This option is designed for processing of special support tickets and testing specific cases. "
                       "Normally you shouldn't invoke the command and usage is limited to special beta test group. "
                       "Press 'Cancel' unless you were specifically instructed.\nCurrent debug level: %1")
            .arg(AppSettings::supportLevel()));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);

    m_command = new QLineEdit;
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(new QLabel(QStringLiteral("Command:")));
    commandRow->addWidget(m_command);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    // Enter in the command line runs the command.
    ok->setDefault(true);
    connect(cancel, &QPushButton::released, this, &SupportWindow::cancelWindow);
    connect(ok, &QPushButton::released, this, &SupportWindow::acceptCommand);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(commandRow);
    layout->addLayout(buttons);

    setModal(true);
    m_command->setFocus();
    // Must come last: it blocks until the window closes, so widgets and connections have to be
    // complete by now.
    exec();
}

void SupportWindow::cancelWindow()
{
    reject();
}

void SupportWindow::acceptCommand()
{
    const QString text = m_command->text();
    bool recognised = true;
    // The command runs while the window is still open, so its boxes appear before the console
    // closes. On false the typed text stays for correction.
    if (runSupportCommand(text, recognised)) {
        accept();
        return;
    }
    if (!recognised)
        message_box(QStringLiteral("Command not recognized: %1)").arg(text));
}

void showSupportWindow()
{
    // The constructor returns only after the window has closed, so the local object is not
    // destroyed while it is showing.
    SupportWindow window;
}
