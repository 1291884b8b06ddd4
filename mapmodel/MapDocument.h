#pragma once
// The root of the map model.
#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"

class TMapDocument : public TMapScriptObject {
 public:
  TMapDocument();
  ~TMapDocument() override;

  TMapPages& GetPages() { return *pages_; }
  TParams& Schema() { return *schema_; }
  TObjectParam& Values() { return *values_; }
  TMapObjects& GetObjectTypes() { return *objectTypes_; }
  TMapMarks& GetMarks() { return *marks_; }
  TMapCommLevels& GetLineTypes() { return *lineTypes_; }
  void AddDefaults();

 private:
  TMapPtr<TMapPages> pages_;
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
  TMapPtr<TMapObjects> objectTypes_;
  TMapPtr<TMapMarks> marks_;
  TMapPtr<TMapCommLevels> lineTypes_;
};

// A fresh GUID in registry form: braces, uppercase, 38 characters.
AnsiString NewGuidText();
