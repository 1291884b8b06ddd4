#pragma once
// The tile cache: one MBTiles file (SQLite; rows counted from the south, as
// the format has it) and the module's bookmark lists in the same kind of
// file. Files come from anywhere, so every read is bounded and a file that
// is no cache answers "no tile" rather than failing the caller.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace vorta {
// The largest tile the module keeps or reads back.
constexpr int64_t kMaxTileBytes = int64_t{1} << 20;

class TTileCache {
 public:
  // Opens the file, creating it with the tables when it does not exist;
  // null when it cannot be opened.
  static std::unique_ptr<TTileCache> Open(const std::string& nativePath);
  ~TTileCache();
  TTileCache(const TTileCache&) = delete;
  TTileCache& operator=(const TTileCache&) = delete;

  // Tile z/x/y in slippy numbering (y from the north).
  bool Get(int z, int64_t x, int64_t y, std::string& bytes);
  bool Put(int z, int64_t x, int64_t y, const std::string& bytes);
  int64_t Count();

  struct TBookmark {
    int32_t Zoom = 0;
    double Lat = 0, Lon = 0;
    std::string Name;
  };
  std::vector<TBookmark> Bookmarks();
  bool AddBookmark(const TBookmark& b);
  bool DeleteBookmark(int index);

 private:
  explicit TTileCache(sqlite3* db) : db_(db) {}
  bool Exec(const char* sql);
  sqlite3* db_;
};
}  // namespace vorta
