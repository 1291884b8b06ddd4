#pragma once
// The node window "Свойства узла": one node of a line drawn by hand; clicks
// on the drawing change the node's kind, its conducting and lock flags, the
// link to a map object, a source's colours and masks, and the condition of
// each link to a node of another line. Changes are made at once; losing
// activation hides the window and rebuilds the network model.
#include <memory>

#include "mapmodel/MapComms.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

class TNodeEdit {
 public:
  // A null parent: a floating window; else docked into it without border.
  explicit TNodeEdit(vcl::TWinControl* AParent);
  ~TNodeEdit();
  TNodeEdit(const TNodeEdit&) = delete;
  TNodeEdit& operator=(const TNodeEdit&) = delete;

  // x, y: a point on the screen.
  void Show(TMapCommNode* node, int x, int y);

  vcl::TForm* Window() const { return window_.get(); }
  TMapCommNode* Node() const { return node_.Get(); }
  vcl::TCheckBox* LockedBox() const { return lockedBox_; }
  vcl::TPopupMenu* ConditionMenu() const { return conditionMenu_; }

  // Flags of the node this window reads and writes.
  static constexpr uint8_t kSource = 8, kBound = 16, kConducting = 32, kLocked = 64;

 private:
  void Paint();
  void MouseDown(int X, int Y);
  void Deactivated();
  bool Alive() const;
  // The line a link points to, or null when it names none.
  TMapComm* LinkedLine(const TMapCommLink& link) const;
  int ResolvedLinks() const;
  bool PickColour(int32_t& colour);
  void PaintKind(vcl::TCanvas& c);
  void PaintBoundObject(vcl::TCanvas& c);
  void PaintMergePanel(vcl::TCanvas& c);

  std::unique_ptr<vcl::TForm> window_;
  TMapPtr<TMapCommNode> node_;
  vcl::TCheckBox* lockedBox_;
  vcl::TPopupMenu* conditionMenu_;
  int editedLink_;
  // Its own colour dialog takes the activation for a while: that is no leaving.
  bool inDialog_;
};
