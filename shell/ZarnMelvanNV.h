#pragma once
// A map document without a view: the program reads a file's document type
// with it before running the file as a script project.
#include "mapmodel/MapDocument.h"
#include "platform/vcl/Components.h"

class TZarnMelvanNV : public vcl::TComponent {
 public:
  explicit TZarnMelvanNV(vcl::TComponent* AOwner);
  ~TZarnMelvanNV() override;

  TMapDocument* Document() const { return document_.Get(); }
  const AnsiString& FileName() const { return fileName_; }
  // Loads the file into the document (the reader shows its messages); an
  // empty name gives a fresh document.
  void SetFileName(const AnsiString& name);

 private:
  void NewDocument();
  TMapPtr<TMapDocument> document_;
  AnsiString fileName_;
};

// Document parameter 1000001 ("DocType") of the file, read through a holder.
AnsiString ReadDocumentType(const AnsiString& path, vcl::TComponent* owner);
