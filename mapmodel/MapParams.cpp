/*
 * Holds typed parameter definitions and, for each element, the values that belong to them, and
 * turns those values into text, script variants and tagged stream blocks. A value is kept as raw
 * bytes in a TValueBytes, which switches between inline and arena storage, and its record's type
 * decides how the bytes are read. TObjectParam takes that type from the TParams schema when a
 * value is added or loaded, because the stream stores only id, length and bytes. The schema
 * therefore has to be loaded and attached before the values. The free functions at the end change
 * the schema and the elements' values together.
 */
#include "mapmodel/MapParams.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

#include "mapmodel/MapPicture.h"
#include "platform/vcl/SysUtils.h"

using namespace mapio;

namespace {
// The text ends at the first zero byte, or at the last byte if there is none, so unterminated data
// is accepted too.
AnsiString TextOf(const TValueBytes& bytes) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes.data(), 0, bytes.size()));
  return AnsiString(reinterpret_cast<const char*>(bytes.data()), zero ? size_t(zero - bytes.data()) : bytes.size());
}

// Bytes are taken lowest first whatever the host's order: 2C 01 00 00 gives 300. Data shorter than
// four bytes is filled up with zeros at the high end, and bytes after the fourth are ignored.
int32_t GetInt(const TParamValue& rec) {
  uint8_t b[4] = {};
  std::memcpy(b, rec.Data.data(), std::min<size_t>(4, rec.Data.size()));
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void PutInt(TParamValue& rec, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  rec.Data = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

float GetFloat(const TParamValue& rec) {
  const uint32_t bits = static_cast<uint32_t>(GetInt(rec));
  float f;
  // The bits are copied rather than read through a cast pointer, which would break the language's
  // aliasing rules.
  std::memcpy(&f, &bits, 4);
  return f;
}

// Beyond single precision gives infinity, as the stored number would.
float ToSingle(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  // Casting a double outside float's range is undefined in C++, so both bounds are tested before
  // the cast; 1e39 takes this branch.
  if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

void PutFloat(TParamValue& rec, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutInt(rec, static_cast<int32_t>(bits));
}

// A plain range test, so a type value outside ptInteger to ptPicture gets no record from AddValue
// or LoadFromStream.
bool IsValueType(uint32_t type) { return type >= ptInteger && type <= ptPicture; }

// Bytes before the first zero, or all of them; a short text without a library call.
size_t TextLength(const uint8_t* bytes, size_t count) {
  if (count > 32) {
    const void* zero = std::memchr(bytes, 0, count);
    return zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : count;
  }
  size_t n = 0;
  while (n < count && bytes[n] != 0) ++n;
  return n;
}
}  // namespace

// ---- TValueBytes

void TValueBytes::Release() {
  if (OnHeap()) maparena::Free(heap_, capacity_);
  // Only the capacity and size are reset, and heap_ keeps its old value, so it must not be read
  // again until a new block is stored there.
  capacity_ = kInline;
  size_ = 0;
}

// Overwrites this object's storage without freeing it, so the caller must release its own block
// first, as move assignment does. A heap block changes hands by pointer while inline bytes are
// copied; the source is then emptied so that the block has a single owner.
void TValueBytes::Take(TValueBytes& other) noexcept {
  size_ = other.size_;
  capacity_ = other.capacity_;
  if (other.OnHeap())
    heap_ = other.heap_;
  else
    std::memcpy(inline_, other.inline_, kInline);
  other.capacity_ = kInline;
  other.size_ = 0;
}

void TValueBytes::Grow(size_t count) {
  // Size and capacity are kept in 32 bits; a larger count would be cut off when stored below.
  if (count > std::numeric_limits<uint32_t>::max()) throw std::length_error("value too long");
  auto* grown = static_cast<uint8_t*>(maparena::Allocate(count));
  // The old content has to be copied before its block is freed. Only size_ bytes are carried over,
  // the rest of the new block is left unset.
  std::memcpy(grown, data(), size_);
  if (OnHeap()) maparena::Free(heap_, capacity_);
  heap_ = grown;
  capacity_ = static_cast<uint32_t>(count);
}

TValueBytes& TValueBytes::operator=(const TValueBytes& other) {
  if (this != &other) assign(other.data(), other.size());
  return *this;
}

TValueBytes& TValueBytes::operator=(TValueBytes&& other) noexcept {
  // Moving an object onto itself would free the block in Release before Take could hand it over.
  if (this != &other) {
    Release();
    Take(other);
  }
  return *this;
}

TValueBytes& TValueBytes::operator=(const std::vector<uint8_t>& bytes) {
  assign(bytes.data(), bytes.size());
  return *this;
}

TValueBytes& TValueBytes::operator=(std::initializer_list<uint8_t> bytes) {
  assign(bytes.begin(), bytes.size());
  return *this;
}

void TValueBytes::assign(size_t count, uint8_t value) {
  // Grow copies size_ bytes, so clearing the size first saves copying content that is about to be
  // overwritten.
  size_ = 0;
  Reserve(count);
  if (count) std::memset(data(), value, count);
  size_ = static_cast<uint32_t>(count);
}

// Added bytes are always zero, which SetRecordText and LoadFromStream depend on for the terminator
// of a text.
void TValueBytes::resize(size_t count) {
  Reserve(count);
  // The size is widened first so that adding one cannot wrap to 0 at the 32-bit maximum.
  if (count == size_t(size_) + 1)
    data()[size_] = 0;
  else if (count > size_)
    std::memset(data() + size_, 0, count - size_);
  size_ = static_cast<uint32_t>(count);
}

bool operator==(const TValueBytes& a, const TValueBytes& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool operator==(const TValueBytes& a, const std::vector<uint8_t>& b) {
  // An empty vector may give a null data pointer, which memcmp must not receive even for a length
  // of zero.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// ---- TParam

TParam::TParam(int32_t id, const AnsiString& name, uint32_t type, const AnsiString& defaultText)
    : id_(id), type_(type), name_(name) {
  SetDefault(defaultText);
}

#ifndef NUVO_MAPMODEL_READONLY
int64_t TParam::SaveToStream(vcl::TStream& s, int64_t pos) const {
  const uint32_t n = static_cast<uint32_t>(name_.size() + 1);
  const uint32_t d = DefaultLength();
  s.SetPosition(pos);
  WriteU32(s, kParamBlock);
  // The 17 bytes are id 4, type 4, flag 1 and 4 each for the lengths of name and default; n counts
  // the name's closing zero. A five-letter name with d at 0 gives 17 + 6 = 23 here, and 31 is
  // returned because the 8 bytes of tag and size are added.
  WriteU32(s, 17 + n + d);
  WriteI32(s, id_);
  WriteU32(s, type_);
  WriteU8(s, flag_);
  WriteString(s, name_);
  WriteU32(s, d);
  if (d) s.WriteBuffer(default_.c_str(), d);
  return 8 + 17 + int64_t(n) + d;
}
#endif

int64_t TParam::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  const TBlock b = ReadBlock(s, pos, limit);
  // A block with another tag leaves the fields as they were.
  if (b.Tag != kParamBlock) return Finish(s, b);
  int32_t head[2];
  ReadI32s(s, head, 2);
  id_ = head[0];
  type_ = static_cast<uint32_t>(head[1]);
  flag_ = ReadU8(s);
  name_ = ReadString(s, b.End);
  const uint32_t d = ReadU32(s);
  // TextOf cuts the stored default at its first zero byte; a stored length of 0 means an empty
  // default.
  SetDefault(d ? TextOf(ReadBounded(s, d, b.End)) : AnsiString());
  return Finish(s, b);
}

// ---- TParams

TParam* TParams::FindParamById(int32_t id) const {
  for (const auto& p : params_)
    if (p->Id() == id) return p.Get();
  return nullptr;
}

// Names are compared exactly and the first match wins. Add does not check names, so uniqueness is
// up to its callers.
int TParams::IndexOfName(const AnsiString& name) const {
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i]->GetName() == name) return static_cast<int>(i);
  return -1;
}

// Inserts after the leading run of ids not above the new one: with 1, 5, 9 present, 7 lands at
// index 2. Later definitions move up by one, so indexes kept from before may be stale. A loaded
// schema keeps file order, which need not be ascending: adding 5 to 9, 1 puts it at index 0. An id
// already present gives -1 and changes nothing.
int TParams::Add(int32_t id, const AnsiString& name, uint32_t type, const AnsiString& defaultText) {
  if (GetParamById(id)) return -1;
  size_t at = 0;
  while (at < params_.size() && params_[at]->Id() <= id) ++at;
  if (params_.capacity() == 0) params_.reserve(4);  // the usual schema grows in one step
  params_.insert(params_.begin() + static_cast<std::ptrdiff_t>(at), MakeMap<TParam>(id, name, type, defaultText));
  return static_cast<int>(at);
}

void TParams::Delete(int index) {
  // Indexes out of range are ignored, including the -1 that IndexOfName gives for an unknown name.
  if (index < 0 || index >= GetCount()) return;
  params_.erase(params_.begin() + index);
}

#ifndef NUVO_MAPMODEL_READONLY
int64_t TParams::SaveToStream(vcl::TStream& s, int64_t pos) const {
  BeginBlock(s, pos, kSchemaBlock);
  int64_t at = pos + 8;
  for (const auto& p : params_) at += p->SaveToStream(s, at);
  return EndBlock(s, pos);
}
#endif

int64_t TParams::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  // Definitions no one else holds are read again in place of new ones (every
  // field of a definition comes from its block).
  decltype(params_) spare;
  // The list is emptied before the tag is checked, so a block of another kind leaves an empty
  // schema.
  spare.swap(params_);
  params_.reserve(std::max<size_t>(spare.size(), 4));  // the usual schema in one step
  size_t reused = 0;
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kSchemaBlock) return Finish(s, b);
  int64_t next = b.Payload;
  while (HasBlock(next, b.End)) {
    const TBlock sub = ReadBlock(s, next, b.End);
    if (sub.Tag != kParamBlock) {  // not a definition: passed over
      next = sub.End;
      continue;
    }
    TMapPtr<TParam> param;
    // A count of 1 means that only the spare list holds the definition; one held elsewhere must
    // not change under its holder. The counter does not move past a shared definition, so while it
    // stays shared the following blocks get new objects.
    if (reused < spare.size() && spare[reused]->RefCount() == 1) param = std::move(spare[reused++]);
    if (!param) param = MakeMap<TParam>(0xFFFFFF, AnsiString(), 0, AnsiString());
    // Loading returns the position to go on from, whereas SaveToStream returns a byte count; hence
    // the assignment here and the addition there.
    next = param->LoadFromStream(s, next, b.End);
    // File order is kept; of two definitions with one id the first counts.
    if (!GetParamById(param->Id())) params_.push_back(param);
  }
  return Finish(s, b);
}

