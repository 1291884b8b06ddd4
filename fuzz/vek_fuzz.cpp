// ".vek" scheme files from anywhere, through the scheme control as a form
// hosts it: the file is loaded by FileName, every page is drawn, and the
// mouse visits, clicks and double-clicks its objects (links followed, a link
// to another file loading this one again) and the keys turn the pages.
// Nothing may crash or hang, and the file reads as its text parses.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/outside/VekControl.h"
#include "platform/outside/VekScheme.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace {
constexpr size_t kMaxPagesVisited = 8;
constexpr size_t kMaxObjectsVisited = 32;

std::string& Dir() {
  static std::string dir;
  return dir;
}
std::string& SchemePath() {
  static std::string path;
  return path;
}
std::string& RegistryPath() {
  static std::string path;
  return path;
}

void RemoveFiles() {
  unlink(SchemePath().c_str());
  unlink(RegistryPath().c_str());
  rmdir(Dir().c_str());
}

void Visit(outside::THTVEKForm2& control, const outside::TVekSchemePage& page) {
  outside::IVekControlSite* site = control.Site();
  size_t n = std::min(page.Objects.size(), kMaxObjectsVisited);
  for (size_t i = 0; i < n && control.Document(); ++i) {
    const outside::TVekSchemeObject& o = page.Objects[i];
    int x = static_cast<int>((int64_t{o.Left} + o.Right) / 2);
    int y = static_cast<int>((int64_t{o.Top} + o.Bottom) / 2);
    site->MouseMove(x, y);
    (void)site->ShownHint();
    site->MouseDown(vcl::mbLeft, false, x, y);
    site->MouseDown(vcl::mbRight, false, x, y);
    site->KeyPress('a');
    site->MouseDown(vcl::mbLeft, true, x, y);
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/nuvo-fuzz-vek-XXXXXX";
  if (!mkdtemp(dir)) abort();
  Dir() = dir;
  SchemePath() = Dir() + "/scheme.vek";
  RegistryPath() = Dir() + "/registry.reg";
  atexit(RemoveFiles);
  setenv("NUVO_REGISTRY", RegistryPath().c_str(), 1);
  vcl::Screen()->SetSize(1024, 768);
  outside::RegisterHTVEKForm2();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(SchemePath().c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
  outside::TVekScheme parsed;
  outside::TVekReadStatus status = outside::ParseVekScheme(fuzz::Text(data, size), parsed);
  outside::TVekScheme read;
  if (outside::ReadVekScheme(text::Utf8ToAnsi(SchemePath()), read) != status ||
      read.Pages.size() != parsed.Pages.size())
    abort();

  auto form = std::make_unique<vcl::TForm>(nullptr);
  form->SetBorderStyle(vcl::bsNone);
  form->SetBounds(0, 0, 400, 300);
  auto* control = vcl::NewComponent<outside::THTVEKForm2>(form.get());
  control->SetParent(form.get());
  control->SetAlign(vcl::alClient);
  // Every link leads back to this file: nothing outside the run is opened.
  control->OnDocNavigate = [](vcl::TObject*, IDispatch*, BSTR* fileName, BSTR, BSTR, VARIANT_BOOL*) {
    if (!*fileName || !**fileName) return;
    SysFreeString(*fileName);
    *fileName = text::AnsiToBstr(text::Utf8ToAnsi(SchemePath()));
  };
  form->Show();
  control->SetFileName(text::Utf8ToAnsi(SchemePath()));
  if (status == outside::TVekReadStatus::Read && !control->Document()) abort();
  (void)form->Surface();
  size_t pages = std::min(parsed.Pages.size(), kMaxPagesVisited);
  for (size_t p = 0; p < pages && control->Document(); ++p) {
    auto shown = static_cast<size_t>(control->Site()->ActivePageIndex());
    if (shown >= parsed.Pages.size()) abort();
    Visit(*control, parsed.Pages[shown]);
    (void)form->Surface();
    control->Site()->KeyDown(vcl::VK_NEXT);
    (void)form->Surface();
  }
  control->Site()->KeyDown(vcl::VK_PRIOR);
  (void)form->Surface();
  form.reset();
  vcl::Application()->ProcessMessages();
  return 0;
}
