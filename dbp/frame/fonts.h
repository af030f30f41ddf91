#pragma once
// The shared fonts and pixel metrics every view draws with. They derive once
// from the application font (at least 12 points), so the whole interface
// scales with the desktop font. GUI thread only.

#include <QFont>
#include <QSize>
#include <QString>

class ktItem;

namespace dbp {

// Builds the fonts and metrics from the application font; true. The main
// window calls it while it is built; the accessors call it when nothing has
// yet (a QGuiApplication must exist).
bool setup_fonts();
// Deletes the fonts; the accessors build them again when next asked.
void release_fonts();
// Recomputes the metrics from the current fonts.
void compute_font_metrics();

QFont* main_font();       // application font, at least 12 points
QFont* small_font();      // main - 2
QFont* box_label_font();  // main - 2, bold
QFont* small_bold_font(); // main - 2, bold
QFont* title_font();      // main + 4, bold
QFont* hud_font();        // main + 30, bold
QFont* bold_font();       // main size, bold
QString main_font_family();
int main_font_size();

int row_height();       // height of "X" in main_font + 6
int header_height();    // 2 x height of "X" in main_font
int box_label_height(); // height of "X" in box_label_font
int item_gap();         // 2
double default_panel_width(); // 300.0
constexpr int kMaxWrappedRowHeight = 150;

// Bounding-rectangle height and width (bottom - top + 1, right - left + 1)
// of the text; main_font when font is null.
int text_height(const QString& text, const QFont* font = nullptr);
int text_width(const QString& text, const QFont* font = nullptr);
// Single-line layout size of the text; main_font when font is null.
QSize text_size(const QString& text, const QFont* font = nullptr);

// Panel flags that shape a row's height.
enum RowPanelFlags {
    PanelVariableHeight = 0x20,
    PanelMarkedChildren = 0x40,
    PanelWrappedTitle = 0x10000,
};

// What the height of a row asks of the panel that shows it; the scene's
// panels implement it.
class RowPanel {
public:
    virtual ~RowPanel() = default;
    // The panel's flags (RowPanelFlags among them).
    virtual int panelFlags() const = 0;
};

// Height of the item's outline row in the panel at that width: row_height
// unless the panel has variable heights; 75 with images (the item loads
// them first); a wrapped title up to 150 (+2 when it needs more than one
// row), measured less a folder icon's square for a topic with children;
// plus one row_height for the line of marked children. Without a panel the
// failed check "expected valid panel" and 0.
int item_row_height(const RowPanel* panel, ktItem* item, int width);

} // namespace dbp
