/*
 * Draws plain, filtered and prefixed text through two basic painters, one for a single line and
 * one for wrapped lines. The highlighting functions first bring the text into its final form, then
 * collect bold and red format ranges, and hand both to a basic painter. Ranges are positions in
 * the final string, so any prefixing, eliding or line break replacement has to come before the
 * search for matches.
 */
#include "app/text-painters.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QTextCharFormat>

namespace {
constexpr QChar kLineSeparator(0x2028);

// One character replaces one character, so lengths and positions stay the same.
QString asOneParagraph(QString text)
{
    text.replace(QLatin1Char('\n'), kLineSeparator);
    return text;
}

// Starts from the painter's font, so that bold parts keep its family and size.
QTextCharFormat boldFormat(QPainter* painter)
{
    QFont font = painter->font();
    font.setWeight(QFont::Bold);
    QTextCharFormat format;
    format.setFont(font);
    return format;
}
} // namespace

bool contains_no_case(const QString& pattern, const QString& text)
{
    // An empty pattern is contained in every text, so an empty filter lets everything pass.
    return text.contains(pattern, Qt::CaseInsensitive);
}

bool has_text(const QString& text)
{
    return !text.isEmpty();
}

int draw_text_line(QPainter* painter, const QRectF& rect, const QString& text, Qt::Alignment alignment,
                   const TextFormats* formats)
{
    QTextLayout layout(text, painter->font(), painter->device());
    QTextOption option;
    option.setAlignment(alignment);
    layout.setTextOption(option);
    if (formats)
        layout.setFormats(*formats);
    layout.beginLayout();
    // Only one line is ever created; text that wraps past it has no line and is not drawn.
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    const int width = int(layout.boundingRect().width());

    painter->save();
    // Intersecting keeps a clip the caller has set in force, and save() and restore() keep this
    // one from leaking into later painting.
    painter->setClipRect(rect, Qt::IntersectClip);
    layout.draw(painter, rect.topLeft());
    painter->restore();
    return width;
}

int draw_wrapped_text(QPainter* painter, const QRectF& rect, const QString& text, bool centred,
                      const TextFormats* formats, const QRectF* exclusion)
{
    const int W = int(rect.width());
    const int H = int(rect.height());
    const int L = QFontMetrics(painter->font(), painter->device()).boundingRect(QStringLiteral("H")).height();

    QTextLayout layout(text, painter->font(), painter->device());
    if (formats && !formats->isEmpty())
        layout.setFormats(*formats);
    QTextOption option;
    option.setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft);
    option.setFlags(QTextOption::Flags());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    bool excluding = exclusion != nullptr;
    layout.beginLayout();
    // With H = 50 and L = 15, lines start at 0, 15 and 30, the last ending at 45. A rectangle no
    // higher than L gets no line. Without the test of L, a zero height would pile all lines up at
    // y = 0.
    for (int y = 0; L > 0 && y < H - L;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Shortened lines still start at the left edge, so the free strip is on the right: W = 200
        // and an exclusion 60 wide give 140.
        line.setLineWidth(excluding ? W - exclusion->width() : W);
        line.setPosition(QPointF(0, y));
        y += L;
        // y is now the top of the next line, counted from the top of rect, and the exclusion is
        // measured on the same scale. With L = 15 and a bottom at 40, the lines at 0, 15 and 30
        // are shortened and the one at 45 has full width.
        if (excluding && y > exclusion->top() + exclusion->height())
            excluding = false;
    }
    layout.endLayout();

    const QRectF bounds = layout.boundingRect();
    int offset = 0;
    if (centred && bounds.height() < H)
        offset = (H - int(bounds.height())) / 2;
    layout.draw(painter, QPointF(rect.left(), rect.top() + offset));
    return int(bounds.width());
}

void add_highlight_formats(const QString& filter, QPainter* painter, const QString& text, int from,
                           TextFormats& formats)
{
    // An empty filter matches at every position without moving on, so the loop below would never
    // end.
    if (filter.isEmpty())
        return;
    QTextCharFormat format = boldFormat(painter);
    format.setForeground(QBrush(Qt::red));
    // Going on behind each match, "aa" in "aaaa" is marked at 0 and 2, not at 1.
    for (int pos = text.indexOf(filter, from, Qt::CaseInsensitive); pos >= 0;
         pos = text.indexOf(filter, pos + filter.length(), Qt::CaseInsensitive)) {
        QTextLayout::FormatRange range;
        range.start = pos;
        range.length = filter.length();
        range.format = format;
        formats.append(range);
    }
}

void add_prefix_format(QPainter* painter, int prefixLength, TextFormats& formats)
{
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = prefixLength;
    range.format = boldFormat(painter);
    formats.append(range);
}

int draw_highlighted_text(const QString& filter, QPainter* painter, const QRectF& rect, const QString& text,
                          Qt::Alignment alignment)
{
    const QString t = asOneParagraph(text);
    TextFormats formats;
    if (!filter.isEmpty()) {
        const int first = t.indexOf(filter, 0, Qt::CaseInsensitive);
        if (first >= 0)
            add_highlight_formats(filter, painter, t, first, formats);
    }
    return draw_text_line(painter, rect, t, alignment, &formats);
}

int draw_highlighted_elided_text(const QString& filter, QPainter* painter, const QRectF& rect,
                                 const QString& text, Qt::Alignment alignment)
{
    const QFontMetricsF fm(painter->font(), painter->device());
    // Line breaks go first, so the width is measured over one line. The search then runs on the
    // shortened text, and a match lost behind the ellipsis is not marked.
    const QString shown = fm.elidedText(asOneParagraph(text), Qt::ElideRight, rect.width());
    return draw_highlighted_text(filter, painter, rect, shown, alignment);
}

int draw_highlighted_wrapped_text(const QString& filter, QPainter* painter, const QRectF& rect,
                                  const QString& text, const QString& prefix, bool centred,
                                  const QRectF* exclusion)
{
    QString t = text;
    TextFormats formats;
    int searchFrom = 0;
    if (!prefix.isEmpty()) {
        t = prefix + QStringLiteral("  ") + text;
        add_prefix_format(painter, prefix.length(), formats);
        // With the prefix "1.2" the text becomes "1.2  Text": positions 0 to 2 are bold and the
        // search starts at 3, on the first blank.
        searchFrom = prefix.length();
    }
    t = asOneParagraph(t);
    if (!filter.isEmpty()) {
        const int first = t.indexOf(filter, searchFrom, Qt::CaseInsensitive);
        if (first >= 0)
            add_highlight_formats(filter, painter, t, first, formats);
    }
    return draw_wrapped_text(painter, rect, t, centred, &formats, exclusion);
}

QString plan_number(double value)
{
    // The shortest precision avoids digits that only show binary rounding: 0.1 gives "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
