// The editor's mouse: the press picks up or adds, the moves drag or show
// what a press would take, the release finishes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapui/EditorDialogs.h"
#include "mapui/GoogleLink.h"
#include "mapui/MapObjEdit.h"
#include "mapui/MapObjectEdit.h"
#include "mapui/NodeEdit.h"
#include "mapui/ZarnMelvanED.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

namespace {
// Coordinate sums are formed in 64 bits and saturated here, because signed 32-bit overflow is
// undefined: 2147483647 plus 1 stays 2147483647 instead of wrapping.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Copies by writing one object to a memory stream and reading it back into the other. Whatever the
// stream carries comes over, so callers afterwards replace what must differ in a copy: mark
// indexes, tops, selection or GUID.
template <class T>
void Clone(const T& from, T& to) {
  vcl::TMemoryStream s;
  from.SaveToStream(s, 0);
  to.LoadFromStream(s, 0);
}

// Touching an edge does not count: with a right edge of 50, an item at x = 20 and width 30 is
// outside. The frame must have its sides in order, and an all-zero frame contains no item of
// non-negative size.
bool StrictlyInside(const TMapRect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
  return r.Left < x && r.Top < y && int64_t(x) + w < r.Right && int64_t(y) + h < r.Bottom;
}

// Top byte r of a picture index; one that names no picture (above 254) is none.
int32_t WithPicture(int32_t color, int r) {
  // Color 0x00123456 with r = 3 gives 0x03123456; with r = -1, the result of a list that chose
  // nothing, it gives 0xFF123456.
  const uint32_t top = (r < 0 || r > 254) ? 255u : uint32_t(r);
  return int32_t((uint32_t(color) & 0x00FFFFFFu) | (top << 24));
}

// One line and the step it takes. Steps are per line because snapping to the grid gives each line
// its own. The pointer is not owned and must stay valid until MoveLines returns.
struct TLineMove {
  TMapComm* line;
  int32_t dx, dy;
};

// Moves lines of one level by their own steps. With follow, the unmarked lines
// of the level linked to their nodes bring the linked nodes along; a line that
// moves itself is never also moved as a follower, or it would move twice.
void MoveLines(TMapComms& level, const std::vector<TLineMove>& moves, bool follow) {
  // Holds a counted reference, since moving lines can merge nodes away. The target position is
  // absolute and computed in advance.
  struct TFollower {
    TMapPtr<TMapCommNode> node;
    int32_t x, y;
  };
  std::vector<TFollower> followers;
  TMapCommLevels* levels = level.Levels();
  // A level outside any level collection gets -1, and then no followers are gathered.
  const int index = levels ? levels->IndexOf(&level) : -1;
  auto moving = [&](const TMapComm* line) {
    return std::any_of(moves.begin(), moves.end(), [&](const TLineMove& m) { return m.line == line; });
  };
  // Followers are gathered before any line moves, while the node coordinates are still the old
  // ones.
  if (follow && index >= 0)
    for (const TLineMove& m : moves)
      for (int i = 0; i < m.line->GetNodesCount(); ++i) {
        TMapCommNode* node = m.line->GetNode(i);
        for (int k = 0; k < node->GetLinksCount(); ++k) {
          const TMapCommLink link = *node->GetLink(k);
          // Links into other levels are left alone; just this level's lines can follow.
          if (link.Level != index) continue;
          TMapCommNode* target = levels->Resolve(link);
          // Skips links that lead nowhere, nodes without a line, lines that already have a step of
          // their own, and symbol lines.
          if (!target || !target->Line() || moving(target->Line()) || target->Line()->IsSymbol()) continue;
          // A node at (100, 40) with a step of (8, 0) sends its linked node to (108, 40), wherever
          // that node was before.
          followers.push_back({target, Clamp32(int64_t(node->X) + m.dx), Clamp32(int64_t(node->Y) + m.dy)});
        }
      }
  for (const TLineMove& m : moves) m.line->CopyNodeLinks(m.dx, m.dy, false);
  for (const TFollower& f : followers)
    if (TMapComm* line = f.node->Line()) {
      // The index is looked up again at this point, as earlier moves may have removed or shifted
      // nodes; a node no longer in its line is skipped.
      const int i = line->IndexOfNode(f.node.Get());
      if (i >= 0) line->MoveNode(i, f.x, f.y);
    }
}

// Without an installed dialog the result is -1. A new picture object then gets no picture, and an
// existing one keeps its own.
int RunMarksList(TMapMarks* marks, int selected, const mapui::TMarkHooks& hooks) {
  auto& run = mapui::EditorDialogs().RunMarksList;
  return run ? run(marks, selected, hooks) : -1;
}
}  // namespace

