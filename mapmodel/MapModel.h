#pragma once
// The classes of the map model, for headers that only pass them around.
class TParam;
class TParams;
class TObjectParam;
class TMapMark;
class TMapMarks;
class TMapObject;
class TMapObjects;
class TMapPage;
class TMapPages;
class TMapDocument;
class TMapComms;
class TMapComm;
class TMapCommNode;
class TMapCommStatus;
class TMapCommLevels;
class TMapLayersEdit;

#include <atomic>
#include <cstdint>

namespace mapmodel {
// Changes whenever an object or a line may lie elsewhere, or a layer, level,
// page or document gains, loses or reorders what it holds, in any document:
// what is kept about where things lie (a page's extent index) is made again
// once it differs. A load and a store rather than an atomic increment: a
// document is changed from one thread at a time, and two threads changing two
// documents at once still each leave a value other than the one before.
inline std::atomic<uint64_t> geometryStamp{1};
inline void GeometryChanged() {
  geometryStamp.store(geometryStamp.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline uint64_t GeometryStamp() { return geometryStamp.load(std::memory_order_relaxed); }
}  // namespace mapmodel
