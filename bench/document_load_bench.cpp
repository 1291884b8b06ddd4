// Reading a large map document (100,000 objects in 10 layers, 10,000 lines of
// four nodes in 10 levels) beside a plain read of the same file into memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

// Every heap allocation of the process is counted, so a load reports how many it made.
namespace {
// The benchmarks run on one thread: a plain counter of that thread is enough.
thread_local int64_t allocations = 0;
}  // namespace

// The default array and nothrow forms call this one, so what they allocate is counted too, while
// direct malloc calls are not. A size of 0 is raised to 1 because malloc(0) may return null, which
// would be thrown here as bad_alloc.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The replacement pair is malloc and free underneath; GCC cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {
constexpr int kLayers = 10, kObjectsPerLayer = 10000;
constexpr int kLevels = 10, kLinesPerLevel = 1000;

// Appends the bytes as they are, with no length or header, so one written element can be repeated
// at different places in the file.
void Put(vcl::TStream& s, const std::vector<uint8_t>& bytes) { s.WriteBuffer(bytes.data(), int64_t(bytes.size())); }

// The elements come from the model's own writers; the file repeats them.
std::string WriteLargeDocument() {
  auto doc = MakeMap<TMapDocument>();
  TMapMarks& marks = doc->GetMarks();
  // This is the first mark, so it gets index 0, the one the symbol object below refers to.
  marks.GetMark(marks.Add())->AddFigure(ftRectangle, 0, 0, 10, 10, 0, 0xFF, 1, 0, 0, 0, 1);
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  // Added before the objects are written out, and this same layer's schemas go into each layer
  // block, so the repeated object bytes agree with the schema stored beside them.
  layer.AddUserParam("Height", ptDecimal);
  std::vector<std::vector<uint8_t>> objects;
  // Makes one template object for each type value from otCells to otPictures; a type added between
  // the two joins the mix by itself.
  for (int type = otCells; type <= otPictures; ++type) {
    TMapObject& o = *layer.GetObject(layer.Add(type));
    o.SetPosition(100, 200);
    o.Values().SetValue(1, "Object name");
    if (type == otCells) {
      o.SetCellSize(32, 8);
      o.SetCellLine(0, 0, 31, 7);
    }
    if (type == otPolyline)
      for (int i = 0; i < 6; ++i) o.AddTop(i * 10, i * 7);
    if (type == otSymbol) o.SetMarkIndex(0);
    if (type == otPictures) o.Pictures()->GetMark(o.Pictures()->Add())->AddFigure(ftEllipse, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 1);
    objects.push_back(testsupport::Written(o));
  }
  TMapComms& level = *page.GetLevels().GetLevel(page.GetLevels().Add());
  level.AutoLink = 0;
  TMapComm& line = *level.GetComm(level.Add(0));
  // The nodes are (0, 0), (20, 5), (40, 10) and (60, 15). The link goes on node 3, the last, so
  // this loop must make at least four.
  for (int i = 0; i < 4; ++i) line.AddNode(i * 20, i * 5);
  line.GetNode(3)->AddLink(0, 0, 0, lcNop);
  line.Values().SetValue(2, "Caption");
  line.States().AddState(true);
  // Taken only once the nodes, link, caption and state are set; later changes to the line would
  // not reach the file.
  const std::vector<uint8_t> lineBytes = testsupport::Written(line);

  vcl::TMemoryStream s;
  mapio::WriteU32(s, kMapFileMagic);
  mapio::WriteU32(s, 3);
  mapio::WriteU32(s, 0);
  doc->Schema().SaveToStream(s, s.Position());
  doc->Values().SaveToStream(s, s.Position());
  testsupport::WriteLayer(s, doc->GetObjectTypes());
  marks.SaveToStream(s, s.Position());
  testsupport::WriteLevels(s, doc->GetLineTypes());
  const int64_t pages = s.Position();
  // A block is opened and closed with the same start position, so that position is taken before
  // BeginBlock. Blocks nest as pages, page, then layers and levels, and the inner ones are closed
  // first.
  mapio::BeginBlock(s, pages, kPagesBlock);
  const int64_t pageAt = s.Position();
  mapio::BeginBlock(s, pageAt, kPageBlock);
  mapio::WriteI32(s, page.Radius());
  mapio::WriteI32(s, page.Discret());
  mapio::WriteF32(s, 0);
  mapio::WriteF32(s, 0);
  page.Schema().SaveToStream(s, s.Position());
  page.Values().SaveToStream(s, s.Position());
  // Must equal the number of layer blocks the loop writes. The levels block further down gets no
  // such count, only its level blocks.
  mapio::WriteU32(s, kLayers);
  for (int l = 0; l < kLayers; ++l) {
    const int64_t at = s.Position();
    mapio::BeginBlock(s, at, kLayerBlock);
    mapio::WriteU32(s, 1);
    layer.ObjectSchema().SaveToStream(s, s.Position());
    layer.LayerSchema().SaveToStream(s, s.Position());
    layer.LayerValues().SaveToStream(s, s.Position());
    // Takes the templates in turn and starts again at the first one in each layer, so all layers
    // have the same contents.
    for (int i = 0; i < kObjectsPerLayer; ++i) Put(s, objects[size_t(i) % objects.size()]);
    mapio::EndBlock(s, at);
  }
  const int64_t levelsAt = s.Position();
  mapio::BeginBlock(s, levelsAt, kLevelsBlock);
  for (int l = 0; l < kLevels; ++l) {
    const int64_t at = s.Position();
    mapio::BeginBlock(s, at, kLevelBlock);
    mapio::WriteU32(s, 1);
    level.LevelSchema().SaveToStream(s, s.Position());
    level.LevelValues().SaveToStream(s, s.Position());
    level.LineSchema().SaveToStream(s, s.Position());
    for (int i = 0; i < kLinesPerLevel; ++i) Put(s, lineBytes);
    mapio::EndBlock(s, at);
  }
  mapio::EndBlock(s, levelsAt);
  mapio::EndBlock(s, pageAt);
  mapio::EndBlock(s, pages);

  // The process id keeps two runs at the same time from writing to one file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("document_load_bench_" + std::to_string(::getpid()) + ".zmd"))
                               .string();
  s.SaveToFile(path);
  return path;
}

