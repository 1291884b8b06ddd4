#pragma once
// Typed parameter values of the map elements and the schemas that name them.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "mapmodel/MapScriptObject.h"
#include "mapmodel/MapStream.h"
#include "platform/text/Ansi.h"

// Parameter types.
enum : uint32_t { ptInteger = 1, ptDecimal = 2, ptString = 3, ptColor = 4, ptPicture = 5 };

constexpr int32_t kFirstUserParam = 100000;
constexpr int32_t kLastUserParam = 199999;  // searched below this id
constexpr int32_t kGuidParam = 1000000;
constexpr int32_t kDocTypeParam = 1000001;

constexpr uint32_t kParamBlock = 0x10001;
constexpr uint32_t kSchemaBlock = 0x20001;
constexpr uint32_t kValuesBlock = 0x30001;

class TParam : public TMapScriptObject {
 public:
  TParam(int32_t id, const AnsiString& name, uint32_t type, const AnsiString& defaultText);

  int32_t Id() const { return id_; }
  uint32_t Type() const { return type_; }
  uint8_t Flag() const { return flag_; }
  const AnsiString& GetName() const { return name_; }
  void SetName(const AnsiString& name) { name_ = name; }
  const AnsiString& GetDefault() const { return default_; }
  // 0 when the default is empty, else its length + 1.
  uint32_t DefaultLength() const { return default_.empty() ? 0 : static_cast<uint32_t>(default_.size() + 1); }
  void SetDefault(const AnsiString& text) { default_ = text; }

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  int32_t id_;
  uint32_t type_;
  AnsiString name_;
  uint8_t flag_ = 0;
  AnsiString default_;
};

class TParams : public TMapScriptObject {
 public:
  TParams() = default;

  TParam* GetParam(int index) const {
    return index >= 0 && index < GetCount() ? params_[static_cast<size_t>(index)].Get() : nullptr;
  }
  // Definitions usually sit at the index of their id.
  TParam* GetParamById(int32_t id) const {
    TParam* at = GetParam(id);
    return at && at->Id() == id ? at : FindParamById(id);
  }
  int IndexOfName(const AnsiString& name) const;
  int GetCount() const { return static_cast<int>(params_.size()); }
  // -1 when the id is taken; else inserted in ascending id order.
  int Add(int32_t id, const AnsiString& name, uint32_t type, const AnsiString& defaultText = AnsiString());
  void Delete(int index);
  void Clear() { params_.clear(); }

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  TParam* FindParamById(int32_t id) const;

  maparena::TVector<TMapPtr<TParam>> params_;
};

// The bytes of one value. Short ones (numbers, short texts) stay inside the
// record, so the values of an element share the element's one record buffer
// and a load allocates nothing for them; longer ones get a block of their own.
class TValueBytes {
 public:
  using value_type = uint8_t;
  using size_type = size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  TValueBytes() = default;
  TValueBytes(const TValueBytes& other) { assign(other.data(), other.size()); }
  TValueBytes(TValueBytes&& other) noexcept { Take(other); }
  TValueBytes& operator=(const TValueBytes& other);
  TValueBytes& operator=(TValueBytes&& other) noexcept;
  TValueBytes& operator=(const std::vector<uint8_t>& bytes);
  TValueBytes& operator=(std::initializer_list<uint8_t> bytes);
  // Short values own nothing: a record then goes without a call.
  ~TValueBytes() {
    if (OnHeap()) maparena::Free(heap_, capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return OnHeap() ? heap_ : inline_; }
  const uint8_t* data() const { return OnHeap() ? heap_ : inline_; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  uint8_t operator[](size_t i) const { return data()[i]; }

  void assign(const uint8_t* bytes, size_t count) {
    size_ = 0;
    Reserve(count);
    Copy(bytes, count);
    size_ = static_cast<uint32_t>(count);
  }
  // The bytes and a zero after them, as a text is kept.
  void AssignText(const uint8_t* bytes, size_t count) {
    size_ = 0;
    Reserve(count + 1);
    Copy(bytes, count);
    data()[count] = 0;
    size_ = static_cast<uint32_t>(count + 1);
  }
  void assign(size_t count, uint8_t value);
  // New bytes are zeros.
  void resize(size_t count);
  void clear() { size_ = 0; }
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

  friend bool operator==(const TValueBytes& a, const TValueBytes& b);
  friend bool operator==(const TValueBytes& a, const std::vector<uint8_t>& b);

 private:
  static constexpr uint32_t kInline = 16;
  bool OnHeap() const { return capacity_ > kInline; }
  // Keeps the bytes held; the size is the caller's to set.
  void Reserve(size_t count) {
    if (count > capacity_) Grow(count);
  }
  void Grow(size_t count);
  void Copy(const uint8_t* bytes, size_t count) {
    uint8_t* to = data();
    if (count <= kInline && !OnHeap())  // the usual short value: no library call
      for (size_t i = 0; i < count; ++i) to[i] = bytes[i];
    else if (count)
      std::memmove(to, bytes, count);
  }
  void Release();
  void Take(TValueBytes& other) noexcept;

  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
  union {
    uint8_t inline_[kInline] = {};
    uint8_t* heap_;
  };
};

// One stored value: id, type copied from the schema, data bytes.
struct TParamValue {
  uint32_t Id = 0;
  uint32_t Type = 0;
  TValueBytes Data;
};

class TObjectParam : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  explicit TObjectParam(TParams* schema) : schema_(schema) {}

  TParams* Schema() const { return schema_.Get(); }
  // The element left its container: its values no longer follow the schema.
  void DetachSchema() { schema_ = nullptr; }

  int AddValue(int32_t id, const AnsiString& text);
  void DeleteValueAt(int index);
  void Clear() { values_.clear(); }
  AnsiString GetValue(int32_t id) const;
  // Raises the class library's conversion error for a text that is no number.
  void SetValue(int32_t id, const AnsiString& text);
  // A new variant the caller owns (VT_NULL when there is nothing to give).
  void GetVariant(int32_t id, VARIANT* out) const;
  void SetVariant(int32_t id, const VARIANT& v);
  AnsiString GetValueByName(const AnsiString& name) const;
  void SetValueByName(const AnsiString& name, const AnsiString& text);
  AnsiString GetName(int32_t id) const;
  uint32_t GetType(int32_t id) const;
  // -1 outside the list.
  int32_t GetID(int index) const;
  int GetCount() const { return static_cast<int>(values_.size()); }
  const TParamValue* GetRecord(int index) const;
  // Adds an empty value for every definition of the schema the values lack.
  void EnsureParams();

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  int IndexOfId(int32_t id) const;
  void SetRecordText(TParamValue& rec, const AnsiString& text);

  maparena::TVector<TParamValue> values_;
  TMapPtr<TParams> schema_;
};

// The user-parameter rule of layers and line levels: the schema and the values
// of every element of the container.
bool AddUserParam(TParams& schema, const std::vector<TObjectParam*>& elements, const AnsiString& name,
                  uint32_t type);
bool DeleteUserParam(TParams& schema, const std::vector<TObjectParam*>& elements, const AnsiString& name);
// Adds a definition the schema lacks and an empty value to every element without one.
void AddParamTo(TParams& schema, const std::vector<TObjectParam*>& elements, int32_t id, const AnsiString& name,
                uint32_t type);