// Sets the cursor and HoverKind together: 0 nothing, 1 cell resize edge, 2 object, 3 line node, 4
// polyline top, 5 line. The press handlers choose their action by HoverKind, so it must be current
// when they run.
void TZarnMelvanED::Hover(int32_t X, int32_t Y) {
  TMapPage* page = Page();
  if (!page) return;
  const int tab = ActiveTab();
  if (tab == 1) {
    TMapCommLevels& levels = page->GetLevels();
    // Nodes are asked before lines, because a point on a node can hit the line as well and the
    // node would then never be offered.
    if (levels.FindCommByNode(X, Y)) {
      SetCursor(ecMoveNode);
      HoverKind = 3;
    } else if (levels.FindComm(X, Y)) {
      SetCursor(vcl::crHandPoint);
      HoverKind = 5;
    } else {
      SetCursor(vcl::crDefault);
      HoverKind = 0;
    }
    return;
  }
  // Other tabs keep the last cursor and HoverKind.
  if (tab != 0) return;
  if (page->FindVisibleObject(X, Y)) {
    SetCursor(vcl::crHandPoint);
    HoverKind = 2;
  } else {
    SetCursor(vcl::crDefault);
    HoverKind = 0;
  }
  // The current layer can refine the general answer above: a resize edge or a top replaces the
  // hand cursor.
  TMapObject* obj = page->FindObjectInCurrentLayer(X, Y);
  if (obj && obj->Type() == otCells && SelectObjects) {
    // The last column and the last row are the handles: an object at X = 10 with Width 65 is
    // resized from x = 74.
    if (int64_t(obj->X) + obj->Width - 1 == X || int64_t(obj->Y) + obj->Height - 1 == Y) {
      SetCursor(ecResize);
      HoverKind = 1;
    }
    // Over a cell object the search for tops is skipped, on the edge or not.
    return;
  }
  int top = -1;
  if (SelectObjects && page->FindTop(X, Y, top)) {
    SetCursor(ecMoveNode);
    HoverKind = 4;
  }
}

// Needs SrcObject to be set. Cells and pictures are cloned as they are, a symbol also needs its
// type object in this document, and other types add nothing.
void TZarnMelvanED::PlaceObjectCopy(TMapObjects* layer, int32_t X, int32_t Y) {
  const int32_t type = SrcObject->Type();
  if (type == otCells || type == otPictures) {
    TMapObject* copy = layer->GetObject(layer->Add(type));
    Clone(*SrcObject, *copy);
    copy->SetPosition(X, Y);
    Event(26);
    return;
  }
  if (type != otSymbol) return;
  // A template without a type object has nothing to import: the copy keeps -1.
  const int32_t typeIndex = SrcObject->MarkIndex == -1 ? -1 : ImportTypeObject(SrcObject->MarkIndex);
  TMapObject* copy = layer->GetObject(layer->Add(otSymbol));
  Clone(*SrcObject, *copy);
  // Has to follow Clone, which brings the template's own index; that one counts in the template
  // document, not in this one.
  copy->SetMarkIndex(typeIndex);
  // The picture of the copy is the one of its own type object.
  copy->SetColor(copy->StoredColor());
  copy->SetPosition(X, Y);
  Event(26);
}

// Needs SrcComm to be set. Clones the template line, exchanges its mark indexes for imported ones,
// then shifts it to the given point.
void TZarnMelvanED::PlaceLineCopy(TMapComms* level, int32_t X, int32_t Y) {
  TMapComm* copy = level->GetComm(level->Add(0));
  Clone(*SrcComm, *copy);
  // Every mark reference of the copy names this document's marks.
  if (SrcComm->MarkIndex != -1) copy->SetMarkIndex(ImportMark(SrcComm->MarkIndex));
  if (SrcComm->FillMarkIndex != -1) copy->SetFillMarkIndex(ImportMark(SrcComm->FillMarkIndex));
  TMapCommStatus& states = copy->States();
  // Indexes are read from the template and written to the copy, within the state count of both; -1
  // means no mark and is left as it is.
  for (int k = 0; k < SrcComm->States().GetCount() && k < states.GetCount(); ++k) {
    const int32_t m = SrcComm->States().GetMarkIndex(k);
    if (m != -1) states.SetMarkIndex(k, ImportMark(m));
  }
  // Applied after the loop, so that the current state works with the imported marks.
  if (states.GetCount() > 0) states.Apply(states.GetCurrentState());
  // The bounds must be fresh, since the step is measured from them: a copy at (30, 20) placed at
  // (100, 50) moves by (70, 30).
  copy->RecomputeBounds();
  copy->CopyNodeLinks(Clamp32(int64_t(X) - copy->X), Clamp32(int64_t(Y) - copy->Y), false);
  Event(27);
}

