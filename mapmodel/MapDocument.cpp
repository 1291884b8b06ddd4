#include "mapmodel/MapDocument.h"

#include <algorithm>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/Application.h"
#include "runtime/project/MapScriptData.h"

using namespace mapio;

namespace {
// "Ошибка открытия файла"
constexpr const char* kCannotOpenText = "\xCE\xF8\xE8\xE1\xEA\xE0 \xEE\xF2\xEA\xF0\xFB\xF2\xE8\xFF \xF4\xE0\xE9\xEB\xE0";
// "Неизвестный формат файла"
constexpr const char* kUnknownFormatText =
    "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0";
// "Неподдерживаемая версия файла"
constexpr const char* kUnsupportedVersionText =
    "\xCD\xE5\xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xEC\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF "
    "\xF4\xE0\xE9\xEB\xE0";
// Magic and version take the first eight bytes; the last four are skipped unread, and the first
// block starts right after them.
constexpr int64_t kHeaderSize = 12;
}  // namespace

AnsiString NewGuidText() {
  GUID g{};
  CoCreateGuid(&g);
  return com::FormatGuid(g);
}

TMapDocument::TMapDocument()
    : pages_(MakeMap<TMapPages>(this)),
      schema_(MakeMap<TParams>()),
      values_(MakeMap<TObjectParam>(schema_.Get())),
      objectTypes_(MakeMap<TMapObjects>(nullptr, nullptr)),
      marks_(MakeMap<TMapMarks>()),
      lineTypes_(MakeMap<TMapCommLevels>(marks_.Get(), nullptr)) {
  AddDefaults();
  values_->SetValue(1, "New map");
  values_->SetValue(2, "Undefined");
  scriptData_ = std::make_unique<TMapScriptData>();
  objectTypes_->AddParam(kGuidParam, "GUID", ptString);
  marks_->AddParam(kGuidParam, "GUID", ptString);
  marks_->SetDocument(this);
}

TMapDocument::~TMapDocument() {
  marks_->SetDocument(nullptr);
  pages_->SetLayersEditor(nullptr);
  // What nothing else holds goes without a walk to let go of the document; the
  // pages go first, while the type layer and the marks they name still exist.
  if (pages_->RefCount() > 1) pages_->Detach();
  if (objectTypes_->RefCount() > 1) objectTypes_->Detach();
  if (lineTypes_->RefCount() > 1) lineTypes_->Detach();
  pages_ = nullptr;
}

// Adds only the ids that are absent, so it can run again after a load: a definition read from the
// file keeps its own name and type, apart from the GUID name set below.
void TMapDocument::AddDefaults() {
  struct TBuiltIn {
    int32_t Id;
    const char* Name;
    uint32_t Type;
  };
  static const TBuiltIn kBuiltIns[] = {{1, "Map name", ptString},
                                       {2, "Autor", ptString},
                                       {3, "Scale", ptInteger},
                                       {kGuidParam, "GUID", ptString},
                                       {kDocTypeParam, "DocType", ptString}};
  for (const TBuiltIn& b : kBuiltIns)
    if (!schema_->GetParamById(b.Id)) schema_->Add(b.Id, b.Name, b.Type);
  // By record, not by name: a definition without a name has a record too,
  // and one more each time the file was read would grow every save.
  values_->EnsureParams();
  TParam* guid = schema_->GetParamById(kGuidParam);
  if (guid->GetName() != "GUID") guid->SetName("GUID");
  // Only an empty value gets a new GUID; a document that was read keeps its identity.
  if (values_->GetValue(kGuidParam).empty()) values_->SetValue(kGuidParam, NewGuidText());
}

void TMapDocument::SetView(HWND window, int32_t top, int32_t left, int32_t width, int32_t height) {
  pages_->SetView(window, top, left, width, height);
}

int32_t TMapDocument::LoadFromFile(const AnsiString& fileName) {
  vcl::TMemoryStream memory;
  try {
    vcl::TFileStream file(fileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    // One read of the whole file into a buffer of its size: the blocks are
    // read a field at a time.
    const int64_t size = file.Size();
    if (size > 0) {
      memory.SetSize(size);
      file.ReadBuffer(memory.Memory(), size);
    }
  } catch (const vcl::Exception&) {
    vcl::ShowMessage(kCannotOpenText);
    return lsCannotOpen;
  }
  status_ = lsLoaded;
  LoadFromStream(memory, 0);
  if (status_ == lsUnknownFormat) vcl::ShowMessage(kUnknownFormatText);
  if (status_ == lsUnsupportedVersion) vcl::ShowMessage(kUnsupportedVersionText);
  return status_;
}

// Pages go first, and line types before the mark library they were built on. Schema, values and
// script data are left alone here.
void TMapDocument::ClearContent() {
  pages_->Clear();
  lineTypes_->Clear();
  marks_->Clear();
  objectTypes_->Clear();
}

void TMapDocument::GiveGuids() {
  objectTypes_->AddParam(kGuidParam, "GUID", ptString);
  for (int i = 0; i < objectTypes_->GetCount(); ++i) {
    TObjectParam& values = objectTypes_->GetObject(i)->Values();
    if (values.GetValue(kGuidParam).empty()) values.SetValue(kGuidParam, NewGuidText());
  }
  marks_->AddParam(kGuidParam, "GUID", ptString);
  for (int i = 0; i < marks_->GetCount(); ++i) {
    TObjectParam& values = marks_->GetMark(i)->Values();
    if (values.GetValue(kGuidParam).empty()) values.SetValue(kGuidParam, NewGuidText());
  }
}

int64_t TMapDocument::LoadFromStream(vcl::TStream& s, int64_t pos) {
  maparena::TScope arena;  // the elements read share one arena
  const int64_t end = s.Size();
  pos = std::max<int64_t>(pos, 0);
  // No container file (or not even its header): nothing is read or changed.
  if (end - pos < kHeaderSize) {
    status_ = lsUnknownFormat;
    return pos;
  }
  s.SetPosition(pos);
  if (ReadU32(s) != kMapFileMagic) {
    status_ = lsUnknownFormat;
    return pos;
  }
  const uint32_t version = ReadU32(s);
  if (version < 2 || version > 4) {
    status_ = lsUnsupportedVersion;
    return pos;
  }
  ClearContent();
  int64_t next = schema_->LoadFromStream(s, pos + kHeaderSize, end);
  next = values_->LoadFromStream(s, next, end);
  AddDefaults();
  next = objectTypes_->LoadFromStream(s, next, end);
  next = marks_->LoadFromStream(s, next, end);
  next = lineTypes_->LoadFromStream(s, next, end);
  next = pages_->LoadFromStream(s, next, end);
  if (pages_->GetCount() > 0) pages_->SetCurrentPage(0);
  if (version >= 4) next = Finish(s, ReadBlock(s, next, end));
  if (version >= 3 && HasBlock(next, end)) next = std::min(scriptData_->LoadFromStream(s, next), end);
  GiveGuids();
  return next;
}
