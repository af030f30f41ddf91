#pragma once
// The text document of a note, as the note editors show it. Pictures in the
// text are the owner's image attachments: a picture name is looked up among
// their file names and answered with the attachment's 768x1024 picture.

#include <QTextDocument>

class ktComment;

class NoteDocument : public QTextDocument {
public:
    NoteDocument(ktComment* note, QObject* parent);

    // Null once the note is gone (the document itself goes later).
    ktComment* note() const { return m_note; }
    void forgetNote() { m_note = nullptr; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    ktComment* m_note;
};