std::string largeFile;

// The library may call a benchmark function several times to settle its iteration count, so the
// file is made once and kept. Callers ask for it before their timing loop, which keeps the writing
// out of the figures and lets a filter pick any one benchmark.
const std::string& LargeFile() {
  if (largeFile.empty()) largeFile = WriteLargeDocument();
  return largeFile;
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = LargeFile();
  for (auto _ : state) {
    vcl::TFileStream file(path, vcl::fmOpenRead);
    vcl::TMemoryStream memory;
    // As in the VCL, a count of 0 asks for the whole source stream.
    memory.CopyFrom(file, 0);
    benchmark::DoNotOptimize(memory.Memory());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The file read in one call into a buffer of its size, as a document load reads it.
void BM_PlainReadWhole(benchmark::State& state) {
  const std::string& path = LargeFile();
  for (auto _ : state) {
    vcl::TFileStream file(path, vcl::fmOpenRead);
    vcl::TMemoryStream memory;
    const int64_t size = file.Size();
    // The buffer needs its full size first, since ReadBuffer writes straight into its memory.
    memory.SetSize(size);
    file.ReadBuffer(memory.Memory(), size);
    benchmark::DoNotOptimize(memory.Memory());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainReadWhole)->Unit(benchmark::kMillisecond);

void BM_LoadDocument(benchmark::State& state) {
  const std::string& path = LargeFile();
  int64_t objects = 0, nodes = 0, made = 0;
  for (auto _ : state) {
    const int64_t before = allocations;
    auto doc = MakeMap<TMapDocument>();
    if (doc->LoadFromFile(path) != lsLoaded) state.SkipWithError("not loaded");
    TMapPage& page = *doc->GetPages().GetPage(0);
    objects = page.GetObjectsCount();
    // Reset in each iteration, or the counter would grow with the iteration count. A complete load
    // gives 10 x 1000 x 4 = 40,000 nodes.
    nodes = 0;
    for (int l = 0; l < page.GetLevels().GetCount(); ++l)
      for (int i = 0; i < page.GetLevels().GetLevel(l)->GetCount(); ++i)
        nodes += page.GetLevels().GetLevel(l)->GetComm(i)->GetNodesCount();
    // Covers creating the document, loading it and the walk above; the last iteration's figure is
    // the one reported.
    made = allocations - before;
  }
  state.counters["objects"] = double(objects);
  state.counters["nodes"] = double(nodes);
  state.counters["allocations"] = double(made);
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Stays empty when no benchmark asked for the file, for example when the filter matches none.
  // The early return above comes before any benchmark runs, so it leaves no file behind.
  if (!largeFile.empty()) std::remove(largeFile.c_str());
  return 0;
}