// Relies on Hover having just run for the same point. A template is placed first, then a resize
// edge or a top is picked up, and anything else changes the selection.
void TZarnMelvanED::ObjectSelectPress(TMapObjects* layer, TMapObject* hit, vcl::TShiftState Shift, int32_t X,
                                      int32_t Y) {
  TMapPage* page = Page();
  // A polyline template is not placed by a single press; VectorPress uses it as the model for a
  // newly drawn line.
  if (SrcObject && SrcObject->Type() != otPolyline) {
    PlaceObjectCopy(layer, X, Y);
    return;
  }
  if (HoverKind == 1) {
    DragObject = page->FindObjectInCurrentLayer(X, Y);
    return;
  }
  if (HoverKind == 4) {
    int top = -1;
    // One call gives both the object and, through its argument, the index of the top to drag.
    DragObject = page->FindTop(X, Y, top);
    DragTopIndex = top;
    return;
  }
  if (!Shift.Contains(vcl::ssShift)) {
    // Runs backwards because Delete shifts the later indexes. A selected object without content is
    // removed rather than deselected, unless it is the one just pressed.
    for (int i = layer->GetCount() - 1; i >= 0; --i) {
      TMapObject* o = layer->GetObject(i);
      if (!o->Selected) continue;
      if (o->HasContent())
        o->Selected = 0;
      else if (o != hit)
        layer->Delete(i);
    }
    page->SelectionFrame = {0, 0, 0, 0};
    // The band is switched on even when an object is hit. The drag of that object then keeps the
    // moves from growing the frame, so the release finds it empty and selects nothing more.
    page->RubberBand = 1;
  }
  if (PropertyEditor) PropertyEditor->SetMapPage(page);
  if (hit) {
    hit->Selected = 1;
    DragObject = hit;
    // The colors of the picked object become those of the next new one.
    NewObjectColor = hit->GetColor();
    NewCaptionColor = hit->GetCaptionColor();
    if (PropertyEditor) PropertyEditor->SetMapObject(hit);
  } else {
    page->SelectionFrame = {X, Y, X, Y};
  }
}

// Relies on Hover for this point, like the object press. It takes both buttons, because the
// release opens the node or line editor for the right one.
void TZarnMelvanED::LineSelectPress(vcl::TMouseButton Button, vcl::TShiftState Shift, int32_t X, int32_t Y) {
  TMapPage* page = Page();
  TMapCommLevels& levels = page->GetLevels();
  TMapComms* level = levels.GetCurrentLevel();
  TMapComms* nodeLevel = levels.FindCommByNode(X, Y);
  if (!Shift.Contains(vcl::ssShift) && Button == vcl::mbLeft) {
    // A press on a node keeps the selection. Otherwise the lines are deselected, and those without
    // nodes are deleted, from the end so that the indexes hold.
    if (level && !nodeLevel) {
      for (int i = level->GetCount() - 1; i >= 0; --i) {
        TMapComm* c = level->GetComm(i);
        if (c->GetNodesCount() > 0)
          c->Selected = 0;
        else
          level->Delete(i);
      }
      if (PropertyEditor) PropertyEditor->SetMapLevel(level);
    }
    page->SelectionFrame = {0, 0, 0, 0};
    page->RubberBand = 1;
  }
  if (HoverKind == 5) {
    // The search has two steps: the levels name the level that was hit, and that level names the
    // line.
    TMapComms* lineLevel = levels.FindComm(X, Y);
    TMapComm* line = lineLevel ? lineLevel->FindComm(X, Y) : nullptr;
    if (line) {
      line->Selected = 1;
      NewObjectColor = line->Color;
      NewCaptionColor = line->TextAttrs().Color;
      if (PropertyEditor) PropertyEditor->SetMapComm(line);
      DragLine = line;
    }
  } else if (HoverKind == 3) {
    TMapComm* line = nodeLevel ? nodeLevel->FindByNode(X, Y) : nullptr;
    DragNodeLine = line;
    if (line) {
      // A node drag needs both the line and the node's index in it; FormMouseMove updates the
      // index when it inserts a node.
      DragNodeIndex = line->NodeAt(X, Y);
      line->Selected = 1;
      if (PropertyEditor) PropertyEditor->SetMapComm(line);
    }
  } else if (Button == vcl::mbLeft) {
    page->SelectionFrame = {X, Y, X, Y};
  }
}

