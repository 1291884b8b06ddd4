#pragma once
// Script projects of the examples, written as the script IDE writes them: a
// container file whose document carries the type "NUVO", followed by the
// script block. Tests write their own projects the same way.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/outside/programs/ProjectPack.h"
#include "tests/support/ContainerWriter.h"

namespace examples {
// The whole file: header, the document's blocks (DocType "NUVO", or the given
// type) and the project's script block.
std::vector<uint8_t> NuvoProjectFile(const testsupport::ProjectBlock& project, const std::string& docType = "NUVO");
// Writes it; false when the file cannot be written.
bool WriteNuvoProject(const std::string& path, const testsupport::ProjectBlock& project,
                      const std::string& docType = "NUVO");

// The examples are project folders (examples/jscript, examples/vbscript) as a
// user writes them; their scripts open files of schemeFolder (ending in "/").
// Raises std::runtime_error when the folder does not read.
projectpack::Project ExampleProject(const std::string& language, const std::string& schemeFolder);
// The JScript example: a menu, a tool-bar menu, a timer, a scheme opened by
// Main and the event procedures, each telling the user what happened.
testsupport::ProjectBlock JScriptExample(const std::string& schemeFolder);
// The same example in VBScript.
testsupport::ProjectBlock VBScriptExample(const std::string& schemeFolder);
// The schemes the example opens (".vek" text).
std::string ExampleScheme();
std::string SecondScheme();
}  // namespace examples
