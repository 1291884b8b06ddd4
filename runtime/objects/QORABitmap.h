#pragma once
// The script object for a picture: a bitmap with its canvas, sized, drawn on,
// read pixel by pixel, loaded from and saved to BMP and PNG files. It either
// wraps a bitmap that belongs to something else (a control's glyph or picture)
// or owns one of its own.
#include <memory>

#include "runtime/objects/ScriptObject.h"
#include "platform/vcl/Bitmap.h"

class TQORABitmap : public TStrictObject<TQORABitmap>, public IQORAClassInfo {
 public:
  // With a bitmap: wraps it without owning it. With null: owns a new empty bitmap.
  explicit TQORABitmap(vcl::TBitmap* bitmap);

  AnsiString ClassName() override { return "TQORABitmap"; }
  void* Instance() override { return this; }

  // The bitmap, or null once the wrapped bitmap has been freed by its owner.
  vcl::TBitmap* Bitmap() const;
  bool Wraps() const { return wraps_; }

  HRESULT Width(TCallContext& call);
  HRESULT Height(TCallContext& call);
  HRESULT Pixel(TCallContext& call);
  HRESULT BrushColor(TCallContext& call);
  HRESULT BrushStyle(TCallContext& call);
  HRESULT PenColor(TCallContext& call);
  HRESULT PenStyle(TCallContext& call);
  HRESULT Line(TCallContext& call);
  HRESULT Rectangle(TCallContext& call);
  HRESULT Ellipse(TCallContext& call);
  HRESULT LoadFromFile(TCallContext& call);
  HRESULT SaveToFile(TCallContext& call);
  HRESULT LoadFromBlob(TCallContext& call);

 protected:
  ~TQORABitmap() override;
  HRESULT DoInvoke(TCallContext& call) override;
  HRESULT QueryOther(REFIID riid, void** ppv) override;
  HRESULT UnknownMember(TCallContext& call) override;

 private:
  HRESULT SizeMember(TCallContext& call, bool width);
  HRESULT ColorMember(TCallContext& call, bool brush);
  HRESULT StyleMember(TCallContext& call, bool brush);
  HRESULT Shape(TCallContext& call, int kind);
  HRESULT FileMember(TCallContext& call, bool save);

  std::unique_ptr<vcl::TBitmap> owned_;
  std::weak_ptr<vcl::TBitmap*> link_;
  bool wraps_;
};