// Over a selected cell object the tools draw into its cells; elsewhere they build a polyline,
// press by press. While drawing, the last top is a floating one that follows the mouse.
void TZarnMelvanED::VectorPress(int32_t X, int32_t Y) {
  TMapPage* page = Page();
  TMapObjects* layer = CurrentLayer();
  if (!layer) return;
  TMapObject* obj = page->FindObjectInCurrentLayer(X, Y);
  if (obj && obj->Type() == otCells && obj->Selected) {
    // Cell coordinates count from the object's corner: a press at X = 30 in an object at X = 10 is
    // column 20.
    const int32_t rx = Clamp32(int64_t(X) - obj->X), ry = Clamp32(int64_t(Y) - obj->Y);
    // FirstPointX of -1 means that no first point has been set.
    if (FirstPointX == -1) {
      FirstPointX = rx;
      FirstPointY = ry;
    } else if (ToolPolyline) {
      obj->SetCellLine(FirstPointX, FirstPointY, rx, ry);
      // The end of this segment starts the next, so repeated presses draw a connected chain.
      FirstPointX = rx;
      FirstPointY = ry;
    } else if (ToolRectangle) {
      obj->SetCellRect(FirstPointX, FirstPointY, rx, ry);
      SelectObjects = 1;
      SetTBSelect();
    }
    return;
  }
  int32_t px = X, py = Y;
  if (AttractTops) _AttractNode(layer, &px, &py);
  if (!NewPolyline) {
    TMapObject* line = layer->GetObject(layer->Add(otPolyline));
    NewPolyline = line;
    // The template gives the new line its attributes, not its shape: its tops are removed after
    // cloning, and its type index is replaced by the imported one.
    if (SrcObject && SrcObject->Type() == otPolyline) {
      const int32_t typeIndex = SrcObject->MarkIndex == -1 ? -1 : ImportTypeObject(SrcObject->MarkIndex);
      Clone(*SrcObject, *line);
      line->SetMarkIndex(typeIndex);
      while (line->GetTopsCount() > 0) line->DeleteTop(line->GetTopsCount() - 1);
    } else {
      line->SetColor(NewObjectColor);
      line->SetCaptionColor(NewCaptionColor);
      // A nonzero first attribute makes the line open; DividePress treats 0 as closed.
      line->LineAttrs()[0] = 1;
    }
    // The same point goes in twice: the first top stays, the second is the floating one that
    // FormMouseMove rewrites.
    line->AddTop(px, py);
    line->AddTop(px, py);
    return;
  }
  TMapObject* line = NewPolyline.Get();
  const int n = line->GetTopsCount();
  if (n < 1) return;
  // Two tops mean that this press settles the first segment, which sets the caption angle. A
  // zero-length segment leaves the angle unchanged.
  if (AutoCaptionAngle && n == 2) {
    int32_t angle = 0;
    if (CaptionAngleTo(line->Tops()[0].X, line->Tops()[0].Y, px, py, angle)) line->CaptionAngle = angle;
  }
  auto finish = [this] {
    SelectObjects = 1;
    SetTBSelect();
  };
  if (ToolPolyline) {
    line->AddTop(px, py);
  } else if (ToolOrthogonal) {
    // The floating top goes first, so that the right-angled one is worked out from the last
    // settled top; a new floating top is then added.
    line->DeleteTop(n - 1);
    line->AddTopOrthogonal(X, Y);
    line->AddTop(X, Y);
  } else if (ToolPerpendicular) {
    int32_t qx = 0, qy = 0;
    // The count includes the floating top, so three are needed for a settled segment A to B. With
    // A = (0, 0), B = (100, 0) and a press at (120, 50), the new corner is (100, 50).
    if (n < 3) {
      line->AddTop(px, py);
    } else if (Perpendicular(line->Tops()[size_t(n - 3)].X, line->Tops()[size_t(n - 3)].Y,
                             line->Tops()[size_t(n - 2)].X, line->Tops()[size_t(n - 2)].Y, px, py, qx, qy)) {
      line->SetTopCoord(n - 1, qx, qy);
      line->AddTop(qx, qy);
    } else {
      line->AddTop(px, py);
    }
  } else if (ToolRectangle) {
    // From a first top (10, 10), a press at (50, 30) gives (10, 10), (50, 10), (50, 30) and (10,
    // 30). The last corner is added twice, so the list still ends in a floating top.
    const int32_t x0 = line->Tops()[0].X, y0 = line->Tops()[0].Y;
    line->DeleteTop(n - 1);
    line->AddTop(X, y0);
    line->AddTop(X, Y);
    line->AddTop(x0, Y);
    line->AddTop(x0, Y);
    finish();
  } else if (ToolParallelogram || ToolSideRectangle) {
    // The second press settles the first side; the third completes the figure.
    if (n == 2) {
      line->AddTop(px, py);
      return;
    }
    line->DeleteTop(n - 1);
    const mapgeo::TPoint p0 = line->Tops()[0], p1 = line->Tops()[1];
    if (ToolParallelogram) {
      // The fourth corner is the pressed point less the first side: with p0 = (0, 0), p1 = (40, 0)
      // and a press at (60, 30) it is (20, 30).
      const int32_t qx = Clamp32(int64_t(px) - (int64_t(p1.X) - p0.X));
      const int32_t qy = Clamp32(int64_t(py) - (int64_t(p1.Y) - p0.Y));
      while (line->GetTopsCount() > 2) line->DeleteTop(line->GetTopsCount() - 1);
      line->AddTop(px, py);
      line->AddTop(qx, qy);
      line->AddTop(qx, qy);
    } else {
      while (line->GetTopsCount() > 2) line->DeleteTop(line->GetTopsCount() - 1);
      line->CompleteRectangle(X, Y);
      line->AddTop(1, 1);
    }
    finish();
  }
}