// ---- TObjectParam

int TObjectParam::IndexOfId(int32_t id) const {
  // Should two records carry the same id, the first is the one that every lookup by id reads and
  // writes.
  for (size_t i = 0; i < values_.size(); ++i)
    if (values_[i].Id == static_cast<uint32_t>(id)) return static_cast<int>(i);
  return -1;
}

void TObjectParam::SetRecordText(TParamValue& rec, const AnsiString& text) {
  switch (rec.Type) {
    case ptInteger:
    case ptColor:
      // The text is converted before the record is touched, so a conversion that throws leaves the
      // old number in place.
      PutInt(rec, text.empty() ? 0 : vcl::StrToInt(text));
      break;
    case ptDecimal:
      PutFloat(rec, text.empty() ? 0.0f : ToSingle(vcl::StrToFloat(text)));
      break;
    case ptString:
      // Emptying first makes the next resize zero every byte. Otherwise writing "ab" over "abcdef"
      // would leave the old c where the closing zero belongs; now the record holds 61 62 00.
      rec.Data.resize(0);
      rec.Data.resize(text.size() + 1);
      std::memcpy(rec.Data.data(), text.data(), text.size());
      break;
    default:  // pictures only through SetVariant
      break;
  }
}

// Appends a record without looking for an existing one with this id, so callers check that first.
// It needs the schema for the type, and returns -1 if there is no schema, no definition or no
// usable type.
int TObjectParam::AddValue(int32_t id, const AnsiString& text) {
  if (!schema_) return -1;
  const TParam* def = schema_->GetParamById(id);
  if (!def || !IsValueType(def->Type())) return -1;
  TParamValue rec;
  rec.Id = static_cast<uint32_t>(id);
  rec.Type = def->Type();
  // A new number starts as four zero bytes, a string as its closing zero and a picture as no
  // bytes. The definition's default text is not applied here.
  if (rec.Type != ptString && rec.Type != ptPicture) rec.Data.assign(4, 0);
  if (rec.Type == ptString) rec.Data.assign(1, 0);
  // Converted before the record joins, so a refused text adds nothing. An
  // empty text gives the bytes the record starts with.
  if (!text.empty()) SetRecordText(rec, text);
  if (values_.capacity() == 0) values_.reserve(static_cast<size_t>(schema_->GetCount()));
  values_.push_back(std::move(rec));
  return GetCount() - 1;
}

