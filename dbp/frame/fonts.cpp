#include "frame/fonts.h"

#include "frame/diag.h"
#include "model/ktfolder.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <array>
#include <cmath>

#define VLM_UNIT "utils"

namespace dbp {

namespace {
struct Fonts {
    QFont* main = nullptr;
    QFont* small = nullptr;
    QFont* boxLabel = nullptr;
    QFont* smallBold = nullptr;
    QFont* title = nullptr;
    QFont* hud = nullptr;
    QFont* bold = nullptr;
    int mainSize = 0;
    QString family;
    int xHeight = 0;
    int rowHeight = 0;
    int boxLabelHeight = 0;
    // What a printable Latin-1 character takes of a line in the main font
    // at most; 0 for the others.
    std::array<int, 256> charRoom{};
};
Fonts g;

constexpr int kBold = 75;

QFont* variant(const QFont& from, int size, int weight)
{
    auto* f = new QFont(from);
    f->setPointSize(size);
    if (weight >= 0)
        f->setWeight(weight);
    return f;
}

int rectHeight(const QRect& r)
{
    return r.bottom() - r.top() + 1;
}

int rectWidth(const QRect& r)
{
    return r.right() - r.left() + 1;
}

void ensure()
{
    if (!g.main)
        setup_fonts();
}
} // namespace

bool setup_fonts()
{
    release_fonts();
    QFont base = QGuiApplication::font();
    g.mainSize = qMax(base.pointSize(), 12);
    g.main = variant(base, g.mainSize, -1);
    g.small = variant(*g.main, g.mainSize - 2, -1);
    g.boxLabel = variant(*g.small, g.mainSize - 2, kBold);
    g.smallBold = variant(*g.main, g.mainSize - 2, kBold);
    g.title = variant(*g.main, g.mainSize + 4, kBold);
    g.hud = variant(*g.main, g.mainSize + 30, kBold);
    g.bold = variant(*g.main, g.mainSize, kBold);
    g.family = g.main->family();
    compute_font_metrics();
    return true;
}

void release_fonts()
{
    for (QFont** f : {&g.main, &g.small, &g.boxLabel, &g.smallBold, &g.title, &g.hud, &g.bold}) {
        delete *f;
        *f = nullptr;
    }
}

void compute_font_metrics()
{
    if (!g.main)
        return;
    g.xHeight = rectHeight(QFontMetrics(*g.main).boundingRect(QStringLiteral("X")));
    g.rowHeight = g.xHeight + 6;
    g.boxLabelHeight = rectHeight(QFontMetrics(*g.boxLabel).boundingRect(QStringLiteral("X")));
    // Its advance rounded up and a pixel more, for kerning and for the
    // rounding of the laid-out line. Control characters (which break the
    // line) and the C1 range count as unknown.
    const QFontMetricsF fm(*g.main);
    for (int c = 0; c < int(g.charRoom.size()); ++c) {
        const bool printable = c >= 0x20 && (c < 0x7f || c >= 0xa0);
        g.charRoom[size_t(c)] = printable ? int(std::ceil(fm.horizontalAdvance(QChar(c)))) + 1 : 0;
    }
}

QFont* main_font() { ensure(); return g.main; }
QFont* small_font() { ensure(); return g.small; }
QFont* box_label_font() { ensure(); return g.boxLabel; }
QFont* small_bold_font() { ensure(); return g.smallBold; }
QFont* title_font() { ensure(); return g.title; }
QFont* hud_font() { ensure(); return g.hud; }
QFont* bold_font() { ensure(); return g.bold; }
QString main_font_family() { ensure(); return g.family; }
int main_font_size() { ensure(); return g.mainSize; }
int row_height() { ensure(); return g.rowHeight; }
int header_height() { ensure(); return 2 * g.xHeight; }
int box_label_height() { ensure(); return g.boxLabelHeight; }
int item_gap() { return 2; }
double default_panel_width() { return 300.0; }

int text_height(const QString& text, const QFont* font)
{
    return rectHeight(QFontMetrics(font ? *font : *main_font()).boundingRect(text));
}

int text_width(const QString& text, const QFont* font)
{
    return rectWidth(QFontMetrics(font ? *font : *main_font()).boundingRect(text));
}

QSize text_size(const QString& text, const QFont* font)
{
    return QFontMetrics(font ? *font : *main_font()).size(Qt::TextSingleLine, text);
}

namespace {
// Whether the title surely takes one line of the width in the main font,
// told without laying it out: printable Latin-1 characters only, whose
// room (see compute_font_metrics) adds up to no more than the width. Most
// titles of an outline are decided here, and laying out thousands of titles
// is what a large outline's build costs.
bool fitsOneLine(const QString& title, int width)
{
    ensure();
    qint64 used = 0;
    for (const QChar c : title) {
        const ushort u = c.unicode();
        if (u >= g.charRoom.size() || g.charRoom[u] <= 0)
            return false;
        used += g.charRoom[u];
        if (used > width)
            return false;
    }
    return used <= width;
}
} // namespace

int item_row_height(const RowPanel* panel, ktItem* item, int width)
{
    if (!panel) {
        VLM_FAIL(QStringLiteral("expected valid panel"));
        return 0;
    }
    if (!item) {
        VLM_FAIL(QStringLiteral("expected valid item"));
        return 0;
    }
    const int flags = panel->panelFlags();
    const int rh = row_height();
    if (!(flags & PanelVariableHeight))
        return rh;
    const auto* topic = dynamic_cast<const ktTopic*>(item);
    const int available = width - (topic && topic->hasChildren() ? rh : 0);
    item->ensureImagesLoaded();
    int height = rh;
    if (!item->images().empty()) {
        height = 75;
    } else if ((flags & PanelWrappedTitle) && !fitsOneLine(item->displayTitle(), available)) {
        const QRect r = QFontMetrics(*main_font())
                            .boundingRect(QRect(0, 0, qMax(available, 1), 75), Qt::TextWordWrap, item->displayTitle());
        height = qMax(rectHeight(r), rh);
        if (height > rh)
            height += 2;
        height = qMin(height, kMaxWrappedRowHeight);
    }
    if ((flags & PanelMarkedChildren) && topic && !topic->markedChildren().empty())
        height += rh;
    return height;
}

} // namespace dbp