// The first press stores one point of the cutting line, the second gives the other and cuts.
void TZarnMelvanED::DividePress(int32_t X, int32_t Y) {
  if (FirstPointX == -1) {
    FirstPointX = X;
    FirstPointY = Y;
    return;
  }
  TMapObjects* layer = CurrentLayer();
  // With several polylines selected, the last one in the layer is cut.
  TMapObject* target = nullptr;
  if (layer)
    for (int i = 0; i < layer->GetCount(); ++i)
      if (layer->GetObject(i)->Type() == otPolyline && layer->GetObject(i)->Selected) target = layer->GetObject(i);
  std::vector<mapgeo::TPoint> a, b;
  // If the line does not cut the polyline in two, the layer stays as it is, but the tool still
  // returns to selection.
  if (target && DivideTops(target->Tops(), target->LineAttrs()[0] == 0, FirstPointX, FirstPointY, X, Y, a, b)) {
    // Keeps the polyline alive while the layer changes around it; both pieces are cloned from it.
    TMapPtr<TMapObject> held(target);
    for (const auto* piece : {&a, &b}) {
      // Each piece is the polyline itself with its share of the tops.
      TMapObject* p = layer->GetObject(layer->Add(otPolyline));
      Clone(*target, *p);
      p->Selected = 0;
      while (p->GetTopsCount() > 0) p->DeleteTop(p->GetTopsCount() - 1);
      for (const mapgeo::TPoint& t : *piece) p->AddTop(t.X, t.Y);
      // A clone's GUID is the divided one's: the pieces get their own.
      p->Values().SetValue(kGuidParam, NewGuidText());
    }
    // Removed last, as it is the source of both clones.
    layer->Delete(layer->IndexOf(target));
  }
  SelectObjects = 1;
  SetTBSelect();
}

