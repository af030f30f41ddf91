#pragma once
// The large picture of an album card: paints the image shown, reacts to a
// click on an image that is still missing, and takes image files dropped
// from the desktop into the card's item's album.

#include <QWidget>

class NoteCardView;
class ktImageAttachment;

class ImagePreview : public QWidget {
public:
    // The card holder (not owned) may be null; drops are accepted from the
    // start.
    explicit ImagePreview(NoteCardView* cardHolder, QWidget* parent = nullptr);
    // Releases the image shown.
    ~ImagePreview() override;

    ktImageAttachment* image() const { return m_image; }
    // Holds a reference on the image shown (null shows nothing).
    void setImage(ktImageAttachment* image);
    void clearImage();

protected:
    // Activates the card; on an image whose download is pending, tells so;
    // on a missing image with a source, offers to resolve the images.
    void mousePressEvent(QMouseEvent* event) override;
    // The 768 x 1024 picture fitted into the contents rectangle, or the
    // wait or missing-image mark.
    void paintEvent(QPaintEvent* event) override;
    // Accepts another image tab, or URLs that name image files.
    void dragEnterEvent(QDragEnterEvent* event) override;
    // URLs go to drop_image_files for the card's item, appended; an image
    // tab changes nothing.
    void dropEvent(QDropEvent* event) override;

private:
    NoteCardView* m_card;
    ktImageAttachment* m_image = nullptr;
};