void TObjectParam::DeleteValueAt(int index) {
  if (index < 0 || index >= GetCount()) return;
  values_.erase(values_.begin() + index);
}

AnsiString TObjectParam::GetValue(int32_t id) const {
  const int i = IndexOfId(id);
  if (i < 0) return AnsiString();
  const TParamValue& rec = values_[static_cast<size_t>(i)];
  switch (rec.Type) {
    case ptInteger:
    case ptColor:
      return vcl::IntToStr(GetInt(rec));
    case ptDecimal:
      return vcl::FloatToStr(static_cast<double>(GetFloat(rec)));
    case ptString:
      return TextOf(rec.Data);
    case ptPicture:
      // Any picture record gives this fixed marker, even one without bytes; the content itself is
      // reached through GetVariant.
      return "[BITMAP]";
    default:
      return AnsiString();
  }
}

void TObjectParam::SetValue(int32_t id, const AnsiString& text) {
  const int i = IndexOfId(id);
  if (i >= 0) SetRecordText(values_[static_cast<size_t>(i)], text);
}

void TObjectParam::GetVariant(int32_t id, VARIANT* out) const {
  if (!out) return;
  // Cleared before the lookup, so an unknown id or an empty picture yields a cleared variant and
  // not the caller's old content.
  ClearVariant(out);
  const int i = IndexOfId(id);
  if (i < 0) return;
  const TParamValue& rec = values_[static_cast<size_t>(i)];
  switch (rec.Type) {
    case ptInteger:
    case ptColor:
      SetVariantInt(out, GetInt(rec));
      break;
    case ptDecimal:
      SetVariantDouble(out, static_cast<double>(GetFloat(rec)));
      break;
    case ptString:
      SetVariantString(out, TextOf(rec.Data));
      break;
    case ptPicture:
      // A damaged picture reads as no picture.
      if (!rec.Data.empty())
        if (IDispatch* bitmap = mappicture::ToScript(rec.Data)) SetVariantDispatch(out, bitmap);
      break;
    default:
      break;
  }
}

