// In-process activation through the registry: a class whose InprocServer32
// key names a library is served by it; every way of not finding, loading or
// entering the library gives its own standard code and nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/com/Activation.h"
#include "platform/com/Com.h"
#include "platform/win/Registry.h"
#include "tests/support/Support.h"

namespace {
const CLSID kClass = com::GuidOf("{0C1A55E5-1D2B-4C3D-8E4F-5A6B7C8D9E01}");

// Points the registry at a file in the test's own temporary folder, so keys written by one test
// are not seen by the next and the user's registry is left alone.
class InprocActivation : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1); }
  void TearDown() override { ::unsetenv("NUVO_REGISTRY"); }

  // Stores file as the unnamed value of the class's InprocServer32 key, creating the key if
  // needed. A later call replaces the earlier path, which lets one test go through several
  // libraries.
  static void Serve(const std::string& file) {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey("\\CLSID\\" + com::FormatGuid(kClass) + "\\InprocServer32", true));
    reg.WriteString("", file);
  }
  // The platform library itself: loadable, but no COM server.
  static std::string PlatformLibrary() {
    Dl_info info{};
    ::dladdr(reinterpret_cast<void*>(&CoCreateInstance), &info);
    return info.dli_fname ? info.dli_fname : "";
  }
  // For failing activations only: the pointer starts as junk and must come back null, whatever the
  // code returned.
  static HRESULT Create(DWORD context = CLSCTX_INPROC_SERVER) {
    IUnknown* made = reinterpret_cast<IUnknown*>(&made);
    HRESULT hr = CoCreateInstance(kClass, nullptr, context, IID_IUnknown, reinterpret_cast<void**>(&made));
    EXPECT_EQ(made, nullptr);
    return hr;
  }
  // The same check by way of the class factory, since both entry points must report the same
  // failure.
  static HRESULT ClassObject() {
    void* out = &out;
    HRESULT hr = CoGetClassObject(kClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out);
    EXPECT_EQ(out, nullptr);
    return hr;
  }

  testsupport::TempDir dir_;
};

TEST_F(InprocActivation, EveryMissingPieceHasItsCode) {
  EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG) << "no key";
  Serve("");
  EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG) << "a key naming nothing";

  struct Case {
    std::string file;
    HRESULT expected;
  };
  const std::string platform = PlatformLibrary();
  ASSERT_FALSE(platform.empty());
  // The first three cannot be loaded: no such file, a file of plain text, and a bare name without
  // a folder. The platform library does load but offers no class object entry, hence the different
  // code.
  for (const Case& c : {Case{dir_.File("missing.so"), CO_E_DLLNOTFOUND},
                        Case{dir_.File("not a library.so"), CO_E_DLLNOTFOUND},
                        Case{"nuvo-no-such-module.so", CO_E_DLLNOTFOUND},
                        Case{platform, CO_E_ERRORINDLL}}) {
    // Only this case needs a file on disk; the others rely on a path that is absent or already
    // there.
    if (c.file.find("not a library") != std::string::npos) {
      FILE* f = std::fopen(c.file.c_str(), "w");
      ASSERT_TRUE(f);
      std::fputs("plain text", f);
      std::fclose(f);
    }
    Serve(c.file);
    EXPECT_EQ(Create(), c.expected) << c.file;
    EXPECT_EQ(ClassObject(), c.expected) << c.file;
    // Matters most for the platform library, which was loaded before it was refused and must not
    // stay listed.
    EXPECT_FALSE(com::inproc::IsLoaded(c.file)) << c.file;
  }
  // Nothing is left loaded for CoFreeUnusedLibraries to trip over.
  CoFreeUnusedLibraries();
}

TEST_F(InprocActivation, OnlyAskedContextsLookForTheLibrary) {
  Serve(dir_.File("missing.so"));
  // A local-server request never loads an in-process library.
  EXPECT_NE(Create(CLSCTX_LOCAL_SERVER), CO_E_DLLNOTFOUND);
  // CLSCTX_ALL includes the in-process context, so the missing library is reported here.
  EXPECT_EQ(Create(CLSCTX_ALL), CO_E_DLLNOTFOUND);
}

TEST_F(InprocActivation, ProgIdsAreFoundInTheRegistry) {
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey("\\Some.Thing\\CLSID", true));
    reg.WriteString("", com::FormatGuid(kClass));
    ASSERT_TRUE(reg.OpenKey("\\Broken.Thing\\CLSID", true));
    reg.WriteString("", "not a guid");
  }
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Some.Thing", &clsid), S_OK);
  EXPECT_EQ(clsid, kClass);
  // Malformed class text gives the same code as a program identifier that is absent.
  EXPECT_EQ(CLSIDFromProgID(u"Broken.Thing", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"Missing.Thing", &clsid), CO_E_CLASSSTRING);
  // The key \Some.Thing\CLSID exists, but a path to it is not accepted as a program identifier.
  EXPECT_EQ(CLSIDFromProgID(u"Some.Thing\\CLSID", &clsid), CO_E_CLASSSTRING);
}
}  // namespace
