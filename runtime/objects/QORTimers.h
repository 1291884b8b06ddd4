#pragma once
// Script timers: window.Timers starts timers that call a script procedure by
// name at an interval and cancels them by their number. The records live in
// the data module's list; the data module's tick handler makes the call.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcl/Application.h"
#include "runtime/objects/ScriptObject.h"

struct TTimerRecord {
  std::unique_ptr<vcl::TTimer> timer;
  int32_t id = 0;
  // The procedure: at most 254 characters, zero-terminated.
  char name[256] = {};
  // Never given out twice, so a record is found again after anything may
  // have freed it.
  uint64_t serial = 0;
};

class TTimerList {
 public:
  TTimerList() = default;
  ~TTimerList() { Clear(); }
  TTimerList(const TTimerList&) = delete;
  TTimerList& operator=(const TTimerList&) = delete;

  // 1 + the largest id, or 0 for an empty list.
  int32_t NextId() const;
  TTimerRecord& Add(const AnsiString& name, int32_t id);
  // Disables and frees the first record with that id; false when none has it.
  bool Delete(int32_t id);
  // Each record in list order: its timer disabled and freed, then the record.
  void Clear();

  TTimerRecord* FindByTimer(const vcl::TObject* timer) const;
  TTimerRecord* FindBySerial(uint64_t serial) const;
  int Count() const { return static_cast<int>(records_.size()); }
  TTimerRecord* Get(int index) const { return records_.at(static_cast<size_t>(index)).get(); }

 private:
  std::vector<std::unique_ptr<TTimerRecord>> records_;
  uint64_t lastSerial_ = 0;
};

class TQORTimers final : public TStrictObject<TQORTimers> {
 public:
  // The list belongs to the data module; a script may keep this object
  // longer, so it only watches the list.
  TQORTimers(std::weak_ptr<TTimerList> timers, vcl::TNotifyEvent onTimer);

 private:
  ~TQORTimers() override = default;
  static const Member kMembers[];

  HRESULT Add(TCallContext& call);
  HRESULT Delete(TCallContext& call);

  std::weak_ptr<TTimerList> timers_;
  vcl::TNotifyEvent onTimer_;
};
