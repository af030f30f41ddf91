#pragma once
// What every kind of row does when the pointer leaves it. GUI thread only.

class ProtoGItem;

// The scene forgets the row as the hovered one; the row is opaque again.
void end_row_hover(ProtoGItem* row);
