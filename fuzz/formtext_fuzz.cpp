// Form texts from anywhere, as a script project's form is made: the text is
// parsed onto a fresh form, the form is shown and painted, then freed with
// every control the text made. A fault in the text is an error text, never a
// crash, a hang or a control left behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "runtime/forms/FormParser.h"

namespace {
std::string& RegistryFile() {
  static std::string path;
  return path;
}

void RemoveRegistry() { unlink(RegistryFile().c_str()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private, empty registry: an ActiveX GUID in the text finds only the
  // platform's own classes, never a module of the user's.
  char path[] = "/tmp/nuvo-fuzz-formtext-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) abort();
  close(fd);
  RegistryFile() = path;
  atexit(RemoveRegistry);
  setenv("NUVO_REGISTRY", path, 1);
  vcl::Screen()->SetSize(1024, 768);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AnsiString code(fuzz::Text(data, size));
  auto form = std::make_unique<vcl::TForm>(nullptr);
  form->SetBounds(10, 10, 400, 300);
  (void)ParseFormText(code, form.get(), false, {});
  form->Show();
  (void)form->Surface();
  form.reset();
  vcl::Application()->ProcessMessages();
  return 0;
}
