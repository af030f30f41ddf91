/*
 * Asks for an image address and puts the image into a note editor. The window shows itself from
 * its constructor, so creating it with new is all a caller does. Insert and Cancel both end in
 * close(), which also deletes the object.
 */
#include "app/text-insert-image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QVBoxLayout>

QString TextInsertImage::exampleAddress()
{
    return QStringLiteral("http://www.example.com/images/picture.png");
}

TextInsertImage::TextInsertImage(QTextEdit* target) : QWidget(nullptr), m_target(target)
{
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel(QStringLiteral("Please specify image source. For example \"%1\"").arg(exampleAddress()), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    m_sourceEdit = new QLineEdit(this);
    layout->addWidget(m_sourceEdit);
    auto* buttons = new QHBoxLayout;
    auto* insert = new QPushButton(QStringLiteral("Insert"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(insert);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(insert, &QPushButton::released, this, &TextInsertImage::processInsert);
    connect(cancel, &QPushButton::released, this, &TextInsertImage::cancelInsert);

    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(600, 300);
    show();
    m_sourceEdit->setFocus();
}

void TextInsertImage::processInsert()
{
    const QString address = m_sourceEdit->text().trimmed();
    // The guarded pointer is null once the editor is destroyed; then, or with a blank address, the
    // window just closes.
    if (!address.isEmpty() && m_target) {
        QTextImageFormat image;
        image.setName(address);
        // textCursor() returns a copy, but inserting through it changes the editor's document,
        // replacing any selected text.
        m_target->textCursor().insertImage(image);
    }
    close();
}

void TextInsertImage::cancelInsert()
{
    close();
}
