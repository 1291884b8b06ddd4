#pragma once
// The search window "Поиск объекта": finds map objects of a page by name or
// caption, level by level of ownership, and reports the chosen one.
#include <functional>
#include <memory>
#include <vector>

#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TMapFind {
 public:
  using TFocusEvent = std::function<void(vcl::TObject* Sender, int X, int Y)>;

  explicit TMapFind(vcl::TComponent* owner);
  ~TMapFind();
  TMapFind(const TMapFind&) = delete;
  TMapFind& operator=(const TMapFind&) = delete;

  // Negative x and y: centred on the screen.
  void Show(TMapPage* page, int x, int y);
  void SetPage(TMapPage* page);
  TMapPage* Page() const { return page_.Get(); }
  bool Visible() const;

  void FindClick(vcl::TObject* Sender);
  void ResultClick(vcl::TObject* Sender);

  // Whom the chosen object is reported to; the owner tag tells whose it is.
  TFocusEvent OnFindFocused;
  const void* FocusOwner = nullptr;

  vcl::TForm& Window() { return *window_; }
  vcl::TPageControl& Tabs() { return *tabs_; }
  vcl::TMemo& Criteria() { return *memo_; }
  vcl::TListBox& ResultList() { return *resultList_; }
  vcl::TComboBox& LayerBox() { return *layerBox_; }
  vcl::TComboBox& LevelBox() { return *levelBox_; }
  vcl::TButton& FindButton() { return *findButton_; }
  int ResultCount() const { return static_cast<int>(results_.size()); }

 private:
  void Search(const AnsiString& text, const std::vector<TMapPtr<TMapObject>>* filter);
  bool StillOnPage(TMapObject* object) const;

  std::unique_ptr<vcl::TForm> ownWindow_;
  vcl::TForm* window_ = nullptr;
  vcl::TPageControl* tabs_ = nullptr;
  // Held, so a page or object deleted meanwhile is found gone, not reached freed.
  TMapPtr<TMapPage> page_;
  vcl::TMemo* memo_ = nullptr;
  vcl::TListBox* resultList_ = nullptr;
  vcl::TComboBox* layerBox_ = nullptr;
  vcl::TComboBox* levelBox_ = nullptr;
  vcl::TButton* findButton_ = nullptr;
  std::vector<TMapPtr<TMapObject>> results_;
};

// The process-wide search window: made at the first ask, freed with the last holder.
std::shared_ptr<TMapFind> SharedMapFind();
