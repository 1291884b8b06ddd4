/*
 * Serves registry reads and writes from one in-memory tree that mirrors a text file. Key and value
 * operations go through a single store, which takes a lock, reloads the tree when the file's stamp
 * differs from the last one seen, and runs a callback on it; a callback that reports a change
 * makes the whole file be rewritten. A TRegistry holds a root, a list of names and two flags but
 * no pointer into the tree, so its path is walked anew on each access and survives a reload. The
 * lock is not recursive: a callback must not call the store again.
 */
#include "platform/win/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/win/Environment.h"
#include "platform/win/Paths.h"
#include "platform/win/RegistryFile.h"

namespace win {
namespace {
// What identifies one version of the file on disk.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  return s;
}

// A path that cannot be examined gives the default stamp, so a file that stays missing compares
// equal and is not loaded again on each access.
FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileStamp();
  return StampOf(st);
}

// The whole file and the stamp of what was read; nullopt when it cannot be
// read. The size read is bounded by what the file holds.
std::optional<std::string> ReadWholeFile(const std::string& path, FileStamp& stamp) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // Anything but a regular file leaves the result nullopt and the caller's stamp alone. The stamp
  // comes from the open descriptor, so it describes the file being read even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    stamp = StampOf(st);
    out.emplace();
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // An error drops what was gathered, so a partial text is not taken for the whole file.
      if (n < 0) out.reset();
      if (n <= 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

// write may take fewer bytes than asked: with 10 bytes and a first write of 4, the next call asks
// for 6 from offset 4.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// rename swaps the name in one step, so a reader finds either the old file or the complete new
// one. The temporary file sits beside the target because rename cannot cross file systems.
bool WriteAtomically(const std::string& path, const std::string& data) {
  size_t slash = path.rfind('/');
  // ForceDirectories takes Windows-1251 text, hence the conversion. Its answer is not needed:
  // mkstemp fails when the folder is not there.
  if (slash != std::string::npos && slash > 0) ForceDirectories(FromNativePath(path.substr(0, slash)));
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is closed even when writing failed.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

class Store {
 public:
  // Runs fn on the fresh tree under the lock.
  template <class F>
  auto Read(F&& fn) {
    std::lock_guard lock(mutex_);
    Refresh();
    return fn(tree_);
  }

  // Runs fn (which answers whether it changed anything) and saves a change.
  template <class F>
  bool Change(F&& fn) {
    std::lock_guard lock(mutex_);
    Refresh();
    // Writing over a file we could not read would lose what it holds.
    if (!readable_) throw ERegistryException("Failed to read the registry file");
    // False means that nothing is saved, so fn must not alter the tree before answering false.
    if (!fn(tree_)) return false;
    if (WriteAtomically(file_, FormatRegText(tree_))) {
      // With the stamp of our own output noted, the next Refresh need not parse it again.
      stamp_ = StampOf(file_);
      return true;
    }
    loaded_ = false;  // drop the unsaved change: the next access reads the file again
    throw ERegistryException("Failed to write the registry file");
  }

 private:
  // Needs mutex_ held. The file name is asked for each time, since another name forces a reload
  // just as another stamp does.
  void Refresh() {
    std::string file = RegistryFileName();
    FileStamp stamp = StampOf(file);
    if (loaded_ && file == file_ && stamp == stamp_) return;
    tree_ = TRegTree();
    // A missing file counts as readable and empty, so the first change can create it. A file that
    // exists but cannot be read also gives an empty tree, but then Change refuses to write.
    readable_ = true;
    if (stamp.exists) {
      auto content = ReadWholeFile(file, stamp);
      readable_ = content.has_value();
      if (content) ParseRegText(*content, tree_);
    }
    file_ = file;
    stamp_ = stamp;
    loaded_ = true;
  }

  std::mutex mutex_;
  bool loaded_ = false;
  bool readable_ = true;
  std::string file_;
  FileStamp stamp_;
  TRegTree tree_;
};

// Never destroyed, so components freed at exit can still use the registry.
Store& TheStore() {
  alignas(Store) static unsigned char storage[sizeof(Store)];
  // Placement into static storage registers no destructor, and the static pointer makes the
  // construction happen once even when threads arrive together.
  static Store* store = ::new (storage) Store();
  return *store;
}

TRegKey* RootOf(TRegTree& tree, HKEY root) {
  if (root == HKEY_CURRENT_USER) return &tree.CurrentUser;
  if (root == HKEY_CLASSES_ROOT) return &tree.ClassesRoot;
  return nullptr;
}

// An empty path yields the root key itself. The pointer may be used only inside the store's
// callback, since a reload replaces the tree.
TRegKey* Walk(TRegTree& tree, HKEY root, const std::vector<AnsiString>& path) {
  TRegKey* key = RootOf(tree, root);
  for (size_t i = 0; key && i < path.size(); ++i) key = key->Find(path[i]);
  return key;
}

// A name a key may carry: no control characters, which would break the file's lines.
bool IsValidKeyName(const AnsiString& name) {
  // As a signed char, Windows-1251 letters above 0x7F would be negative and fail the test.
  for (unsigned char c : name)
    if (c < 0x20) return false;
  return true;
}

// The file keeps a value name up to its first NUL, as the Windows registry does:
// a name holding one would be saved as another value's name.
bool IsValidValueName(std::string_view name) { return name.find('\0') == std::string_view::npos; }

// Pairs the bytes, low one first, up to a zero unit or an odd last byte: 41 00 42 00 gives "AB".
AnsiString Utf16LeBytesToAnsi(const std::vector<uint8_t>& bytes) {
  std::u16string wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    wide += c;
  }
  return text::WideToAnsi(wide);
}

// A change that reports a file that cannot be written as failure, as the
// key operations do.
template <class F>
bool TryChange(F&& fn) {
  try {
    return TheStore().Change(std::forward<F>(fn));
  } catch (const ERegistryException&) {
    return false;
  }
}

AnsiString Quoted(std::string_view name) { return "'" + AnsiString(name) + "'"; }
}  // namespace

