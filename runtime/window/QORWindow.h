#pragma once
// The script's named object "window": the entry to the runtime's own objects
// (blobs, forms, menus, timers), to the host application (active document,
// name, global data, opening documents) and to a few services (message
// boxes, the screen size, global variables of the run). A new one per run.
#include <cstdint>
#include <memory>
#include <string_view>

#include "runtime/project/MapForms.h"
#include "runtime/objects/ScriptObject.h"

class TMDData;
class TMapScriptData;

class TQORWindow final : public TStrictObject<TQORWindow> {
 public:
  static constexpr int32_t kVersion = 2;
  static constexpr std::string_view kCaption = "PalixScript";
  static constexpr std::string_view kTempDocumentName = "~vektmp~.vek";

  // Neither is owned. Every form of the project reports to formEvent from now on.
  TQORWindow(TMDData* data, TMapScriptData* project, TFormEventHook formEvent);

  // What AddVariable adds: "Dim name" for VBScript (1), "var name" for any
  // other language.
  static AnsiString VariableDeclaration(int32_t language, const AnsiString& name);
  static AnsiString AboutText();
  // The temporary document file of Open, its folder made when missing:
  // APPDATA + "\Nuvo\Data\~vektmp~.vek", or the program's own folder when
  // APPDATA is empty. Empty when the folder cannot be made.
  static AnsiString TempDocumentPath();
  // Whether Open takes the text for a blob address.
  static bool IsBlobAddress(std::string_view text);

 private:
  class TDataLink;
  ~TQORWindow() override;
  static const Member kMembers[];

  // Null once the data module is gone (a script may keep this object longer).
  TMDData* Data() const;

  HRESULT Blobs(TCallContext& call);
  HRESULT IBDataBase(TCallContext& call);
  HRESULT Forms(TCallContext& call);
  HRESULT Menus(TCallContext& call);
  HRESULT Screen(TCallContext& call);
  HRESULT Timers(TCallContext& call);
  HRESULT Version(TCallContext& call);
  HRESULT AddVariable(TCallContext& call);
  HRESULT alert(TCallContext& call);
  HRESULT ShowAboutBox(TCallContext& call);
  HRESULT ActiveDocument(TCallContext& call);
  HRESULT ApplicationName(TCallContext& call);
  HRESULT GlobalData(TCallContext& call);
  HRESULT Open(TCallContext& call);
  HRESULT Exit(TCallContext& call);

  void ShowBox(const AnsiString& text);
  void OpenBlob(TMDData& data, int store, int stream);
  // The host's documents collection Add (file, ReadOnly 0); the document it
  // answers is released at once.
  void AddDocument(TMDData& data, const AnsiString& file);

  std::unique_ptr<TDataLink> link_;
  TMapScriptData* project_;
};
