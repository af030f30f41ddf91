#pragma once
// Text operations over the notes of many items at once: merge a character
// format into them, replace a text, or search one.
//
// Scopes: 1 the note editor in use; 2 the descendants of the topic given by
// oid (not the topic itself); 3 (and 0) every item below the data
// database's root. Any other scope does nothing.
//
// Format and replace refuse to run while the data database is closed or a
// background job runs. Over a subtree they hold a reference on every item
// they collected (an item deleted meanwhile is skipped, never touched after
// it was freed) and have a job write all the new texts in one unit while
// the window goes on (NoteTextsWrite): a file that cannot take the changes
// keeps none of them, memory takes them only once the file has, and a note
// changed meanwhile keeps its newer text. GUI thread only.

#include <QString>

class QTextCharFormat;
class QTextEdit;

namespace gui {

// Ends with the box "Formated %1 notes(s) in %2 topic(s)" (" of '%3'
// project" for a topic other than the root), unless silent. Over a subtree
// the counts are of the notes written; notes left out because they changed
// meanwhile are named on a line of their own in the box.
void formatGlobalText(const QTextCharFormat& format, int scope, int oid, bool silent);
// Ends with the box "Replaced %1 occurrence(s) ..." in every scope.
void replaceGlobalText(const QString& search, const QString& replacement, int scope, int oid);
// Scope 1 selects the next occurrence in the note editor in use (wrapping
// once to the start); scopes 2 and 3 run the list-view search.
void searchGlobalText(const QString& text, int scope, int oid);

// Replaces every occurrence (ignoring case) from the start of the editor's
// document; a replacement is never searched again. The count.
int replaceInEditor(QTextEdit* editor, const QString& search, const QString& replacement);

} // namespace gui