void TObjectParam::SetVariant(int32_t id, const VARIANT& v) {
  const int i = IndexOfId(id);
  if (i < 0) return;
  TParamValue& rec = values_[static_cast<size_t>(i)];
  const VARIANT& value = ScriptValue(v);
  const bool isNull = value.vt == VT_NULL;
  switch (rec.Type) {
    case ptInteger:
    case ptColor: {
      int32_t n = 0;
      // Null skips the conversion and stores the initial 0. A value that cannot be converted
      // leaves the record unchanged.
      if (isNull || VariantToInt(value, n)) PutInt(rec, n);
      break;
    }
    case ptDecimal: {
      double d = 0;
      if (isNull || VariantToDouble(value, d)) PutFloat(rec, ToSingle(d));
      break;
    }
    case ptString:
      // Only a real string is taken: null does not clear the text, and a number is not turned into
      // one.
      if (value.vt == VT_BSTR) SetRecordText(rec, text::BstrToAnsi(value.bstrVal));
      break;
    case ptPicture: {
      std::vector<uint8_t> bytes;
      // The picture is read into a separate buffer, so a failed read keeps the old one.
      if (value.vt == VT_DISPATCH && mappicture::FromScript(value.pdispVal, bytes)) rec.Data = std::move(bytes);
      break;
    }
    default:
      break;
  }
}

AnsiString TObjectParam::GetValueByName(const AnsiString& name) const {
  // An unknown name passes -1 on to GetParam, and the test of def below covers that case.
  const TParam* def = schema_ ? schema_->GetParam(schema_->IndexOfName(name)) : nullptr;
  return def ? GetValue(def->Id()) : AnsiString();
}

