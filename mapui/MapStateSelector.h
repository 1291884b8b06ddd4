#pragma once
// The popup grid of the states of one communication line: a cell per state
// with the state's mark; a click sets the line's state.
#include <memory>

#include "mapmodel/MapComms.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"

class TMapStateSelector {
 public:
  static constexpr int kColumns = 7;
  static constexpr int kCell = 32;
  static constexpr vcl::TColor kSelectedColor = 0xCFFFCF;

  explicit TMapStateSelector(vcl::TComponent* owner);
  ~TMapStateSelector();
  TMapStateSelector(const TMapStateSelector&) = delete;
  TMapStateSelector& operator=(const TMapStateSelector&) = delete;

  // x and y on the screen (the map view passes the cursor).
  void Popup(TMapComm* line, int x, int y);
  void Close();
  TMapComm* Line() const { return line_.Get(); }

  vcl::TForm& Window() { return *window_; }
  vcl::TPanel& Panel() { return *panel_; }
  vcl::TDrawGrid& Grid() { return *grid_; }

 private:
  void DrawCell(int col, int row, vcl::TRect rect, vcl::TGridDrawState state);
  void GridClick();

  std::unique_ptr<vcl::TForm> ownWindow_;
  vcl::TForm* window_ = nullptr;
  // Held while open: a line deleted meanwhile is not reached freed.
  TMapPtr<TMapComm> line_;
  vcl::TDrawGrid* grid_ = nullptr;
  vcl::TPanel* panel_ = nullptr;
};

// The process-wide selector: made at the first ask, freed with the last holder.
std::shared_ptr<TMapStateSelector> SharedMapStateSelector();
