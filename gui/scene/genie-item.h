#pragma once
// The thumbnail preview that grows out of a row's thumbnail: the picture is
// drawn into a frame image row by row, each row shifted along a logistic
// curve, so that it rises from the bottom in a funnel and straightens out
// over the frames of the scene's time line. GUI thread only.

#include <QGraphicsRectItem>
#include <QImage>

#include <vector>

class QPixmap;

class GenieItem : public QGraphicsRectItem {
public:
    GenieItem() = default;

    // The picture to preview.
    void setSource(const QPixmap& pixmap);
    // A frame image of the item's rectangle and the curve of its rows.
    void prepare();
    // Frame 0 (next to nothing shows) to 255 (the picture unscaled at the
    // top left).
    void renderFrame(int step);

    const QImage& sourceImage() const { return m_source; }
    const QImage& frameImage() const { return m_frame; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    struct CurveRow {
        int left = 0;  // shift of the row's left edge at full strength
        int right = 0; // offset of its right edge at full strength
    };
    QImage m_source;
    QImage m_frame;
    std::vector<CurveRow> m_curve;
};