std::string RegistryFileName() {
  if (const char* file = std::getenv("NUVO_REGISTRY"); file && *file) return file;
  return ToNativePath(UserConfigFolder()) + "/nuvo/registry.reg";
}

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

// With "a\b" open, "c" gives a, b, c, while "\c" gives c alone. An empty key gives the current
// path.
std::vector<AnsiString> TRegistry::Resolve(std::string_view key) const {
  std::vector<AnsiString> path;
  bool absolute = !key.empty() && key.front() == '\\';
  if (!absolute && open_) path = path_;
  for (auto& name : SplitKeyPath(key)) path.push_back(std::move(name));
  return path;
}

// The members are assigned only at the end, so a failed call leaves the previous key open.
bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  auto path = Resolve(key);
  // Looking first with a plain read keeps the opening of an existing key from rewriting the file.
  bool found = TheStore().Read([&](TRegTree& tree) { return Walk(tree, root_, path) != nullptr; });
  if (!found && !canCreate) return false;
  if (!found) {
    for (const auto& name : path)
      if (!IsValidKeyName(name)) return false;
    bool made = TryChange([&](TRegTree& tree) {
      TRegKey* k = RootOf(tree, root_);
      if (!k) return false;
      // The lock was released after the lookup, so the walk starts again at the root; Ensure keeps
      // the keys that exist by now.
      for (const auto& name : path) k = &k->Ensure(name);
      return true;
    });
    if (!made) return false;
  }
  path_ = std::move(path);
  open_ = true;
  readOnly_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  if (!OpenKey(key, false)) return false;
  // Set after OpenKey, which clears the flag. DeleteValue and WriteValue then refuse to work.
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  path_.clear();
  open_ = false;
  readOnly_ = false;
}

AnsiString TRegistry::CurrentPath() const {
  AnsiString out;
  for (const auto& name : path_) {
    if (!out.empty()) out += '\\';
    out += name;
  }
  return out;
}

bool TRegistry::KeyExists(std::string_view key) const {
  auto path = Resolve(key);
  return TheStore().Read([&](TRegTree& tree) { return Walk(tree, root_, path) != nullptr; });
}