void TObjectParam::SetValueByName(const AnsiString& name, const AnsiString& text) {
  const TParam* def = schema_ ? schema_->GetParam(schema_->IndexOfName(name)) : nullptr;
  if (def) SetValue(def->Id(), text);
}

// Gives a name only if this element has a record and the schema still defines the id. AddUserParam
// and AddParamTo use an empty result as the sign that a record has to be added.
AnsiString TObjectParam::GetName(int32_t id) const {
  if (!schema_ || IndexOfId(id) < 0) return AnsiString();
  const TParam* def = schema_->GetParamById(id);
  return def ? def->GetName() : AnsiString();
}

uint32_t TObjectParam::GetType(int32_t id) const {
  if (!schema_ || IndexOfId(id) < 0) return 0;
  const TParam* def = schema_->GetParamById(id);
  return def ? def->Type() : 0;
}

int32_t TObjectParam::GetID(int index) const {
  if (index < 0 || index >= GetCount()) return -1;
  return static_cast<int32_t>(values_[static_cast<size_t>(index)].Id);
}

// The pointer leads into the values_ vector, so adding, deleting or loading values may leave it
// dangling.
const TParamValue* TObjectParam::GetRecord(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return &values_[static_cast<size_t>(index)];
}

// Adds an empty record for each definition that lacks one and removes nothing. New records go to
// the end: with schema 1, 2, 3 and values 1, 3 the result is 1, 3, 2, so positions here need not
// match the schema's.
void TObjectParam::EnsureParams() {
  if (!schema_) return;
  // Values read from a block usually follow the schema one to one.
  if (values_.size() == static_cast<size_t>(schema_->GetCount())) {
    // If the ids agree pairwise nothing is missing, and the search per definition below is
    // avoided.
    size_t i = 0;
    while (i < values_.size() && values_[i].Id == static_cast<uint32_t>(schema_->GetParam(static_cast<int>(i))->Id())) ++i;
    if (i == values_.size()) return;
  }
  values_.reserve(static_cast<size_t>(schema_->GetCount()));
  for (int i = 0; i < schema_->GetCount(); ++i) {
    const int32_t id = schema_->GetParam(i)->Id();
    if (IndexOfId(id) < 0) AddValue(id, AnsiString());
  }
}

#ifndef NUVO_MAPMODEL_READONLY
int64_t TObjectParam::SaveToStream(vcl::TStream& s, int64_t pos) const {
  BeginBlock(s, pos, kValuesBlock);
  for (const TParamValue& rec : values_) {
    // The type is not written; LoadFromStream finds it again through the id.
    WriteU32(s, rec.Id);
    WriteU32(s, static_cast<uint32_t>(rec.Data.size()));
    if (!rec.Data.empty()) s.WriteBuffer(rec.Data.data(), static_cast<int64_t>(rec.Data.size()));
  }
  return EndBlock(s, pos);
}
#endif

