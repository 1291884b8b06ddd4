// What the library leaves in the registry and what it exports: the keys
// through which COM finds the coclass, the type library's keys, and exactly
// the four entry points in the dynamic symbol table, and the map components
// it carries.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/win/Paths.h"
#include "platform/win/Registry.h"
#include "tests/dll/PluginHost.h"

namespace {
using namespace plugintest;

// Every key below HKEY_CLASSES_ROOT with its values: "key" for a key,
// "key|name=value" for a value ("@" the default).
void Walk(const std::string& key, std::vector<std::string>& out) {
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  if (!reg.OpenKeyReadOnly("\\" + key)) return;
  out.push_back(key);
  for (const AnsiString& name : reg.GetValueNames())
    out.push_back(key + "|" + (name.empty() ? "@" : name) + "=" + text::AnsiToUtf8(reg.ReadString(name)));
  for (const AnsiString& sub : reg.GetKeyNames()) Walk(key.empty() ? sub : key + "\\" + sub, out);
}

std::vector<std::string> ClassesRoot() {
  std::vector<std::string> out;
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  for (const AnsiString& top : reg.GetKeyNames()) Walk(top, out);
  std::sort(out.begin(), out.end());
  return out;
}

class Registration : public PluginHost {};

TEST_F(Registration, WritesExactlyTheClassProgIdAndTypeLibraryKeys) {
  const std::string file = NUVO_PLUGIN_FILE;
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::string cls = "CLSID\\{17DEC08D-9610-4172-8D47-85699940EDD7}";
  const std::string lib = "TypeLib\\{107AECBB-65BA-4D90-8947-65459851E6D1}";
  const std::string face = "Interface\\{7C63A802-89B4-4D0F-8ED1-293A4492F658}";
  const std::string dispatchStub = "{00020424-0000-0000-C000-000000000046}";
  std::vector<std::string> expected = {
      "CLSID",
      cls,
      cls + "|@=Nuvo plugin interface",
      cls + "\\InprocServer32",
      cls + "\\InprocServer32|@=" + file,
      cls + "\\InprocServer32|ThreadingModel=Apartment",
      cls + "\\ProgID",
      cls + "\\ProgID|@=nuvoplug.NuvoPlugin",
      cls + "\\Typelib",
      cls + "\\Typelib|@={107AECBB-65BA-4D90-8947-65459851E6D1}",
      cls + "\\Version",
      cls + "\\Version|@=1.0",
      "Interface",
      face,
      face + "|@=INuvoPlugin",
      face + "\\ProxyStubClsid",
      face + "\\ProxyStubClsid32",
      face + "\\ProxyStubClsid32|@=" + dispatchStub,
      face + "\\ProxyStubClsid|@=" + dispatchStub,
      face + "\\TypeLib",
      face + "\\TypeLib|@={107AECBB-65BA-4D90-8947-65459851E6D1}",
      face + "\\TypeLib|Version=1.0",
      "TypeLib",
      lib,
      lib + "\\1.0",
      lib + "\\1.0\\409",
      lib + "\\1.0\\409\\win64",
      lib + "\\1.0\\409\\win64|@=" + file,
      lib + "\\1.0\\FLAGS",
      lib + "\\1.0\\FLAGS|@=0",
      lib + "\\1.0\\HELPDIR",
      lib + "\\1.0\\HELPDIR|@=" + folder,
      lib + "\\1.0|@=nuvoplug Library",
      "nuvoplug.NuvoPlugin",
      "nuvoplug.NuvoPlugin\\CLSID",
      "nuvoplug.NuvoPlugin\\CLSID|@={17DEC08D-9610-4172-8D47-85699940EDD7}",
      "nuvoplug.NuvoPlugin|@=Nuvo plugin interface",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ClassesRoot(), expected);

  // Registering again changes nothing.
  ASSERT_EQ(Register(), S_OK);
  EXPECT_EQ(ClassesRoot(), expected);

  // Unregistering removes the class and the ProgID; the type library stays.
  ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK);
  std::vector<std::string> left;
  for (const std::string& line : expected)
    if (line.rfind(cls, 0) != 0 && line.rfind("nuvoplug.NuvoPlugin", 0) != 0) left.push_back(line);
  EXPECT_EQ(ClassesRoot(), left);
  // And the class no longer activates.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"nuvoplug.NuvoPlugin", &clsid), CO_E_CLASSSTRING);
  IUnknown* made = nullptr;
  EXPECT_EQ(CoCreateInstance(kPluginClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&made)),
            REGDB_E_CLASSNOTREG);
  // Unregistering twice is no failure.
  EXPECT_EQ(CallEntry("DllUnregisterServer"), S_OK);
}

// The defined global names of the library's dynamic symbol table, read from
// the ELF file itself.
std::set<std::string> ExportedSymbols(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> out;
  auto fits = [&](uint64_t at, uint64_t size) { return at <= bytes.size() && size <= bytes.size() - at; };
  if (!fits(0, sizeof(Elf64_Ehdr))) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  auto section = [&](uint64_t i) {
    Elf64_Shdr sh{};
    uint64_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
    if (i < eh.e_shnum && fits(at, sizeof sh)) std::memcpy(&sh, bytes.data() + at, sizeof sh);
    return sh;
  };
  for (uint64_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sym = section(i);
    if (sym.sh_type != SHT_DYNSYM || !fits(sym.sh_offset, sym.sh_size)) continue;
    Elf64_Shdr names = section(sym.sh_link);
    if (!fits(names.sh_offset, names.sh_size)) continue;
    for (uint64_t at = sym.sh_offset; at + sizeof(Elf64_Sym) <= sym.sh_offset + sym.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym s;
      std::memcpy(&s, bytes.data() + at, sizeof s);
      int bind = ELF64_ST_BIND(s.st_info);
      if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) continue;
      if (s.st_name >= names.sh_size) continue;
      const char* name = bytes.data() + names.sh_offset + s.st_name;
      out.insert(std::string(name, strnlen(name, names.sh_size - s.st_name)));
    }
  }
  return out;
}

TEST(PluginLibrary, ExportsOnlyTheFourEntryPoints) {
  EXPECT_EQ(ExportedSymbols(NUVO_PLUGIN_FILE),
            (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}));
  std::string file = NUVO_PLUGIN_FILE;
  EXPECT_EQ(file.substr(file.rfind('/') + 1), "nuvoplug.so");
}

// Hosts place the map components, so the library carries every unit of them,
// also those nothing in the library itself calls (the editor, its dialogs, the
// browser list), which a linker left to itself drops. A unit's class is there
// when its run-time type name is.
TEST(PluginLibrary, CarriesEveryUnitOfTheMapComponents) {
  std::ifstream in(NUVO_PLUGIN_FILE, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (const char* name : {"TZarnMelvan", "TZarnMelvanED", "TMapNavigate", "TMapLayersEdit", "TGoogleLink",
                           "TMarksList", "TVMarkEdit", "TCommEdit", "TZarnFileExplorer", "TZarnDialogs"}) {
    std::string typeName = std::to_string(std::strlen(name)) + name;
    EXPECT_NE(bytes.find(typeName + '\0'), std::string::npos) << name << " is not in the library";
  }
}
}  // namespace
