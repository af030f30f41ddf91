#pragma once
// Text painters of titles and card texts: one line or wrapped text laid out
// in the painter's font, with the matches of a filter text shown in bold red
// and an optional bold prefix (an outline number or label). Line breaks
// inside a text become line separators (U+2028), so a layout takes the text
// as one paragraph. Each returns the layout's bounding width, cut to an
// integer. GUI thread only.

#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QVector>

class QPainter;

using TextFormats = QVector<QTextLayout::FormatRange>;

// A task value, budget or cost as text in every plan view, row and dialog:
// the shortest form that reads back as the same double ("1500", "0",
// "1234567.25").
QString plan_number(double value);

// The text contains the pattern, ignoring case.
bool contains_no_case(const QString& pattern, const QString& text);
bool has_text(const QString& text);

// One line of the rectangle's width at its top-left corner, clipped to it;
// what does not fit the line is not drawn.
int draw_text_line(QPainter* painter, const QRectF& rect, const QString& text, Qt::Alignment alignment,
                   const TextFormats* formats = nullptr);
// Lines wrapped at word boundaries (anywhere inside a word longer than a
// line), one "H" high each, as many as fit entirely; centred both ways when
// asked. While the exclusion rectangle is in effect (from the first line
// until the lines pass its bottom) lines are shortened by its width, which
// keeps a corner free, for example for a picture. Not clipped.
int draw_wrapped_text(QPainter* painter, const QRectF& rect, const QString& text, bool centred,
                      const TextFormats* formats = nullptr, const QRectF* exclusion = nullptr);
// One line with the matches of the filter marked.
int draw_highlighted_text(const QString& filter, QPainter* painter, const QRectF& rect, const QString& text,
                          Qt::Alignment alignment);
// One line like draw_highlighted_text, but a text too long for the
// rectangle ends in "…" where room ends, instead of being cut at a word.
int draw_highlighted_elided_text(const QString& filter, QPainter* painter, const QRectF& rect,
                                 const QString& text, Qt::Alignment alignment);
// Wrapped text: a non-empty prefix goes in front in bold, followed by two
// blanks, and is not searched for matches.
int draw_highlighted_wrapped_text(const QString& filter, QPainter* painter, const QRectF& rect,
                                  const QString& text, const QString& prefix, bool centred,
                                  const QRectF* exclusion = nullptr);

// From position `from` on, a bold red format over every match of the
// filter (ignoring case); the search goes on after each match, so matches
// never overlap.
void add_highlight_formats(const QString& filter, QPainter* painter, const QString& text, int from,
                           TextFormats& formats);
// A bold format over the first prefixLength characters.
void add_prefix_format(QPainter* painter, int prefixLength, TextFormats& formats);