// The first mode in the chain that is set takes the press, so the one-shot placing modes win over
// selection and drawing. The anchor is stored up front, because the moves measure their steps from
// it.
void TZarnMelvanED::FormMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  CheckWorkingState();
  AnchorX = X;
  AnchorY = Y;
  TMapPage* page = Page();
  if (!page || page->GetLayersCount() == 0) return;
  const bool left = Button == vcl::mbLeft, right = Button == vcl::mbRight;
  TMapObjects* layer = page->GetCurrentLayer();
  TMapObject* hit = page->FindVisibleObject(X, Y);
  // Used for the nodes of new lines; objects are placed at the exact point.
  auto snapped = [this](int32_t& x, int32_t& y) {
    if (!SnapToGrid) return;
    x = Snap(x);
    y = Snap(y);
  };
  const int tab = ActiveTab();

  if (PlaceBackground) {
    if (left) {
      TBMP& bg = page->BackgroundImage();
      bg.X = X;
      bg.Y = Y;
      bg.Scale = 100;
      SetCursor(vcl::crDefault);
      PlaceBackground = 0;
      bg.Visible = 1;
      Event(3);
      Repaint();
      Event(28);
      return;
    }
  } else if (AddCellObject) {
    if (left && layer) {
      TMapObject* o = layer->GetObject(layer->AddDefault());
      o->SetCellSize(65, 65);
      o->SetPosition(X, Y);
      o->Selected = 1;
      o->SetColor(NewObjectColor);
      o->SetCaptionColor(NewCaptionColor);
      Repaint();
      SetCursor(vcl::crDefault);
      AddCellObject = 0;
      Event(1);
      return;
    }
  } else if (AddBitmapObject) {
    auto dialog = std::make_unique<vcl::TOpenPictureDialog>(this);
    dialog->SetFilter("Bitmaps (*.bmp)|*.bmp");
    // The dialog opens for a left press with a layer present. Cancelling leaves the mode on, so
    // the next press asks again.
    if (left && layer && dialog->Execute()) {
      vcl::TBitmap bmp;
      try {
        // Loading comes before the object is added, so a failed load is reported without leaving
        // an empty object behind.
        bmp.LoadFromFile(dialog->FileName());
      } catch (const vcl::Exception&) {
        vcl::Application()->HandleException(this);
        return;
      }
      const int w = bmp.Width(), h = bmp.Height();
      TMapObject* o = layer->GetObject(layer->AddDefault());
      o->SetCellSize(w, h);
      o->SetPosition(X, Y);
      o->Selected = 1;
      o->SetColor(NewObjectColor);
      o->SetCaptionColor(NewCaptionColor);
      if (w > 0 && h > 0) {
        // The bottom right pixel gives the clear color, and each pixel that differs sets its cell.
        // The size test above keeps this from reading pixel -1 of an empty bitmap.
        const int32_t clear = bmp.Pixel(w - 1, h - 1);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (bmp.Pixel(x, y) != clear) o->SetCell(x, y, true);
      }
      SetCursor(vcl::crDefault);
      AddBitmapObject = 0;
      Event(2);
    }
  } else if (AddSymbolObject) {
    // A type index outside this document's types adds nothing and leaves the mode on.
    if (left && layer && TypeIndex >= 0 && TypeIndex < Document()->GetObjectTypes().GetCount()) {
      TMapObject* o = layer->GetObject(layer->Add(otSymbol));
      o->SetPosition(X, Y);
      o->SetMarkIndex(TypeIndex);
      o->SetColor(NewObjectColor);
      o->SetCaptionColor(NewCaptionColor);
      SetCursor(vcl::crDefault);
      AddSymbolObject = 0;
      Event(4);
    }
  } else if (AddPictureObject) {
    if (left && layer) {
      // The counted reference keeps the object readable after the dialog, when its page is
      // compared with the one shown.
      TMapPtr<TMapObject> o = layer->GetObject(layer->Add(otPictures));
      o->SetPosition(X, Y);
      const int r = RunMarksList(o->Pictures(), 0, MarkHooks());
      CheckWorkingState();
      // The dialog may have let the page go meanwhile.
      if (o->Page() != Page()) return;
      o->SetColor(WithPicture(NewObjectColor, r));
      o->SetCaptionColor(NewCaptionColor);
      SetCursor(vcl::crDefault);
      AddPictureObject = 0;
      Event(7);
    }
  } else if (tab == 1 && AddStateLine) {
    SetCursor(vcl::crDefault);
    SelectLines = 1;
    Event(10);
    if (TMapComms* level = page->GetLevels().GetCurrentLevel()) {
      // Held across the dialog, which may change the level that owns the line.
      TMapPtr<TMapComm> line = level->GetComm(level->Add(0));
      int32_t x = X, y = Y;
      snapped(x, y);
      line->AddNode(x, y);
      if (auto& run = mapui::EditorDialogs().RunCommEdit) run(this, line.Get(), page->GetLevels().GetMarks(), MarkHooks());
    }
    SetTBSelect1();
  } else if (tab == 1 && AddLineCopy) {
    SetCursor(vcl::crDefault);
    int32_t x = X, y = Y;
    snapped(x, y);
    if (SrcComm)
      if (TMapComms* level = page->GetLevels().GetCurrentLevel()) PlaceLineCopy(level, x, y);
    SelectLines = 1;
    Event(10);
  } else if (tab == 0 && SelectObjects && left) {
    // The tab may have changed since the last move: what lies under the mouse is asked again.
    Hover(X, Y);
    if (layer) ObjectSelectPress(layer, hit, Shift, X, Y);
  } else if (tab == 0 && SelectObjects && right) {
    // Remembered for the release, which opens the picture list if this is a picture object. It has
    // to be selected already; the right button does not select it.
    PictureObject = hit && hit->Selected ? hit : nullptr;
  } else if (tab == 1 && SelectLines) {
    Hover(X, Y);
    LineSelectPress(Button, Shift, X, Y);
  } else if (PaintCells) {
    if (left) {
      TMapObject* obj = page->FindObjectInCurrentLayer(X, Y);
      // A press away from a selected object ends painting and returns to selection; the fill tools
      // do the same.
      if (obj && obj->Selected) {
        obj->SetCell(Clamp32(int64_t(X) - obj->X), Clamp32(int64_t(Y) - obj->Y), CellValue != 0);
      } else {
        SelectObjects = 1;
        SetTBSelect();
      }
    }
  } else if (ToolFill || ToolFillClipped) {
    if (left) {
      TMapObject* obj = page->FindObjectInCurrentLayer(X, Y);
      if (obj && obj->Selected) {
        const int32_t cx = Clamp32(int64_t(X) - obj->X), cy = Clamp32(int64_t(Y) - obj->Y);
        if (ToolFill)
          obj->FloodFillCells(cx, cy);
        else
          obj->FloodFillCellsClipped(cx, cy, page);
      } else {
        SelectObjects = 1;
        SetTBSelect();
      }
    }
  } else if (ToolPolyline || ToolOrthogonal || ToolPerpendicular || ToolRectangle || ToolParallelogram ||
             ToolSideRectangle) {
    if (left) VectorPress(X, Y);
  } else if (ToolDivide) {
    if (left) DividePress(X, Y);
  } else if (DrawLine) {
    if (left && NewLineLevel) {
      FirstPointX = X;
      FirstPointY = Y;
      int32_t x = X, y = Y;
      snapped(x, y);
      if (TMapComm* line = NewLineLevel->GetComm(NewLineIndex)) line->AddNode(x, y);
    }
  }
  Repaint();
}

