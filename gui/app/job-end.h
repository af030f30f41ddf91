#pragma once
// The end of a background job meets a user who went on working while it
// ran: typing a note or a title, selecting rows. Every end that selects,
// re-points or refreshes anything goes through here, so that what the user
// types lands in the item whose editor showed it when the key was typed:
//
// - first, every note edited and every title typed into a card's form is
//   stored into its own item (the editors stay as they are: open, with the
//   keyboard and the cursor where they were; an in-place title editor holds
//   its item and applies to it alone);
// - the job's result is selected only when the user did nothing while the
//   job ran; otherwise the selection and the keyboard stay where the user
//   put them, and the status bar says where the result is.
//
// GUI thread only.

#include <QString>

class ktItem;

class JobEnd {
public:
    // The end of the job that holds the job slot now, or that held it last
    // (the end of a job whose thread has gone).
    JobEnd();

    // From now on, every key and mouse button pressed in a window of the
    // program while a job holds the slot is noted with that job. Presses in
    // a dialog box (the job's own questions, a file or password box) are
    // answers, not work. And while a command waits for its job (a
    // JobWaitScope, sync/bk-job.h), input made to the windows open when the
    // wait began is refused where it is made: a busy cursor shows it, and
    // the first refused key or click says in the status bar "Keys and
    // clicks are not taken while '<what>' runs.". Set up once; the main
    // window does it at start.
    static void watchUserInput();

    // The user pressed a key or a mouse button in a window of the program
    // while this job ran.
    bool userActed() const { return m_userActed; }

    // Stores every open note's edits and every card form's typed title
    // into their own items, leaving the editors as they are.
    static void storeTypedTexts();

    // The end of a job that made a new item, before it shows it: stored
    // texts first; then whether the end may select the item (true when the
    // user did nothing while the job ran and the item stands in the open
    // outline). Otherwise the outline is rebuilt, the selection kept, and
    // when the item stands the status bar says "<what> '<title>' is under
    // '<parent>'.".
    bool maySelect(ktItem* item, const QString& what) const;

    // The text, in the status bar for a while after the job's progress has
    // gone.
    static void tell(const QString& text);

private:
    bool m_userActed = false;
};
