#include "mapmodel/MapArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVO_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(NUVO_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#define NUVO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NUVO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define NUVO_POISON(p, n) ((void)(p), (void)(n))
#define NUVO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace maparena {
namespace {
// Each block starts with its arena (null: from the heap); 16 keeps the
// elements' alignment.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kSlab = std::size_t{1} << 20;

thread_local TArena* current = nullptr;
}  // namespace

class TArena {
 public:
  void* Take(std::size_t size) {
    size = (size + 15) & ~std::size_t{15};
    if (size > left_) Grow(size);
    uint8_t* at = next_;
    next_ += size;
    left_ -= size;
    ++refs_;
    return at;
  }
  void Retain() { ++refs_; }
  void Drop() {
    if (--refs_ == 0) delete this;
  }

 private:
  struct TSlab {
    std::unique_ptr<uint8_t[]> Bytes;
    std::size_t Size = 0;
  };

  ~TArena() {
    for (TSlab& slab : slabs_) NUVO_UNPOISON(slab.Bytes.get(), slab.Size);
  }

  void Grow(std::size_t size) {
    const std::size_t slabSize = std::max(kSlab, size);
    slabs_.push_back(TSlab{std::make_unique_for_overwrite<uint8_t[]>(slabSize), slabSize});
    next_ = slabs_.back().Bytes.get();
    left_ = slabSize;
  }

  std::vector<TSlab> slabs_;
  uint8_t* next_ = nullptr;
  std::size_t left_ = 0;
  // The scope that made it and every block still in it. Elements are counted
  // on their apartment's one thread, and so is their arena.
  int64_t refs_ = 0;
};

TScope::TScope() {
  if (current) return;
  arena_ = new TArena();
  arena_->Retain();
  current = arena_;
}

TScope::~TScope() {
  if (!arena_) return;
  current = nullptr;
  arena_->Drop();
}

void* Allocate(std::size_t size) {
  TArena* arena = current;
  auto* block = static_cast<uint8_t*>(arena ? arena->Take(size + kHeader) : ::operator new(size + kHeader));
  std::memcpy(block, &arena, sizeof arena);
  return block + kHeader;
}

void Free(void* p, std::size_t size) noexcept {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  TArena* arena = nullptr;
  std::memcpy(&arena, block, sizeof arena);
  if (!arena) {
    ::operator delete(block);
    return;
  }
  // A use after the element is gone is caught where the checker runs.
  NUVO_POISON(block, size + kHeader);
  arena->Drop();
}
}  // namespace maparena