void TZarnMelvanED::FormMouseMove(vcl::TObject*, vcl::TShiftState Shift, int X, int Y) {
  CheckWorkingState();
  TMapPage* page = Page();
  if (!page) return;
  // While something waits to be placed, moves neither drag nor change the cursor.
  if (PlaceBackground || AddBitmapObject || AddCellObject || AddSymbolObject || AddStateLine || AddLineCopy ||
      AddPictureObject)
    return;
  const bool left = Shift.Contains(vcl::ssLeft), shift = Shift.Contains(vcl::ssShift);
  const int32_t dx = Clamp32(int64_t(X) - AnchorX), dy = Clamp32(int64_t(Y) - AnchorY);
  // Called after a step is applied, so the next one counts from here: from an anchor of 100, moves
  // to 103 and 107 give steps of 3 and 4.
  auto advance = [&] {
    if (dx != 0) AnchorX = X;
    if (dy != 0) AnchorY = Y;
    Repaint();
  };
  if (PaintCells && left) {
    // Cells are painted only into the object being edited.
    TMapObject* obj = page->FindObjectInCurrentLayer(X, Y);
    if (obj && obj->Selected)
      obj->SetCell(Clamp32(int64_t(X) - obj->X), Clamp32(int64_t(Y) - obj->Y), CellValue != 0);
    Repaint();
    return;
  }
  const bool vector = ToolPolyline || ToolOrthogonal || ToolPerpendicular || ToolRectangle || ToolParallelogram ||
                      ToolSideRectangle;
  if (!PaintCells && !vector && !ToolDivide) {
    // A picked object is tried first, then a node, then a line. Each of these returns, so the
    // frame grows when none of them was picked up.
    if (left && SelectObjects) {
      TMapObjects* layer = page->GetCurrentLayer();
      if (DragObject) {
        TMapObject* o = DragObject.Get();
        if (HoverKind == 1) {
          if (o->Type() == otCells && o->Selected)
            o->ResizeCells(std::max<int32_t>(1, Clamp32(int64_t(o->Width) + dx)),
                           std::max<int32_t>(1, Clamp32(int64_t(o->Height) + dy)));
        } else if (HoverKind == 2) {
          // In this mode just the caption of the dragged object moves; otherwise the selected
          // objects of the current layer move together.
          if (DragMode == 14) {
            o->CaptionX = Clamp32(int64_t(o->CaptionX) + dx);
            o->CaptionY = Clamp32(int64_t(o->CaptionY) + dy);
          } else if (layer) {
            for (int i = 0; i < layer->GetCount(); ++i)
              if (layer->GetObject(i)->Selected) layer->GetObject(i)->Move(dx, dy);
          }
        } else if (HoverKind == 4 && DragTopIndex >= 0 && DragTopIndex < o->GetTopsCount()) {
          int32_t tx = 0, ty = 0;
          o->GetTopCoord(DragTopIndex, tx, ty);
          tx = Clamp32(int64_t(tx) + dx);
          ty = Clamp32(int64_t(ty) + dy);
          // Shift inserts one top per press: the flag is cleared here and set again on release.
          // The drag goes on with the inserted top.
          if (shift && InsertOnDrag) {
            const int i = o->InsertTop(DragTopIndex, tx, ty);
            if (i >= 0 && i < o->GetTopsCount()) DragTopIndex = i;
            InsertOnDrag = 0;
          } else {
            o->SetTopCoord(DragTopIndex, tx, ty);
            const auto& t = o->Tops();
            const size_t i = size_t(DragTopIndex);
            const bool onPrev = i > 0 && t[i - 1].X == tx && t[i - 1].Y == ty;
            const bool onNext = i + 1 < t.size() && t[i + 1].X == tx && t[i + 1].Y == ty;
            // A top dropped exactly on a neighbour is deleted. Clearing the index and HoverKind
            // keeps the rest of this drag from moving the top that takes its place.
            if (onPrev || onNext) {
              o->DeleteTop(DragTopIndex);
              DragTopIndex = -1;
              HoverKind = 0;
            }
          }
        }
        advance();
        return;
      }
      // A line with a mark does not have its nodes dragged; it falls through to the cases below.
      if (DragNodeLine && DragNodeLine->MarkIndex < 0) {
        TMapComm* line = DragNodeLine.Get();
        int32_t nx = 0, ny = 0;
        if (line->GetNodeCoord(DragNodeIndex, nx, ny)) {
          nx = Clamp32(int64_t(nx) + dx);
          ny = Clamp32(int64_t(ny) + dy);
          if (shift && InsertOnDrag) {
            // The extra unit sets the new node apart from the old one even when the step is zero.
            const int i = line->InsertNode(DragNodeIndex, Clamp32(int64_t(nx) + 1), Clamp32(int64_t(ny) + 1));
            if (i >= 0 && i < line->GetNodesCount()) DragNodeIndex = i;
            InsertOnDrag = 0;
          } else {
            const int before = line->GetNodesCount();
            line->MoveNode(DragNodeIndex, nx, ny);
            // A node merged into its neighbour is no longer the one dragged.
            if (line->GetNodesCount() != before || DragNodeLine->Page() != page) {
              DragNodeLine = nullptr;
              DragNodeIndex = -1;
            }
          }
        }
        advance();
        return;
      }
      if (DragLine) {
        if (TMapComms* level = page->GetLevels().GetCurrentLevel()) {
          std::vector<TLineMove> moves;
          for (int i = 0; i < level->GetCount(); ++i)
            if (level->GetComm(i)->Selected) moves.push_back({level->GetComm(i), dx, dy});
          // The selected lines of the level share one step. Shift leaves the linked lines behind.
          if (dx != 0 || dy != 0) MoveLines(*level, moves, MoveLinkedLines && !shift);
        }
        advance();
        return;
      }
      if (page->RubberBand) {
        // The frame may be inverted while it is drawn; the release puts its sides in order.
        page->SelectionFrame.Right = X;
        page->SelectionFrame.Bottom = Y;
        Repaint();
      }
      return;
    }
    Hover(X, Y);
    return;
  }
  if (NewPolyline && NewPolyline->Type() == otPolyline && NewPolyline->GetTopsCount() > 0) {
    // The floating top follows the mouse until a press settles it.
    NewPolyline->SetTopCoord(NewPolyline->GetTopsCount() - 1, X, Y);
    Repaint();
  }
}

