#pragma once
// The external program that compares two files side by side (the code-folder
// sync's "Diff" buttons). It is started with an argument list, never through
// a shell, and waited for until it exits; the window does not respond
// meanwhile. Which program runs is the setting "diff-program" in v6.ini,
// "gvimdiff" by default: a program name found on the PATH or a full path.
//
// Tests register a recorder instead of the real program.

#include <QString>

namespace dbp {

class DiffProgram {
public:
    virtual ~DiffProgram() = default;
    // Shows the two files and returns when the program has ended. False when
    // it could not be started.
    virtual bool compare(const QString& left, const QString& right) = 0;
};

// Registers the program (not owned); null restores the real one.
void setDiffProgram(DiffProgram* program);

// The setting's program: trimmed, "gvimdiff" when empty or missing.
QString diffProgramName();
void setDiffProgramName(const QString& program);

// Runs the registered program on the two files. When the real program cannot
// be started the user is told so ("Failed to start the diff program '%1'.")
// and false is returned.
bool run_diff_program(const QString& left, const QString& right);

} // namespace dbp
