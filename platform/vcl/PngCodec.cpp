// PNG through libpng. libpng reports errors by longjmp, so every function
// that holds a setjmp point keeps only trivially destructible locals, and the
// stream callbacks catch C++ exceptions before handing control back to libpng.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/vcl/ImageCodecs.h"

namespace vcl {
namespace {
constexpr uint32_t kMaxSide = 1u << 20;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// Ancillary chunks (text, profiles) are small; this bounds what their inflation may take.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
// Deflate cannot expand data by more than about 1032 times, so the raw
// image of a real file is bounded by the bytes the stream holds.
constexpr uint64_t kMaxInflateRatio = 1100;

struct IoState {
  vcl::TStream* stream = nullptr;
  char message[256] = {};
  std::exception_ptr streamError;
};

void SetMessage(IoState* io, const char* text) {
  std::strncpy(io->message, text ? text : "", sizeof io->message - 1);
  io->message[sizeof io->message - 1] = 0;
}

IoState* StateOf(png_structp png) { return static_cast<IoState*>(png_get_io_ptr(png)); }

void OnError(png_structp png, png_const_charp text) {
  auto* io = static_cast<IoState*>(png_get_error_ptr(png));
  if (io->message[0] == 0) SetMessage(io, text);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Returns false when the stream raised; the caller then calls png_error with
// no C++ object alive in its frame.
bool ReadSome(IoState* io, png_bytep data, size_t length, bool& shortRead) {
  try {
    shortRead = io->stream->Read(data, static_cast<int64_t>(length)) != static_cast<int64_t>(length);
    return true;
  } catch (...) {
    io->streamError = std::current_exception();
    return false;
  }
}

void OnRead(png_structp png, png_bytep data, size_t length) {
  IoState* io = StateOf(png);
  bool shortRead = false;
  if (!ReadSome(io, data, length, shortRead)) png_error(png, "stream read failed");
  if (shortRead) png_error(png, "PNG data is truncated");
}

bool WriteSome(IoState* io, png_bytep data, size_t length) {
  try {
    io->stream->WriteBuffer(data, static_cast<int64_t>(length));
    return true;
  } catch (...) {
    io->streamError = std::current_exception();
    return false;
  }
}

void OnWrite(png_structp png, png_bytep data, size_t length) {
  if (!WriteSome(StateOf(png), data, length)) png_error(png, "stream write failed");
}

void OnFlush(png_structp) {}

struct ReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t rawBytes = 0;  // of the image as stored, before our conversions
};

// Reads the header and sets the conversions to 8-bit RGBA. Returns false on a libpng error.
bool ReadHeader(png_structp png, png_infop info, ImageInfo* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Only IHDR, PLTE, tRNS and the image data make the picture. Every other
  // chunk is skipped unread: libpng would otherwise allocate what a text or
  // palette chunk's length claims before it finds the claim false, and treat
  // the refusal as a benign error that loading goes on past.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  out->width = width;
  out->height = height;
  out->rawBytes = (static_cast<uint64_t>(width) * png_get_channels(png, info) * depth + 7) / 8 * height;

  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

uint32_t Composite(const uint8_t* p, TPngAlpha alpha) {
  uint32_t r = p[0], g = p[1], b = p[2], a = p[3];
  if (alpha == TPngAlpha::CompositeOverWhite && a != 255) {
    uint32_t white = 255 * (255 - a);
    r = (r * a + white + 127) / 255;
    g = (g * a + white + 127) / 255;
    b = (b * a + white + 127) / 255;
  }
  return (r << 16) | (g << 8) | b;
}

[[noreturn]] void Raise(const IoState& io, const char* fallback) {
  if (io.streamError) std::rethrow_exception(io.streamError);
  throw EInvalidGraphic(AnsiString(fallback) + (io.message[0] ? AnsiString(": ") + io.message : AnsiString()));
}

bool WriteImage(png_structp png, png_infop info, const vcl::TBitmap* bitmap, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int w = bitmap->Width();
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(bitmap->Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bitmap->Height(); ++y) {
    const uint32_t* src = bitmap->Scanline(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}
}  // namespace

void LoadPng(vcl::TStream& stream, vcl::TBitmap& out, TPngAlpha alpha) {
  const int64_t available = stream.Size() - stream.Position();
  uint8_t signature[8] = {};
  if (available < 8 || stream.Read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    throw EInvalidGraphic("PNG image is not valid: no PNG signature");

  IoState io;
  io.stream = &stream;
  ReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  if (!guard.png) throw EInvalidGraphic("PNG reader cannot start");
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) throw EInvalidGraphic("PNG reader cannot start");
  png_set_read_fn(guard.png, &io, OnRead);
  png_set_sig_bytes(guard.png, 8);

  ImageInfo image;
  if (!ReadHeader(guard.png, guard.info, &image)) Raise(io, "PNG image is not valid");
  if (static_cast<uint64_t>(image.width) * image.height > kMaxPixels) Raise(io, "PNG image is too large");
  if (image.rawBytes > static_cast<uint64_t>(available) * kMaxInflateRatio + 65536)
    Raise(io, "PNG image is larger than its data could hold");

  const size_t stride = static_cast<size_t>(image.width) * 4;
  std::vector<png_byte> pixels(stride * image.height);
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y) rows[y] = pixels.data() + y * stride;
  if (!ReadRows(guard.png, guard.info, rows.data())) Raise(io, "PNG image is not valid");

  // Nothing can fail from here on, so the target changes only now.
  out.SetSize(static_cast<int>(image.width), static_cast<int>(image.height));
  for (uint32_t y = 0; y < image.height; ++y) {
    uint32_t* dst = out.Scanline(static_cast<int>(y));
    for (uint32_t x = 0; x < image.width; ++x) dst[x] = Composite(rows[y] + 4 * x, alpha);
  }
}

void SavePng(const vcl::TBitmap& bitmap, vcl::TStream& stream) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) throw EInvalidGraphic("An empty image cannot be saved as PNG");
  IoState io;
  io.stream = &stream;
  WriteGuard guard;
  guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  if (!guard.png) throw EInvalidGraphic("PNG writer cannot start");
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) throw EInvalidGraphic("PNG writer cannot start");
  png_set_write_fn(guard.png, &io, OnWrite, OnFlush);
  std::vector<png_byte> row(static_cast<size_t>(bitmap.Width()) * 3);
  if (!WriteImage(guard.png, guard.info, &bitmap, row.data())) Raise(io, "PNG image cannot be written");
}

void SavePngFile(const vcl::TBitmap& bitmap, const AnsiString& path) {
  vcl::TFileStream file(path, vcl::fmCreate);
  SavePng(bitmap, file);
}
bool SaveSurfacePng(gdi::HDC dc, const std::string& ansiPath) {
  vcl::TBitmap* s = static_cast<vcl::TBitmap*>(gdi::SurfaceOf(dc));
  if (!s) return false;
  SavePngFile(*s, ansiPath);
  return true;
}
}  // namespace vcl
