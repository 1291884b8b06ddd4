/*
 * Builds a search window and runs its search as a chain of narrowing steps. SetPage binds the
 * window to a page and refills the boxes. FindClick feeds the memo's lines one by one to Search,
 * which gathers matches in results_; a line after the first keeps just the objects owned by a
 * match of the line before. The list shows results_ in the same order, so ResultClick can turn a
 * row number into an object, check that it is still on the page and report its position.
 */
#include "mapui/MapFind.h"

#include <algorithm>
#include <cstdint>

#include "mapmodel/MapComms.h"
#include "mapui/MapTexts.h"
#include "mapui/MapToolWindow.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"

namespace {
constexpr int32_t kObjectName = 1, kCaption = 2, kOwner = 3;

bool Contains(const AnsiString& value, const AnsiString& lowered) {
  // An empty value or search text matches nothing; without this test, find would return 0 for an
  // empty text and let every object through. The second argument must already be in lower case, as
  // just the value is lowered here.
  if (value.empty() || lowered.empty()) return false;
  return text::AnsiLowerCase(value).find(lowered) != AnsiString::npos;
}
}  // namespace

std::shared_ptr<TMapFind> SharedMapFind() { return SharedToolWindow<TMapFind>(); }

TMapFind::TMapFind(vcl::TComponent* owner) {
  window_ = NewToolWindow(owner, ownWindow_);
  window_->SetVisible(false);
  window_->SetFormStyle(vcl::fsStayOnTop);
  window_->SetBorderIcons({vcl::biSystemMenu});
  if (owner) window_->SetBorderStyle(vcl::bsNone);
  window_->SetCaption(MapText("Поиск объекта"));
  window_->SetConstraints({300, 270, 0, 0});
  window_->SetBounds(10, 50, 300, 270);

  tabs_ = vcl::NewComponent<vcl::TPageControl>(window_);
  tabs_->SetParent(window_);
  tabs_->SetAlign(vcl::alClient);
  auto* criteria = vcl::NewComponent<vcl::TTabSheet>(window_);
  criteria->SetPageControl(tabs_);
  criteria->SetCaption(MapText("Критерии поиска"));
  auto* results = vcl::NewComponent<vcl::TTabSheet>(window_);
  results->SetPageControl(tabs_);
  results->SetCaption(MapText("Результаты"));

  memo_ = vcl::NewComponent<vcl::TMemo>(window_);
  memo_->SetParent(criteria);
  memo_->SetAlign(vcl::alTop);
  memo_->SetHeight(100);
  memo_->SetWordWrap(false);

  auto label = [&](const char* caption, int left, int top) {
    auto* l = vcl::NewComponent<vcl::TLabel>(window_);
    l->SetParent(criteria);
    l->SetCaption(MapText(caption));
    l->SetLeft(left);
    l->SetTop(top);
  };
  auto combo = [&](int top) {
    auto* c = vcl::NewComponent<vcl::TComboBox>(window_);
    c->SetParent(criteria);
    c->SetStyle(vcl::csDropDownList);
    c->SetBounds(140, top, 130, c->Height() > 0 ? c->Height() : 21);
    return c;
  };
  label("Слои карты:", 60, 125);
  layerBox_ = combo(120);
  label("Уровни коммуникаций:", 10, 145);
  levelBox_ = combo(140);

  findButton_ = vcl::NewComponent<vcl::TButton>(window_);
  findButton_->SetParent(criteria);
  findButton_->SetCaption(MapText("Найти"));
  findButton_->SetLeft((window_->ClientWidth() - findButton_->Width()) / 2);
  findButton_->SetTop(window_->ClientHeight() - findButton_->Height() - 40);
  findButton_->OnClick = [this](vcl::TObject* s) { FindClick(s); };

  resultList_ = vcl::NewComponent<vcl::TListBox>(window_);
  resultList_->SetParent(results);
  resultList_->SetAlign(vcl::alClient);
  resultList_->OnDblClick = [this](vcl::TObject* s) { ResultClick(s); };
  tabs_->SetActivePageIndex(0);
}

TMapFind::~TMapFind() {
  results_.clear();
  // When ownWindow_ holds the form, it is destroyed here. Otherwise the form is freed unless its
  // destruction is already under way, since a second Free would delete it twice.
  if (ownWindow_)
    ownWindow_.reset();
  else if (window_ && !window_->Destroying())
    window_->Free();
  window_ = nullptr;
}

bool TMapFind::Visible() const { return window_->Visible(); }

void TMapFind::Show(TMapPage* page, int x, int y) {
  // Both must be negative to centre the window: x = -5 with y = 10 is taken as a real position.
  if (x < 0 && y < 0) {
    window_->SetLeft((vcl::Screen()->Width() - window_->Width()) / 2);
    window_->SetTop((vcl::Screen()->Height() - window_->Height()) / 2);
  } else {
    window_->SetLeft(x);
    window_->SetTop(y);
  }
  SetPage(page);
  window_->Show();
  memo_->Lines().Clear();
  tabs_->SetActivePageIndex(0);
}

