/*
 * Turns a line-based scheme text into pages of objects. The file reader checks that the path opens
 * as a regular file, gathers its bytes under a size bound and passes them to the parser, which
 * also works alone on text in memory. Both clear the output before anything else, so a failed read
 * leaves it empty. A malformed object line is dropped by itself, while a wrong header or too much
 * data fails the whole scheme.
 */
#include "platform/outside/VekScheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/win/Paths.h"

namespace outside {
namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Fields split at ';', the last one keeps any further ';'.
std::vector<std::string_view> Split(std::string_view s, size_t maxFields) {
  std::vector<std::string_view> fields;
  // One field is held back for the remainder: with a limit of 7, "1;2;3;4;a;b;c;d" gives six split
  // fields and then "c;d" whole.
  while (fields.size() + 1 < maxFields) {
    size_t semi = s.find(';');
    if (semi == std::string_view::npos) break;
    fields.push_back(Trim(s.substr(0, semi)));
    s.remove_prefix(semi + 1);
  }
  fields.push_back(Trim(s));
  return fields;
}

// The whole field must be a number, so "12px" and an empty field are refused. Parsing in 64 bits
// lets 5000000000 be clamped to 1000000 instead of wrapping; a number beyond 64 bits is refused.
bool Coord(std::string_view s, int32_t& out) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = static_cast<int32_t>(std::clamp<int64_t>(v, -TVekLimits::kMaxCoord, TVekLimits::kMaxCoord));
  return true;
}

AnsiString Text(std::string_view utf8) {
  return text::Utf8ToAnsi(utf8.substr(0, std::min(utf8.size(), TVekLimits::kMaxLineBytes)));
}
}  // namespace

TVekReadStatus ParseVekScheme(std::string_view text, TVekScheme& out) {
  out = TVekScheme();
  if (text.size() > TVekLimits::kMaxFileBytes) return TVekReadStatus::TooLarge;
  // A UTF-8 byte order mark would otherwise make the exact header comparison fail.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t objects = 0;
  bool header = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a final newline the whole remainder is consumed, so each round shortens the text and
    // the loop ends.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // An over-long line is cut, never read further than the bound.
    line = Trim(line.substr(0, std::min(line.size(), TVekLimits::kMaxLineBytes)));
    // Blank lines may precede the header but comments may not: a "#" line up here gives
    // UnknownFormat.
    if (!header) {
      if (line.empty()) continue;
      if (line != "VEK 1") return TVekReadStatus::UnknownFormat;
      header = true;
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    size_t space = line.find(' ');
    std::string_view word = line.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? std::string_view() : Trim(line.substr(space + 1));
    if (word == "NAME") {
      out.Name = Text(rest);
    } else if (word == "PAGE") {
      if (out.Pages.size() >= TVekLimits::kMaxPages) continue;
      out.Pages.push_back({Text(rest), {}});
    } else if (word == "OBJECT") {
      // An object that comes before any page line gets a page named "1" to live on.
      if (out.Pages.empty()) out.Pages.push_back({"1", {}});
      TVekSchemePage& page = out.Pages.back();
      if (page.Objects.size() >= TVekLimits::kMaxObjectsPerPage || objects >= TVekLimits::kMaxObjects) continue;
      std::vector<std::string_view> f = Split(rest, 7);
      if (f.size() < 6) continue;
      TVekSchemeObject o;
      if (!Coord(f[0], o.Left) || !Coord(f[1], o.Top) || !Coord(f[2], o.Right) || !Coord(f[3], o.Bottom)) continue;
      // The corners may come in either order; after the swaps Left <= Right and Top <= Bottom hold
      // for every stored object.
      if (o.Right < o.Left) std::swap(o.Left, o.Right);
      if (o.Bottom < o.Top) std::swap(o.Top, o.Bottom);
      o.Name = Text(f[4]);
      o.Text = Text(f[5]);
      if (f.size() > 6) o.Link = Text(f[6]);
      page.Objects.push_back(std::move(o));
      ++objects;
    }
  }
  if (!header) return TVekReadStatus::UnknownFormat;
  // A header alone is a valid scheme, and Read is returned only with at least one page present.
  if (out.Pages.empty()) out.Pages.push_back({"1", {}});
  return TVekReadStatus::Read;
}

TVekReadStatus ReadVekScheme(const AnsiString& path, TVekScheme& out) {
  out = TVekScheme();
  // Only a plain file is a scheme: a link may name a pipe or a device, whose
  // reads would hold the control forever. Opening does not wait for a writer.
  int fd = open(win::ToNativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return TVekReadStatus::CannotOpen;
  struct stat st {};
  // The check is made on the open descriptor, so the file examined is the very one that is read,
  // even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return TVekReadStatus::CannotOpen;
  }
  // Read in pieces up to one byte beyond the bound, which tells a file that
  // is too large; a small file costs no more than its size.
  std::string data;
  char piece[64 * 1024];
  while (data.size() <= TVekLimits::kMaxFileBytes) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(piece, static_cast<size_t>(n));
  }
  close(fd);
  if (data.size() > TVekLimits::kMaxFileBytes) return TVekReadStatus::TooLarge;
  return ParseVekScheme(data, out);
}
}  // namespace outside
