#pragma once
// A load places the elements it makes in one arena: a few large slabs in
// place of an allocation per element. Every element keeps its arena alive, so
// an element a script still holds outlives its document safely; the slabs go
// back in one step when the last element of the load is gone.
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace maparena {
class TArena;

// While one lives on a thread, the elements made there come from one arena
// (an outer scope's, when there is one).
class TScope {
 public:
  TScope();
  ~TScope();
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

 private:
  TArena* arena_ = nullptr;  // null when an outer scope placed the arena
};

// Elements made outside any scope come from the heap.
void* Allocate(std::size_t size);
void Free(void* block, std::size_t size) noexcept;

// The small arrays of the elements: in the arena when made during a load.
template <class T>
struct TAllocator {
  using value_type = T;
  TAllocator() = default;
  template <class U>
  TAllocator(const TAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { Free(p, n * sizeof(T)); }
  friend bool operator==(const TAllocator&, const TAllocator&) { return true; }
};

template <class T>
using TVector = std::vector<T, TAllocator<T>>;
}  // namespace maparena
