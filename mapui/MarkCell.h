#pragma once
// Mark pictures in grid cells (the state selector, the mark collection, the
// state list): one fitting rule.
#include "platform/vcl/Graphics.h"

class TMapMark;

// Where a picture of w x h pixels goes in the cell: the cell less 4 pixels on
// every side; at its own size and centred when it fits, else scaled down
// keeping its proportions, the larger side filling that area, the other centred.
vcl::TRect FitMarkCell(const vcl::TRect& cell, int w, int h);

// Fills the cell with the background and draws the mark at 100 % into it by
// the rule above; a missing mark leaves the cell empty.
void DrawMarkCell(vcl::TCanvas& canvas, const vcl::TRect& cell, const TMapMark* mark, vcl::TColor background);
