#pragma once
// The wait cursor while a long step runs in the GUI thread.

namespace dbp {

// The wait cursor for the life of the scope (GUI thread of a GUI
// application; elsewhere it does nothing).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_set = false;
};

} // namespace dbp
