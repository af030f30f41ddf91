#pragma once
// Failed consistency checks of the data layer.
//
// A failed check writes one warning line
//   "[error]" <source unit> ":" <line> " [stack]:" <stack text> ":" <message>
// and the caller falls back as its own rules say. Each .cpp defines VLM_UNIT
// (the source unit named in the line) before using VLM_FAIL.

#include <QLoggingCategory>
#include <QString>

// Debug lines of the data layer. They are written only when asked for
// (VLM_PRINT_DEBUG_MSG=YES, or a test that reads them); otherwise their
// arguments, often the debug texts of objects, are not even built.
Q_DECLARE_LOGGING_CATEGORY(vlmLog)

namespace vlm {

// The stack text every failed-check line carries; we keep no stack walker.
QString call_stack_text();

void failedCheck(const char* unit, int line, const QString& message);

// Switches the debug lines of the data layer on or off.
void setDebugLines(bool on);

} // namespace vlm

using vlm::call_stack_text;

#define VLM_FAIL(msg) ::vlm::failedCheck(VLM_UNIT, __LINE__, (msg))
