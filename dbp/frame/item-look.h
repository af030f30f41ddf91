#pragma once
// How an item looks: the colours of the item palette with their names and
// text contrast, the font-attribute word, and the edges of a mark's
// rectangle.

#include <QColor>
#include <QString>
#include <QStringList>

class QFont;
class QRectF;

namespace dbp {

// Number of colours in the item palette (indexes 0 to 18).
constexpr int kPaletteSize = 19;

// The palette colour of the index; opaque black outside 0 to 18. Every
// caller passes palette 0.
QColor paletteColor(int index, int palette = 0);
// "Black" ... "White" for 0 to 15, "Undefined" for any other index.
QString colorName(int index);
// The text colour to draw on a background colour: fixed white or black for
// the listed palette and GUI colours, else the inverse (alpha 0xff).
QColor contrastColor(const QColor& background);
// Opaque white for pure black, otherwise the colour lightened by 300.
QColor lighterColor(const QColor& color);

// Font-attribute word: bit 0 bold, 1 italic, 2 strike-out, 3 underline,
// bits 6-7 size class (0 normal, 1 to 3 larger).
// Extra points of a size class: 1 -> 4, 2 -> 6, 3 -> 8; else "INVALID font
// size" and 0.
int fontSizeDelta(int sizeClass);
void applyFontAttributes(quint32 attributes, QFont& font);
// An item keeps its font-attribute word and its colour index as a pair of
// 32-bit words; a new item's pair is all 0.
void zeroPair(quint32 (&pair)[2]);

// Edges of a floating rectangle, each truncated toward zero (right = x +
// width, bottom = y + height, no minus one).
struct RectEdges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
void rectToEdges(const QRectF& rect, RectEdges& edges);

} // namespace dbp
