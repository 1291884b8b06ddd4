#include "mapmodel/MapDocument.h"

#include "mapmodel/MapComms.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"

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
  objectTypes_->AddParam(kGuidParam, "GUID", ptString);
  marks_->AddParam(kGuidParam, "GUID", ptString);
}

TMapDocument::~TMapDocument() {
  pages_->Detach();
  objectTypes_->Detach();
  lineTypes_->Detach();
}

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
  for (int i = 0; i < schema_->GetCount(); ++i) {
    const int32_t id = schema_->GetParam(i)->Id();
    if (values_->GetName(id).empty()) values_->AddValue(id, AnsiString());
  }
  TParam* guid = schema_->GetParamById(kGuidParam);
  if (guid->GetName() != "GUID") guid->SetName("GUID");
  if (values_->GetValue(kGuidParam).empty()) values_->SetValue(kGuidParam, NewGuidText());
}
