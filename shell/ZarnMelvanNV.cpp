/*
 * Loads a map file into a document without a window and lets ReadDocumentType fetch one parameter
 * through a short-lived holder.
 */
#include "shell/ZarnMelvanNV.h"

#include <memory>

#include "runtime/project/MapScriptData.h"

TZarnMelvanNV::TZarnMelvanNV(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {
  SetScriptDataDiagnostics(false);
  NewDocument();
}

TZarnMelvanNV::~TZarnMelvanNV() { document_ = nullptr; }

void TZarnMelvanNV::NewDocument() {
  document_ = MakeMap<TMapDocument>();
  document_->GetPages().Add();
}

void TZarnMelvanNV::SetFileName(const AnsiString& name) {
  if (name.empty()) {
    fileName_.clear();
    NewDocument();
    return;
  }
  // Set before the load and cleared if it fails, so a name that remains belongs to a loaded file.
  fileName_ = name;
  if (document_->LoadFromFile(name) != lsLoaded) fileName_.clear();
}

AnsiString ReadDocumentType(const AnsiString& path, vcl::TComponent* owner) {
  std::unique_ptr<TZarnMelvanNV> holder(vcl::NewComponent<TZarnMelvanNV>(owner));
  holder->SetFileName(path);
  return holder->Document()->Values().GetValue(kDocTypeParam);
}