int64_t TObjectParam::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  values_.clear();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kValuesBlock) return Finish(s, b);
  if (schema_) values_.reserve(static_cast<size_t>(schema_->GetCount()));
  int64_t next = b.Payload;
  int hint = 0;  // values mostly follow the schema's order
  while (HasBlock(next, b.End)) {
    SeekTo(s, next);
    int32_t entry[2];
    ReadI32s(s, entry, 2);
    const uint32_t id = static_cast<uint32_t>(entry[0]);
    const uint32_t length = static_cast<uint32_t>(entry[1]);
    const int64_t at = next + 8;
    // Set from the stated length before anything can skip the record, so the next entry is found
    // however many bytes are used. The 64-bit sum keeps a length near 4 GB from wrapping.
    next += 8 + static_cast<int64_t>(length);
    // The hint moves on with each entry, even after a miss. With schema 1, 2, 3 and stored ids 1,
    // 3, the second entry meets id 2 here and falls back to the search by id.
    const TParam* def = schema_ ? schema_->GetParam(hint++) : nullptr;
    if (schema_ && (!def || def->Id() != static_cast<int32_t>(id)))
      def = schema_->GetParamById(static_cast<int32_t>(id));
    // Without a schema every entry ends here, since its type cannot be known.
    if (!def || !IsValueType(def->Type())) continue;  // no longer in the schema
    // The bytes go straight into the record: only what lies inside the block.
    const int64_t room = std::max<int64_t>(0, std::min<int64_t>(length, b.End - at));
    TParamValue& rec = values_.emplace_back();
    rec.Id = id;
    rec.Type = def->Type();
    // Null if the stream's bytes cannot be taken in place; the branches below then copy through
    // ReadBytes, as they do if Take gives nothing.
    vcl::TMemoryStream* m = Direct(s);
    if (rec.Type == ptString) {
      // The text ends at its first zero byte, and always has one.
      if (const uint8_t* bytes = m ? m->Take(room) : nullptr) {
        rec.Data.AssignText(bytes, TextLength(bytes, static_cast<size_t>(room)));
      } else {
        // The extra byte stays zero, so the memchr below always finds an end. Five bytes holding
        // "ab", a zero and two more are then cut to three.
        rec.Data.resize(static_cast<size_t>(room) + 1);
        ReadBytes(s, rec.Data.data(), room);
        const void* zero = std::memchr(rec.Data.data(), 0, rec.Data.size());
        rec.Data.resize(static_cast<size_t>(static_cast<const uint8_t*>(zero) - rec.Data.data()) + 1);
      }
    } else if (rec.Type == ptPicture) {
      rec.Data.resize(static_cast<size_t>(room));
      ReadBytes(s, rec.Data.data(), room);
    } else if (const uint8_t* bytes = room >= 4 && m ? m->Take(4) : nullptr) {
      rec.Data.assign(bytes, 4);
    } else {
      // A number always has exactly four bytes; missing ones are zeros.
      rec.Data.assign(4, 0);
      ReadBytes(s, rec.Data.data(), std::min<int64_t>(room, 4));
    }
  }
  return Finish(s, b);
}

// ---- user parameters

bool AddUserParam(TParams& schema, const std::vector<TObjectParam*>& elements, const AnsiString& name,
                  uint32_t type) {
  if (name.empty() || schema.IndexOfName(name) >= 0) return false;
  std::set<int32_t> taken;
  for (int i = 0; i < schema.GetCount(); ++i) taken.insert(schema.GetParam(i)->Id());
  int32_t id = kFirstUserParam;
  while (id < kLastUserParam && taken.count(id)) ++id;
  // Reaching the end means that every id tried is taken. Falling back to the first one makes Add
  // refuse it, and the function returns false.
  if (id == kLastUserParam) id = kFirstUserParam;
  if (schema.Add(id, name, type) < 0) return false;
  // The schema had to grow first, because AddValue looks the type up there. The elements must
  // therefore be attached to this same schema, and none of the pointers may be null.
  for (TObjectParam* values : elements)
    if (values->GetName(id).empty()) values->AddValue(id, AnsiString());
  return true;
}

bool DeleteUserParam(TParams& schema, const std::vector<TObjectParam*>& elements, const AnsiString& name) {
  if (name.empty()) return false;
  const int index = schema.IndexOfName(name);
  if (index < 0) return false;
  const int32_t id = schema.GetParam(index)->Id();
  // Definitions with ids below kFirstUserParam or above 999999 cannot be removed by name.
  if (id < kFirstUserParam || id > 999999) return false;
  for (TObjectParam* values : elements) {
    for (int i = 0; i < values->GetCount(); ++i) {
      if (values->GetID(i) == id) {
        values->DeleteValueAt(i);
        // The loop stops at the first match, as one record per id is expected and the erase has
        // shifted the later indexes.
        break;
      }
    }
  }
  schema.Delete(index);
  return true;
}

void AddParamTo(TParams& schema, const std::vector<TObjectParam*>& elements, int32_t id, const AnsiString& name,
                uint32_t type) {
  // An id already defined keeps its name and type, and the elements are left alone, so repeating
  // the call does no harm. Unlike AddUserParam, the caller chooses the id and the name is not
  // checked for duplicates.
  if (schema.GetParamById(id)) return;
  schema.Add(id, name, type);
  for (TObjectParam* values : elements)
    if (values->GetName(id).empty()) values->AddValue(id, AnsiString());
}