// Finishes in a fixed order: frame selection, node, line, network, picture. The picked-up pointers
// are cleared last, because each step still reads them.
void TZarnMelvanED::FormMouseUp(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  CheckWorkingState();
  TMapPage* page = Page();
  if (!page) return;
  const bool left = Button == vcl::mbLeft, right = Button == vcl::mbRight;
  const bool shift = Shift.Contains(vcl::ssShift);
  if (OnlineBackground && ModulePresent()) LoadBGImageFromGoogle();
  bool rebuild = false;
  if (page->RubberBand) {
    page->RubberBand = 0;
    // A copy is put in order: a drag from (50, 40) to (10, 5) becomes left 10, top 5, right 50,
    // bottom 40. Items inside are added to the selection; none is deselected.
    TMapRect r = page->SelectionFrame;
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    if (ActiveTab() != 0) {
      if (TMapComms* level = page->GetLevels().GetCurrentLevel())
        for (int i = 0; i < level->GetCount(); ++i) {
          TMapComm* c = level->GetComm(i);
          if (StrictlyInside(r, c->X, c->Y, c->Width, c->Height)) c->Selected = 1;
        }
    } else if (TMapObjects* layer = page->GetCurrentLayer()) {
      for (int i = 0; i < layer->GetCount(); ++i) {
        TMapObject* o = layer->GetObject(i);
        if (StrictlyInside(r, o->X, o->Y, o->Width, o->Height)) o->Selected = 1;
      }
    }
    Repaint();
  }
  if (DragNodeLine && DragNodeLine->MarkIndex < 0) {
    TMapComm* line = DragNodeLine.Get();
    TMapCommNode* node = line->GetNode(DragNodeIndex);
    // A node with both coordinates on multiples of 4 is left in place.
    if (node && SnapToGrid && left && (node->X % 4 != 0 || node->Y % 4 != 0)) {
      line->MoveNode(DragNodeIndex, Snap(node->X), Snap(node->Y));
      Repaint();
    } else if (node && right && NodeEditor) {
      int32_t wx = X, wy = Y;
      const int s = page->GetScale() > 0 ? page->GetScale() : 100;
      // Turns map coordinates into window ones: X = 300 with ViewX = 100 at scale 150 gives 200 *
      // 150 / 100 = 300. A scale of zero or less counts as 100.
      wx = Clamp32((int64_t(X) - page->ViewX) * s / 100);
      wy = Clamp32((int64_t(Y) - page->ViewY) * s / 100);
      const vcl::TPoint at = ClientToScreen({wx, wy});
      NodeEditor->Show(node, at.X, at.Y);
    }
    rebuild = true;
  }
  if (DragLine) {
    if (SnapToGrid) {
      if (TMapComms* level = page->GetLevels().GetCurrentLevel()) {
        std::vector<TLineMove> moves;
        for (int i = 0; i < level->GetCount(); ++i) {
          TMapComm* c = level->GetComm(i);
          int32_t nx = 0, ny = 0;
          // The first node decides for the whole line, which moves as one piece and keeps its
          // shape. A line whose first node is at (100, 48) is skipped.
          if (!c->Selected || !c->GetNodeCoord(0, nx, ny) || (nx % 4 == 0 && ny % 4 == 0)) continue;
          moves.push_back({c, Clamp32(int64_t(Floor4(nx)) - nx), Clamp32(int64_t(Floor4(ny)) - ny)});
        }
        MoveLines(*level, moves, MoveLinkedLines && !shift);
      }
      Repaint();
    }
    if (DragLine->MarkIndex >= 0 && right)
      if (auto& run = mapui::EditorDialogs().RunCommEdit) {
        // A reference of its own keeps the line alive while the dialog runs, even if DragLine is
        // cleared meanwhile.
        TMapPtr<TMapComm> line = DragLine;
        run(this, line.Get(), page->GetLevels().GetMarks(), MarkHooks());
        CheckWorkingState();
      }
    rebuild = true;
  }
  // Node and line drags change which nodes meet: the network follows.
  if (rebuild && Page() == page) {
    page->GetLevels().BuildModel();
    Repaint();
  }
  if (PictureObject && PictureObject->Type() == otPictures && Page() == page) {
    TMapPtr<TMapObject> o = PictureObject;
    const int r = RunMarksList(o->Pictures(), o->PictIndex, MarkHooks());
    CheckWorkingState();
    // The page is compared again after the dialog. A result of -1 keeps the present picture.
    if (r != -1 && r >= 0 && r <= 254 && o->Page() == Page()) {
      o->SetColor(WithPicture(o->StoredColor(), r));
      Repaint();
    }
  }
  // Nothing picked up outlives the release, so the next move with a button down starts from what
  // the next press finds.
  DragObject = nullptr;
  PictureObject = nullptr;
  DragLine = nullptr;
  DragNodeLine = nullptr;
  InsertOnDrag = 1;
}
