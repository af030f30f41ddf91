/*
 * Compares two files by starting an external program and blocking until it exits. run_diff_program
 * goes to the registered DiffProgram, or to ProcessDiff when none is set; that one reads the
 * program's name from the settings file at each run, so a changed setting applies to the next
 * comparison.
 */
#include "frame/diff-program.h"

#include "db/app-settings.h"
#include "frame/prompter.h"

#include <QProcess>
#include <QSettings>

namespace dbp {

namespace {

const char* const kSettingKey = "diff-program";
const char* const kDefaultProgram = "gvimdiff";

class ProcessDiff : public DiffProgram {
public:
    bool compare(const QString& left, const QString& right) override
    {
        const QString program = diffProgramName();
        QProcess process;
        process.setProgram(program);
        process.setArguments({left, right});
        // The program's own window is what the user looks at; its output
        // goes where ours goes.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start();
        if (!process.waitForStarted()) {
            qWarning("failed to start diff program %s: %s", qUtf8Printable(program),
                     qUtf8Printable(process.errorString()));
            message_box(QStringLiteral("Failed to start the diff program '%1'.").arg(program));
            return false;
        }
        // -1 lifts the 30-second default; after a timeout the local QProcess would be destroyed
        // and kill the program still in use. The exit code is not read, so true does not mean the
        // files were equal.
        process.waitForFinished(-1);
        return true;
    }
};

ProcessDiff g_process;
DiffProgram* g_program = nullptr;

} // namespace

void setDiffProgram(DiffProgram* program)
{
    g_program = program;
}

QString diffProgramName()
{
    QSettings s(AppSettings::settingsFilePath(), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    const QString name = s.value(QLatin1String(kSettingKey)).toString().trimmed();
    return name.isEmpty() ? QString::fromLatin1(kDefaultProgram) : name;
}

void setDiffProgramName(const QString& program)
{
    AppSettings::writeValue(QLatin1String(kSettingKey), program.trimmed());
}

bool run_diff_program(const QString& left, const QString& right)
{
    return (g_program ? *g_program : static_cast<DiffProgram&>(g_process)).compare(left, right);
}

} // namespace dbp