bool TRegistry::DeleteKey(std::string_view key) {
  auto path = Resolve(key);
  // A key is erased from its parent, and an empty path means the root, which has none.
  if (path.empty()) return false;
  AnsiString last = path.back();
  path.pop_back();
  return TryChange([&](TRegTree& tree) {
    TRegKey* parent = Walk(tree, root_, path);
    return parent && parent->Erase(last);
  });
}

bool TRegistry::HasSubKeys() const {
  return TheStore().Read([&](TRegTree& tree) {
    TRegKey* k = Walk(tree, root_, path_);
    return k && !k->Keys().empty();
  });
}

std::vector<AnsiString> TRegistry::GetKeyNames() const {
  return TheStore().Read([&](TRegTree& tree) {
    // The names are copied out because the tree may change as soon as the lock is released.
    std::vector<AnsiString> names;
    if (TRegKey* k = Walk(tree, root_, path_))
      for (const auto& entry : k->Keys()) names.push_back(entry.first);
    return names;
  });
}

bool TRegistry::ValueExists(std::string_view name) const {
  return TheStore().Read([&](TRegTree& tree) {
    // Writing and parsing both refuse a name with a NUL, so the tree cannot hold one.
    TRegKey* k = IsValidValueName(name) ? Walk(tree, root_, path_) : nullptr;
    return k && k->FindValue(name) != nullptr;
  });
}

bool TRegistry::DeleteValue(std::string_view name) {
  if (readOnly_ || !IsValidValueName(name)) return false;
  return TryChange([&](TRegTree& tree) {
    TRegKey* k = Walk(tree, root_, path_);
    return k && k->EraseValue(name);
  });
}

std::vector<AnsiString> TRegistry::GetValueNames() const {
  return TheStore().Read([&](TRegTree& tree) {
    std::vector<AnsiString> names;
    if (TRegKey* k = Walk(tree, root_, path_))
      for (const auto& v : k->Values()) names.push_back(v.Name);
    return names;
  });
}

AnsiString TRegistry::ReadString(std::string_view name) const {
  return TheStore().Read([&](TRegTree& tree) -> AnsiString {
    TRegKey* k = IsValidValueName(name) ? Walk(tree, root_, path_) : nullptr;
    const TRegValue* v = k ? k->FindValue(name) : nullptr;
    if (!v) return {};
    if (v->Type == REG_SZ) return v->Text;
    if (v->Type == REG_EXPAND_SZ) return Utf16LeBytesToAnsi(v->Bytes);
    throw ERegistryException("Invalid data type for " + Quoted(name));
  });
}

int32_t TRegistry::ReadInteger(std::string_view name) const {
  return TheStore().Read([&](TRegTree& tree) -> int32_t {
    TRegKey* k = IsValidValueName(name) ? Walk(tree, root_, path_) : nullptr;
    const TRegValue* v = k ? k->FindValue(name) : nullptr;
    if (!v) throw ERegistryException("Failed to get data for " + Quoted(name));
    if (v->Type != REG_DWORD) throw ERegistryException("Invalid data type for " + Quoted(name));
    // Restores the sign that WriteInteger stored as unsigned: -1 is kept as 0xFFFFFFFF.
    return static_cast<int32_t>(v->Number);
  });
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  TRegValue v;
  v.Name = AnsiString(name);
  v.Type = REG_SZ;
  // The file keeps a text up to its first NUL: so does the value in memory,
  // so it reads the same before and after the registry is read again.
  v.Text = AnsiString(value.substr(0, value.find('\0')));
  WriteValue(std::move(v));
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  TRegValue v;
  v.Name = AnsiString(name);
  v.Type = REG_DWORD;
  v.Number = static_cast<uint32_t>(value);
  WriteValue(std::move(v));
}

void TRegistry::WriteValue(TRegValue value) {
  // The callback moves value into the tree, and the message below still needs the name.
  AnsiString name = value.Name;
  // A read-only key or a bad name does not reach the store. Change itself throws when the file
  // cannot be read or saved; a false result here also covers a key that is gone.
  bool done = !readOnly_ && IsValidValueName(name) && TheStore().Change([&](TRegTree& tree) {
    TRegKey* k = Walk(tree, root_, path_);
    if (!k) return false;
    k->SetValue(std::move(value));
    return true;
  });
  if (!done) throw ERegistryException("Failed to set data for " + Quoted(name));
}
}  // namespace win
