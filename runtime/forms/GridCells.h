#pragma once
// The cell store of a grid form control: per cell a text, a font colour, a
// background colour, a font size and a font style. It is also a script object
// (a grid's Cells), reference counted so that a script may keep it after its
// grid is gone.
#include <memory>
#include <vector>

#include "runtime/objects/ScriptObject.h"

namespace vcl {
class TCanvas;
struct TRect;
}  // namespace vcl

struct GRIDCELLINFO {
  AnsiString Text;
  int32_t FontColor = 0x000000;
  int32_t FonColor = 0xFFFFFF;  // the background
  int32_t FontSize = 8;
  uint8_t FontStyle = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
};

class TGridCells final : public TScriptObject {
 public:
  TGridCells() = default;

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  // A count below 0 counts as 0.
  void SetColCount(int n);
  void SetRowCount(int n);
  // The cell of that column and row, or null outside the store. A column
  // outside 0..ColCount-1 is no cell (it does not reach into the next row).
  GRIDCELLINFO* Cell(int col, int row);
  size_t Size() const { return cells_.size(); }

  // The grid's draw-cell handler: background, then the text 5 pixels in.
  void PaintCell(vcl::TCanvas& canvas, int col, int row, const vcl::TRect& rect);

 protected:
  ~TGridCells() override = default;
  DISPID FindName(const AnsiString& name) override;
  HRESULT DoInvoke(TCallContext& call) override;

 private:
  void ClearIfEmpty();

  int colCount_ = 0;
  int rowCount_ = 0;
  std::vector<std::unique_ptr<GRIDCELLINFO>> cells_;  // row after row
};

// "Bold,Italic,..." of the set styles, in that order.
AnsiString GridStyleText(uint8_t style);
// The styles whose names occur in the text (case-sensitive).
uint8_t GridStyleFromText(const AnsiString& text);