void TMapFind::SetPage(TMapPage* page) {
  page_ = TMapPtr<TMapPage>(page);
  // Results and rows are cleared together, as ResultClick uses a row number as an index into
  // results_. A null page stops below with the boxes left as they were, and FindClick then does
  // nothing.
  results_.clear();
  resultList_->Items().Clear();
  if (!page) return;
  layerBox_->Items().Clear();
  layerBox_->Items().Add(MapText("Все слои"));
  for (int i = 0; i < page->GetLayersCount(); ++i)
    layerBox_->Items().Add(page->GetLayer(i)->LayerValues().GetValueByName("LayerName"));
  levelBox_->Items().Clear();
  levelBox_->Items().Add(MapText("Все уровни"));
  TMapCommLevels& levels = page->GetLevels();
  for (int i = 0; i < levels.GetCount(); ++i)
    levelBox_->Items().Add(levels.GetLevel(i)->LevelValues().GetValueByName("LevelName"));
  layerBox_->SetItemIndex(0);
  levelBox_->SetItemIndex(0);
}

void TMapFind::Search(const AnsiString& text, const std::vector<TMapPtr<TMapObject>>* filter) {
  TMapPage* page = page_.Get();
  if (!page) return;
  // The range starts empty, so no selection (-1) or a layer number past the page's end searches
  // nothing. Entry 0 means all layers, which shifts the others by one: entry 3 gives k - 1 = 2,
  // the third layer.
  int first = 0, last = -1;
  const int k = layerBox_->ItemIndex();
  if (k == 0) {
    last = page->GetLayersCount() - 1;
  } else if (k >= 1 && k - 1 < page->GetLayersCount()) {
    first = last = k - 1;
  }
  for (int l = first; l <= last; ++l) {
    TMapObjects* layer = page->GetLayer(l);
    for (int i = 0; i < layer->GetCount(); ++i) {
      TMapObject* o = layer->GetObject(i);
      if (!Contains(o->Values().GetValue(kObjectName), text) && !Contains(o->Values().GetValue(kCaption), text))
        continue;
      if (filter) {
        const AnsiString owner = o->Values().GetValue(kOwner);
        bool owned = false;
        for (const auto& parent : *filter) {
          const AnsiString name = parent->Values().GetValue(kObjectName);
          // The owner must equal the parent's name exactly, case included, unlike the search text.
          // The empty test keeps an unnamed parent from claiming the objects that have no owner.
          if (!name.empty() && name == owner) {
            owned = true;
            break;
          }
        }
        if (!owned) continue;
      }
      results_.push_back(TMapPtr<TMapObject>(o));
    }
  }
}

void TMapFind::FindClick(vcl::TObject*) {
  if (!page_ || memo_->Lines().Count() == 0) return;
  results_.clear();
  Search(text::AnsiLowerCase(memo_->Lines().Get(0)), nullptr);
  for (int i = 1; i < memo_->Lines().Count(); ++i) {
    std::vector<TMapPtr<TMapObject>> filter;
    // The swap turns the last matches into the filter and leaves results_ empty for the next
    // round. With the lines "station" and "pump", the first round finds stations and the second
    // the pumps owned by one of them. A blank line matches nothing, so the final list is empty.
    filter.swap(results_);
    Search(text::AnsiLowerCase(memo_->Lines().Get(i)), &filter);
  }
  resultList_->Items().Clear();
  for (const auto& o : results_) {
    AnsiString shown = o->Values().GetValue(kObjectName);
    if (shown.empty()) shown = o->Values().GetValue(kCaption);
    resultList_->Items().Add(o->Values().GetValue(kOwner) + shown);
  }
  tabs_->SetActivePageIndex(1);
}

bool TMapFind::StillOnPage(TMapObject* object) const {
  // The object's own page pointer is not enough: it must also be found in one of the page's
  // present layers.
  TMapPage* page = page_.Get();
  if (!page || object->Page() != page) return false;
  for (int l = 0; l < page->GetLayersCount(); ++l)
    if (page->GetLayer(l)->IndexOf(object) >= 0) return true;
  return false;
}

void TMapFind::ResultClick(vcl::TObject*) {
  if (!page_) return;
  const int i = resultList_->ItemIndex();
  if (i < 0 || i >= static_cast<int>(results_.size())) return;
  TMapObject* o = results_[size_t(i)].Get();
  // Objects and whole layers may have been deleted since the search.
  if (!StillOnPage(o)) return;
  // The sum is made in 64 bits and then limited, so X = 2147483647 with CaptionX = 10 gives
  // 2147483647 instead of overflowing.
  auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if (OnFindFocused) OnFindFocused(nullptr, clamp(int64_t(o->X) + o->CaptionX), clamp(int64_t(o->Y) + o->CaptionY));
}
