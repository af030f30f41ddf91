#pragma once
// Failed consistency checks of the data layer.
//
// A failed check writes one warning line
//   "[error]" <source unit> ":" <line> " [stack]:" <stack text> ":" <message>
// and the caller falls back as its own rules say. Each .cpp defines VLM_UNIT
// (the source unit named in the line) before using VLM_FAIL.

#include <QString>

namespace vlm {

// The stack text every failed-check line carries; we keep no stack walker.
QString call_stack_text();

void failedCheck(const char* unit, int line, const QString& message);

} // namespace vlm

using vlm::call_stack_text;

#define VLM_FAIL(msg) ::vlm::failedCheck(VLM_UNIT, __LINE__, (msg))
