/*
 * Turns the numbers an item stores into Qt colours, font settings and integer edges. The functions
 * keep no state: colours come from constant tables searched by index or by exact value, and
 * results are returned or written into the caller's object. An index or size class outside its
 * table gets a fallback value.
 */
#include "frame/item-look.h"

#include "frame/diag.h"

#include <QFont>
#include <QRectF>

#define VLM_UNIT "item-look"

namespace dbp {

namespace {
const QRgb kPalette[kPaletteSize] = {
    0xff000000, 0xffc08080, 0xff80c080, 0xffc0c080, 0xff8080c0, 0xffc080c0, 0xff008080,
    0xff808080, 0xffc0c0c0, 0xffffc0c0, 0xffc0ffc0, 0xffffffc0, 0xffc0c0ff, 0xffff00ff,
    0xffc0ffff, 0xffffffff, 0xff404040, 0xffffff80, 0xffffffaf,
};

// Shorter than the palette: indexes 16 to 18 have a colour but no name.
const char* const kColorNames[16] = {"Black", "Maroon", "Green", "Olive", "Navy",    "Purple", "Teal", "Gray",
                                     "Silver", "Red",   "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};

const QRgb kWhiteText[] = {0xff8080c0, 0xff808080, 0xff404040, 0xff316ac5, 0xff008080};
const QRgb kBlackText[] = {0xff80c080, 0xffc0c080, 0xffc08080, 0xffc080c0, 0xffffc0c0, 0xffc0c0ff,
                           0xffc0ffc0, 0xffffffc0, 0xffff00ff, 0xffc0ffff, 0xffb6bdd2};

template <size_t N>
bool listed(const QRgb (&list)[N], QRgb value)
{
    for (QRgb v : list)
        if (v == value)
            return true;
    return false;
}
} // namespace

QColor paletteColor(int index, int)
{
    if (index < 0 || index >= kPaletteSize)
        return QColor(Qt::black);
    return QColor::fromRgba(kPalette[index]);
}

QString colorName(int index)
{
    if (index < 0 || index >= 16)
        return QStringLiteral("Undefined");
    return QLatin1String(kColorNames[index]);
}

QColor contrastColor(const QColor& background)
{
    // The lists are compared with alpha included, so a translucent shade of a listed colour gets
    // the inverse. Black is unlisted: 0xff000000 inverts to white.
    const QRgb v = background.rgba();
    if (listed(kWhiteText, v))
        return QColor::fromRgba(0xffffffff);
    if (listed(kBlackText, v))
        return QColor::fromRgba(0xff000000);
    return QColor(255 - qRed(v), 255 - qGreen(v), 255 - qBlue(v), 255);
}

QColor lighterColor(const QColor& color)
{
    // lighter() multiplies the brightness, which for black is 0 and would stay 0.
    if (color.black() == 255)
        return QColor(Qt::white);
    return color.lighter(300);
}

void zeroPair(quint32 (&pair)[2])
{
    pair[0] = 0;
    pair[1] = 0;
}

int fontSizeDelta(int sizeClass)
{
    switch (sizeClass) {
    case 1: return 4;
    case 2: return 6;
    case 3: return 8;
    default: VLM_FAIL(QStringLiteral("INVALID font size")); return 0;
    }
}

void applyFontAttributes(quint32 attributes, QFont& font)
{
    font.setWeight((attributes & 0x1) ? 75 : 50);
    font.setItalic(attributes & 0x2);
    font.setUnderline(attributes & 0x8);
    font.setStrikeOut(attributes & 0x4);
    // 0x81 gives bold and class 2, so 6 points more. The size is added to the font's own, so a
    // second call on the same font enlarges it again.
    const int sizeClass = int((attributes >> 6) & 0x3);
    if (sizeClass != 0)
        font.setPointSize(font.pointSize() + fontSizeDelta(sizeClass));
}

void rectToEdges(const QRectF& rect, RectEdges& edges)
{
    edges.left = int(rect.x());
    edges.top = int(rect.y());
    // Summed before truncating: x 1.6 and width 1.6 give 3, not 2.
    edges.right = int(rect.x() + rect.width());
    edges.bottom = int(rect.y() + rect.height());
}

} // namespace dbp
