#pragma once
// A small window that asks for the web address of an image and inserts the
// image at the cursor of a note editor (its insert-image-from-address
// command). It is application-modal and deletes itself when closed.

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QTextEdit;

class TextInsertImage : public QWidget {
    Q_OBJECT
public:
    // Builds, sizes (600 x 300) and shows the window with the focus on the
    // address line.
    explicit TextInsertImage(QTextEdit* target);

    QLineEdit* sourceEdit() const { return m_sourceEdit; }
    static QString exampleAddress();

public slots:
    // A non-blank address is inserted as an image at the target's cursor
    // (what "<img src='...'>" inserts, but the address is the image's name
    // whatever it contains: it is never parsed as markup); then the window
    // closes.
    void processInsert();
    void cancelInsert();

private:
    QLineEdit* m_sourceEdit = nullptr;
    // Not owned; the note editor may go while the window is open.
    QPointer<QTextEdit> m_target;
};
