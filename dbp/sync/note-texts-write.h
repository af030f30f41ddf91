#pragma once
// New texts for many notes (a global replace or format), written as one
// change without holding the window for the length of the write.
//
// Rewriting every note's row is work on the disk in proportion to the
// notes (each changed page goes to the journal and then to the file), and
// for many notes it takes longer than the window may wait, even as one
// statement. So the write is a job's: on a connection of its own, in one
// unit, while the GUI thread serves queued calls, timers and painting (no
// user input: no command starts meanwhile). The file holds the whole change
// or none of it, also after a refused write, a close (which stops the job
// before its commit) or a kill (SQLite's journal). Memory takes the texts
// once the unit has committed, so it follows the file.
//
// A note changed meanwhile keeps its newer text: one whose text in memory
// is no longer the one its new text was made from, or whose open document
// holds typing not yet stored, is left out before the job starts, and the
// job writes a row only while it still holds the bytes read when the new
// text was made (an edit stored between then and the job's unit). Those
// bytes are read as they are kept and taken when they read as the note's
// text: a row of bytes that are no UTF-8 is written like any other.
// leftOut() tells how many notes were left so. A deleted note, or one the
// caller's scope no longer holds, is left alone too.
//
// GUI thread.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class VlmDB;
class ktComment;

namespace dbp {

class NoteTextsWrite {
public:
    // The data database, open.
    explicit NoteTextsWrite(VlmDB* db);
    ~NoteTextsWrite();
    NoteTextsWrite(const NoteTextsWrite&) = delete;
    NoteTextsWrite& operator=(const NoteTextsWrite&) = delete;

    // A note's new text, made from the text it holds now; units is what the
    // change counts (occurrences replaced, notes formatted). Holds the note
    // and reads its row on the window's connection (a note of another
    // database, or without a row, is left out).
    void add(ktComment* note, const QString& newHtml, const QString& newPlain, int units);
    size_t size() const { return m_notes.size(); }

    // While the database given is still the open data database: the job
    // under the caption writes the notes still as they were read and held
    // by inScope, the event loop served until it has ended; then memory
    // takes their texts. False when no job could start (the user was told
    // why), the job was stopped, or the file refused the unit: nothing was
    // written and memory is as it was. units gets the sum of the notes
    // written. Called while a unit of the caller is open on the window's
    // connection, the notes are written inside that unit instead, in the
    // GUI thread (the first start's preparation of a small sample).
    bool apply(const QString& caption, const std::function<bool(const ktComment*)>& inScope, int& units);
    // After an apply that returned true: the notes it left as they were
    // because they changed meanwhile (their row no longer held the text
    // read, or their open document holds typing not yet stored). A deleted
    // note, or one out of the scope, is not counted.
    int leftOut() const { return m_leftOut; }

    struct Text {
        int nid;
        QString html;    // as read
        QVariant stored; // the row's bytes then (a blob; null for NULL)
        QString newHtml;
        QString newPlain;
    };

private:
    struct Entry {
        ktComment* note; // one reference held
        Text text;
        int units;
        // The row held the text read when the new text was made.
        bool rowHeld;
    };
    bool isGone(const Entry& e, const std::function<bool(const ktComment*)>& inScope) const;
    static bool changedMeanwhile(const Entry& e);
    bool writeInCallersUnit(const std::vector<Text>& texts, const std::unordered_map<int, const Entry*>& byNid,
                            const QString& set, const QDateTime& now, int& units);

    // Compared, never followed: the database may go while events run.
    VlmDB* m_db;
    std::vector<Entry> m_notes;
    int m_leftOut = 0;
};

// Tests: called by the job between two rows of its unit (job thread).
void setNoteTextsRowHook(std::function<void(int row)> hook);

} // namespace dbp
