#pragma once
// The root of the map model and the reader of whole map documents.
#include <functional>
#include <memory>

#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"
#include "mapmodel/MapPages.h"
#include "platform/win/WinTypes.h"

class TMapScriptData;

constexpr uint32_t kMapFileMagic = 0x7A736D20;

// Load status of a document.
enum : int32_t { lsLoaded = 0, lsCannotOpen = 1, lsUnknownFormat = 2, lsUnsupportedVersion = 3 };

class TMapDocument : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  // Called while a page paints, after its content and before its grid: the
  // off-screen device context, the page and the view rectangle.
  using TPaintHook = std::function<void(void* dc, TMapPage* page, const TMapRect& view)>;

  TMapDocument();
  ~TMapDocument() override;

  TMapPages& GetPages() { return *pages_; }
  TParams& Schema() { return *schema_; }
  TObjectParam& Values() { return *values_; }
  TMapObjects& GetObjectTypes() { return *objectTypes_; }
  TMapMarks& GetMarks() { return *marks_; }
  TMapCommLevels& GetLineTypes() { return *lineTypes_; }
  TMapScriptData& GetScriptData() { return *scriptData_; }
  TPaintHook PaintHook;
  int32_t GetStatus() const { return status_; }
  void AddDefaults();

  // Shows the load messages in the class library's message box.
  int32_t LoadFromFile(const AnsiString& fileName);
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos);
  void SetView(HWND window, int32_t top, int32_t left, int32_t width, int32_t height);

 private:
  void ClearContent();
  void GiveGuids();

  TMapPtr<TMapPages> pages_;
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
  TMapPtr<TMapObjects> objectTypes_;
  TMapPtr<TMapMarks> marks_;
  TMapPtr<TMapCommLevels> lineTypes_;
  std::unique_ptr<TMapScriptData> scriptData_;
  int32_t status_ = lsLoaded;
};

// A fresh GUID in registry form: braces, uppercase, 38 characters.
AnsiString NewGuidText();
