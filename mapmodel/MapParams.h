#pragma once
// Typed parameter values of the map elements and the schemas that name them.
#include <cstdint>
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

  TParam* GetParam(int index) const;
  TParam* GetParamById(int32_t id) const;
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
  std::vector<TMapPtr<TParam>> params_;
};

// One stored value: id, type copied from the schema, data bytes.
struct TParamValue {
  uint32_t Id = 0;
  uint32_t Type = 0;
  std::vector<uint8_t> Data;
};

class TObjectParam : public TMapScriptObject {
 public:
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

  std::vector<TParamValue> values_;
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
