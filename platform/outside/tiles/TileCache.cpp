/*
 * Keeps map tiles and bookmarks behind one SQLite connection, which the cache object owns from
 * Open until its destructor closes it. Open restricts the connection, creates absent tables and
 * gives out an object only if that worked or the tiles table can at least be queried. The other
 * methods prepare a statement, bind, step and let the scope finalize it, so none is pending when
 * the connection closes. Get and Put turn the caller's north-based row into the stored south-based
 * one. SQLite errors come back as false, zero or an empty list.
 */
#include "platform/outside/tiles/TileCache.h"

#include <sqlite3.h>

#include "platform/outside/tiles/TileMath.h"

namespace vorta {
namespace {
// A prepared statement that goes with its scope.
class TStatement {
 public:
  // A failed prepare, for instance on an absent table, leaves null, so callers test the object
  // before binding. Finalizing null does nothing.
  TStatement(sqlite3* db, const char* sql) : stmt_(nullptr) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// At zoom 2 there are 4 rows, so y 0 becomes 3 and y 3 becomes 0; the same formula converts back.
int64_t TmsRow(int z, int64_t y) { return TilesPerSide(z) - 1 - y; }
}  // namespace

std::unique_ptr<TTileCache> TTileCache::Open(const std::string& nativePath) {
  if (nativePath.empty()) return nullptr;
  sqlite3* db = nullptr;
  // NOMUTEX leaves the connection without a lock of its own, so two threads must not use one cache
  // at the same time.
  if (sqlite3_open_v2(nativePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    sqlite3_close(db);
    return nullptr;
  }
  // A file from elsewhere may carry views and triggers: none of them runs
  // functions, and its schema cannot be written through the back door.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  // The limit covers whole rows as well as single blobs; the extra 4096 bytes leave room for the
  // other columns beside a tile of the full size.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, int(kMaxTileBytes) + 4096);
  sqlite3_busy_timeout(db, 2000);
  std::unique_ptr<TTileCache> cache(new TTileCache(db));
  // Ready-made tables stay as they are; a file that is no database fails here.
  if (!cache->Exec("CREATE TABLE IF NOT EXISTS metadata (name TEXT, value TEXT);"
                   "CREATE TABLE IF NOT EXISTS tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
                   " tile_data BLOB);"
                   "CREATE UNIQUE INDEX IF NOT EXISTS tile_index ON tiles (zoom_level, tile_column, tile_row);"
                   "CREATE TABLE IF NOT EXISTS bookmarks (zoom INTEGER, lat REAL, lon REAL, name TEXT);")) {
    // Read-only or foreign files may still serve tiles.
    TStatement probe(db, "SELECT 1 FROM tiles LIMIT 1");
    // sqlite3_exec stops at the first statement that fails, so the bookmarks table may be absent
    // here; the bookmark methods then fail to prepare and return an empty list or false.
    if (!probe) return nullptr;
  }
  cache->Exec("INSERT INTO metadata (name, value) SELECT 'format', 'png' WHERE NOT EXISTS "
              "(SELECT 1 FROM metadata WHERE name = 'format')");
  return cache;
}

TTileCache::~TTileCache() { sqlite3_close(db_); }

bool TTileCache::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool TTileCache::Get(int z, int64_t x, int64_t y, std::string& bytes) {
  if (!ValidTile(z, x, y)) return false;
  TStatement q(db_, "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3 LIMIT 1");
  if (!q) return false;
  sqlite3_bind_int(q.get(), 1, z);
  sqlite3_bind_int64(q.get(), 2, x);
  sqlite3_bind_int64(q.get(), 3, TmsRow(z, y));
  if (sqlite3_step(q.get()) != SQLITE_ROW) return false;
  // SQLite columns can hold a value of another type than declared, so text or NULL in place of a
  // blob counts as no tile.
  if (sqlite3_column_type(q.get(), 0) != SQLITE_BLOB) return false;
  const int n = sqlite3_column_bytes(q.get(), 0);
  if (n <= 0 || n > kMaxTileBytes) return false;
  const void* data = sqlite3_column_blob(q.get(), 0);
  if (!data) return false;
  bytes.assign(static_cast<const char*>(data), size_t(n));
  return true;
}

bool TTileCache::Put(int z, int64_t x, int64_t y, const std::string& bytes) {
  if (!ValidTile(z, x, y) || bytes.empty() || int64_t(bytes.size()) > kMaxTileBytes) return false;
  // REPLACE acts through the unique index on zoom, column and row: storing the same tile again
  // overwrites it.
  TStatement q(db_, "INSERT OR REPLACE INTO tiles (zoom_level, tile_column, tile_row, tile_data) VALUES (?1, ?2, ?3, ?4)");
  if (!q) return false;
  sqlite3_bind_int(q.get(), 1, z);
  sqlite3_bind_int64(q.get(), 2, x);
  sqlite3_bind_int64(q.get(), 3, TmsRow(z, y));
  sqlite3_bind_blob(q.get(), 4, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
  return sqlite3_step(q.get()) == SQLITE_DONE;
}

int64_t TTileCache::Count() {
  TStatement q(db_, "SELECT count(*) FROM tiles");
  if (!q || sqlite3_step(q.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(q.get(), 0);
}

std::vector<TTileCache::TBookmark> TTileCache::Bookmarks() {
  std::vector<TBookmark> out;
  TStatement q(db_, "SELECT zoom, lat, lon, name FROM bookmarks ORDER BY rowid LIMIT 100000");
  if (!q) return out;
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    TBookmark b;
    b.Zoom = int32_t(sqlite3_column_int(q.get(), 0));
    b.Lat = sqlite3_column_double(q.get(), 1);
    b.Lon = sqlite3_column_double(q.get(), 2);
    const unsigned char* name = sqlite3_column_text(q.get(), 3);
    // Asked after sqlite3_column_text, so the count is that of the UTF-8 text just produced.
    const int n = sqlite3_column_bytes(q.get(), 3);
    if (name && n > 0) b.Name.assign(reinterpret_cast<const char*>(name), size_t(n < 4096 ? n : 4096));
    out.push_back(std::move(b));
  }
  return out;
}

bool TTileCache::AddBookmark(const TBookmark& b) {
  TStatement q(db_, "INSERT INTO bookmarks (zoom, lat, lon, name) VALUES (?1, ?2, ?3, ?4)");
  if (!q) return false;
  sqlite3_bind_int(q.get(), 1, b.Zoom);
  sqlite3_bind_double(q.get(), 2, b.Lat);
  sqlite3_bind_double(q.get(), 3, b.Lon);
  sqlite3_bind_text(q.get(), 4, b.Name.data(), int(b.Name.size()), SQLITE_TRANSIENT);
  return sqlite3_step(q.get()) == SQLITE_DONE;
}

bool TTileCache::DeleteBookmark(int index) {
  if (index < 0) return false;
  // The index is a position in the order Bookmarks() returns: with rowids 1, 4, 7, index 1 deletes
  // 4, and later entries move up by one. Past the end the subquery is NULL, nothing matches, and
  // the change count below gives false.
  TStatement q(db_, "DELETE FROM bookmarks WHERE rowid = (SELECT rowid FROM bookmarks ORDER BY rowid LIMIT 1 OFFSET ?1)");
  if (!q) return false;
  sqlite3_bind_int(q.get(), 1, index);
  return sqlite3_step(q.get()) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}
}  // namespace vorta
