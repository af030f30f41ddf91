#pragma once
// Every test executable links the wiring guard: Qt's own warnings of a
// binding by name that does not resolve ("No such method", "No such slot",
// "No such signal", a failed QObject::connect, a failed
// QMetaObject::invokeMethod or QMetaMethod::invoke) fail the test function
// that is running, or, outside one or off the GUI thread, the whole run.
// The program's binders word their failed checks the same way, so a command
// bound to a slot that does not exist fails every test that builds it.
//
// The guard sees every message whatever handler a test installs (the test
// library's, a capture of warning lines, the run log's): it stands in front
// of them all.

#include <QString>

namespace vlmtest {

// Whether the message is such a warning.
bool isWiringFault(const QString& message);

// While alive, wiring faults are counted instead of failing the test: for
// the tests of a binder's own report.
class ExpectWiringFaults {
public:
    ExpectWiringFaults();
    ~ExpectWiringFaults();
    ExpectWiringFaults(const ExpectWiringFaults&) = delete;
    ExpectWiringFaults& operator=(const ExpectWiringFaults&) = delete;
    // The faults seen since this scope began.
    int count() const;

private:
    int m_start;
};

} // namespace vlmtest
