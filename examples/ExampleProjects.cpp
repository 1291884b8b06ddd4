/*
 * Builds the example projects in memory and serialises script projects into container files.
 * ExampleProject reads a project folder and puts the scheme folder into its function bodies, and
 * the ToBlock overloads copy such a project into the fixtures' block types. NuvoProjectFile turns
 * a block of that kind into bytes, whose block order matters to the reader, and WriteNuvoProject
 * puts them on disk. The scheme texts at the end are fixed strings that refer to each other by
 * page name.
 */
#include "examples/ExampleProjects.h"

#include <fstream>
#include <stdexcept>

#include "platform/text/Ansi.h"

namespace examples {
namespace {
constexpr uint32_t kSchemaBlock = 0x20001, kParamBlock = 0x10001, kValuesBlock = 0x30001;
// Blocks the document reader expects before the script block, here empty:
// object types, marks, line levels, pages.
constexpr uint32_t kEmptyBlocks[] = {0x50001, 0x130002, 0x100001, 0x70001};
// Ties the declaration in the schema block to its entry in the values block, so both must carry
// the same number.
constexpr int32_t kDocTypeId = 1000001;
constexpr uint32_t kStringType = 3;

// The folders under examples/ write "@FOLDER@" where a script names a file
// beside the project; it becomes the folder, as a string literal wants it.
std::string Substitute(const std::string& body, const std::string& folder, bool vbscript) {
  std::string escaped;
  for (char c : text::Utf8ToAnsi(folder)) {
    if (vbscript && c == '"') escaped += '"';
    if (!vbscript && (c == '\\' || c == '"')) escaped += '\\';
    escaped += c;
  }
  std::string out = body;
  const std::string mark = "@FOLDER@";
  // The search resumes after the inserted text, so a folder whose own name contains the mark is
  // not expanded again.
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + escaped.size()))
    out.replace(at, mark.size(), escaped);
  return out;
}

testsupport::MenuItemBlock ToBlock(const projectpack::MenuItem& item) {
  testsupport::MenuItemBlock b;
  b.Reserved = item.Reserved;
  b.Caption = item.Caption;
  b.ShortCut = item.ShortCut;
  b.Function = item.Function;
  b.Name = item.Name;
  b.Glyph = item.Glyph;
  // Recursion carries submenus of any depth across in their original order.
  for (const auto& child : item.Children) b.Children.push_back(ToBlock(child));
  return b;
}

// The tests build on the examples through the fixtures' own block writer.
testsupport::ProjectBlock ToBlock(const projectpack::Project& p) {
  testsupport::ProjectBlock b;
  b.Version = p.Version;
  b.Functions.Language = p.Language;
  // The scrambled flag travels as 2 and plain text as 1, the same pair the forms below store in
  // Version.
  for (const auto& f : p.Functions) b.Functions.Functions.push_back({f.Name, f.Params, f.Body, f.Scrambled ? 2 : 1});
  for (const auto& m : p.Menus) {
    testsupport::MenuBlock menu;
    menu.Name = m.Name;
    for (const auto& item : m.Items) menu.Items.push_back(ToBlock(item));
    b.Menus.push_back(menu);
  }
  for (const auto& f : p.Forms) {
    testsupport::FormBlock form;
    form.Kind = f.Kind;
    form.Left = f.Left;
    form.Top = f.Top;
    form.Width = f.Width;
    form.Height = f.Height;
    form.Name = f.Name;
    form.Caption = f.Caption;
    form.Code = f.Code;
    form.Version = f.Scrambled ? 2 : 1;
    b.Forms.push_back(form);
  }
  return b;
}
}  // namespace

std::vector<uint8_t> NuvoProjectFile(const testsupport::ProjectBlock& project, const std::string& docType) {
  testsupport::ContainerWriter w;
  w.Header(3);
  // The parameter block sits inside the schema block, so the first End closes the parameter and
  // the second the schema.
  w.Begin(kSchemaBlock).Begin(kParamBlock).I32(kDocTypeId).U32(kStringType).U8(0).ZString("DocType").U32(0).End().End();
  std::string value = docType;
  // The terminating zero is part of the stored value and counted in its size: "NUVO" is written
  // with length 5.
  value.push_back('\0');
  w.Begin(kValuesBlock).U32(static_cast<uint32_t>(kDocTypeId)).U32(static_cast<uint32_t>(value.size())).Raw(value).End();
  for (uint32_t tag : kEmptyBlocks) w.Begin(tag).End();
  testsupport::WriteProject(w, project);
  return w.Bytes();
}

bool WriteNuvoProject(const std::string& path, const testsupport::ProjectBlock& project, const std::string& docType) {
  std::vector<uint8_t> bytes = NuvoProjectFile(project, docType);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // If the file could not be opened, the stream is already in a failed state, the write does
  // nothing and this yields false.
  return static_cast<bool>(out);
}

projectpack::Project ExampleProject(const std::string& language, const std::string& schemeFolder) {
  projectpack::Project p;
  std::string why;
  if (!projectpack::ReadFolder(std::string(NUVO_EXAMPLES_DIR) + "/" + language, p, why))
    throw std::runtime_error("example " + language + ": " + why);
  // Function bodies alone are filled in, form code stays as read; Language 1 selects the VBScript
  // quoting.
  for (auto& f : p.Functions) f.Body = Substitute(f.Body, schemeFolder, p.Language == 1);
  return p;
}

testsupport::ProjectBlock JScriptExample(const std::string& schemeFolder) {
  return ToBlock(ExampleProject("jscript", schemeFolder));
}

testsupport::ProjectBlock VBScriptExample(const std::string& schemeFolder) {
  return ToBlock(ExampleProject("vbscript", schemeFolder));
}

// The "#Линия" of Q1 repeats the name of the second page here, and "second.vek#Схема 2" repeats
// the page name in SecondScheme, so a renamed page needs both places changed.
std::string ExampleScheme() {
  return "VEK 1\n"
         "NAME Пример схемы\n"
         "PAGE Подстанция\n"
         "OBJECT 20;40;140;90;T1;Трансформатор Т1\n"
         "OBJECT 180;40;300;90;Q1;Выключатель Q1;#Линия\n"
         "OBJECT 20;120;300;160;Bus;Шина 10 кВ;second.vek#Схема 2\n"
         "PAGE Линия\n"
         "OBJECT 30;40;200;80;L1;Линия Л-1\n";
}

// GenerateExamples saves this text as second.vek, the file name the Bus object above mentions.
std::string SecondScheme() {
  return "VEK 1\n"
         "NAME Вторая схема\n"
         "PAGE Схема 2\n"
         "OBJECT 40;40;200;100;R1;Реклоузер R1\n";
}
}  // namespace examples
