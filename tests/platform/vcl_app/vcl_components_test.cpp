/*
 * Drives component ownership, naming, removal notices and deferred freeing with small trees of
 * probes, each of which writes to a log when it is destroyed. Most tests then compare the order of
 * the log entries, because a freed component can no longer be asked anything. The log is declared
 * before the probes that write to it, so it is destroyed after them. Handlers run through
 * DispatchEvent, which decides when a release takes effect, and the deferred-release fixtures
 * first pump the application so that releases still pending are settled before a test starts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Application.h"
#include "platform/vcl/Components.h"

namespace {
using vcl::EComponentError;
using vcl::TComponent;
using vcl::TOperation;

// Records its end and every notification it hears.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>* log, std::string id)
      : TComponent(owner), log_(log), id_(std::move(id)) {}
  ~Probe() override { log_->push_back("free " + id_); }
  // Kept for comparing addresses only. The component behind it may be in the middle of its
  // destruction or already gone, so it must not be dereferenced.
  TComponent* lastRemoved = nullptr;
  TComponent* lastInserted = nullptr;

 protected:
  // The conditional picks a field, not a value, so the single assignment writes lastRemoved on
  // opRemove and lastInserted otherwise. Only the latest notice of each kind is kept.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    (op == TOperation::opRemove ? lastRemoved : lastInserted) = c;
  }

 private:
  // Borrowed from the test. The destructor writes through it, so it must outlive the probe.
  std::vector<std::string>* log_;
  std::string id_;
};

TEST(Ownership, AnOwnerFreesWhatItOwns) {
  std::vector<std::string> log;
  auto owner = std::make_unique<Probe>(nullptr, &log, "owner");
  auto* a = vcl::NewComponent<Probe>(owner.get(), &log, "a");
  auto* b = vcl::NewComponent<Probe>(owner.get(), &log, "b");
  // Owned by a, one level down. The owner's count stays at 2 and its lastInserted stays b, so an
  // insertion is not reported to the owner's owner.
  vcl::NewComponent<Probe>(a, &log, "a1");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(0), a);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(a->Owner(), owner.get());
  EXPECT_EQ(owner->lastInserted, b);
  // With two components the valid indexes are 0 and 1, so both neighbours of that range are tried.
  EXPECT_THROW(owner->Components(2), EComponentError);
  EXPECT_THROW(owner->Components(-1), EComponentError);

  // Owned components go in reverse order of insertion: b before a. a1 follows a because it is
  // freed by a's base destructor, after a's own body has logged.
  owner.reset();
  // Each destructor body runs before the components it owns are freed.
  EXPECT_EQ(log, (std::vector<std::string>{"free owner", "free b", "free a", "free a1"}));
}

TEST(Ownership, FreeingAnOwnedComponentTakesItOutOfItsOwner) {
  std::vector<std::string> log;
  Probe owner(nullptr, &log, "owner");
  auto* a = vcl::NewComponent<Probe>(&owner, &log, "a");
  auto* b = vcl::NewComponent<Probe>(&owner, &log, "b");
  // From here on a is only an address to compare with lastRemoved.
  a->Free();
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  EXPECT_EQ(owner.lastRemoved, a);
  EXPECT_EQ(log, std::vector<std::string>{"free a"});

  // Empties the owner but leaves it alive, so its count can still be read.
  owner.DestroyComponents();
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(log.back(), "free b");
  // This one lives on the stack and has no owner, so Free refuses it instead of deleting it.
  TComponent loose(nullptr);
  EXPECT_THROW(loose.Free(), std::logic_error);
}

TEST(Ownership, ComponentsChangeHands) {
  std::vector<std::string> log;
  Probe first(nullptr, &log, "first");
  Probe second(nullptr, &log, "second");
  auto* c = vcl::NewComponent<Probe>(&first, &log, "c");
  c->SetName("Button1");
  // Differs from c's name only in case, which is enough to make the insertion below clash.
  vcl::NewComponent<TComponent>(&second)->SetName("BUTTON1");

  // Ownership passes to the returned pointer. If the result were dropped, c would be destroyed at
  // once.
  auto taken = first.RemoveComponent(c);
  ASSERT_EQ(taken.get(), c);
  EXPECT_EQ(c->Owner(), nullptr);
  // The refusal must come before the pointer is moved from. If the call consumed it, c would be
  // destroyed and the SetName below would touch freed memory.
  EXPECT_THROW(second.InsertComponent(std::move(taken)), EComponentError);
  ASSERT_NE(taken, nullptr) << "a refused component stays with the caller";
  c->SetName("Button2");
  second.InsertComponent(std::move(taken));
  EXPECT_EQ(c->Owner(), &second);
  EXPECT_EQ(second.FindComponent("button2"), c);
  EXPECT_EQ(first.RemoveComponent(c), nullptr) << "not owned there";
}

TEST(Names, MustBeIdentifiers) {
  // A name starts with a letter or an underscore and goes on with letters, digits and underscores,
  // so "_x" passes and "1abc" fails. Only plain Latin letters count, which is why a byte above
  // 0x7F is refused. The empty name is allowed.
  const std::pair<const char*, bool> cases[] = {
      {"Button1", true}, {"_x", true}, {"a_b_9", true}, {"", true},
      {"1abc", false},   {"a b", false}, {"a-b", false}, {"N\xEE", false},  // a Cyrillic letter
      {"a.b", false},
  };
  for (const auto& [name, valid] : cases) {
    // A new component for each case, so that an empty name after a refusal cannot be left over
    // from an earlier one.
    TComponent c(nullptr);
    if (valid) {
      EXPECT_NO_THROW(c.SetName(name)) << name;
      EXPECT_EQ(c.Name(), name);
    } else {
      EXPECT_THROW(c.SetName(name), EComponentError) << name;
      EXPECT_EQ(c.Name(), "") << "a refused name changes nothing";
    }
  }
  TComponent c(nullptr);
  try {
    c.SetName("9lives");
    // Reached only when nothing was thrown. The try block is used instead of EXPECT_THROW because
    // the message has to be read.
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "'9lives' is not a valid component name");
  }
}

TEST(Names, AreUniqueWithinTheirOwnerWithoutRegardToCase) {
  TComponent owner(nullptr);
  auto* a = vcl::NewComponent<TComponent>(&owner);
  auto* b = vcl::NewComponent<TComponent>(&owner);
  a->SetName("Timer1");
  try {
    b->SetName("TIMER1");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named TIMER1 already exists");
  }
  // The clash is found before the name is stored, so b is still unnamed.
  EXPECT_EQ(b->Name(), "");
  a->SetName("TIMER1");  // its own name in another case
  EXPECT_EQ(a->Name(), "TIMER1");
  b->SetName("");
  vcl::NewComponent<TComponent>(&owner)->SetName("");  // empty names never clash
  EXPECT_EQ(owner.FindComponent("timer1"), a);
  // Two components have empty names at this point, yet a search for the empty name finds neither.
  EXPECT_EQ(owner.FindComponent(""), nullptr);

  // Uniqueness is checked within one owner, so the same name under another owner is accepted.
  TComponent other(nullptr);
  vcl::NewComponent<TComponent>(&other)->SetName("Timer1");  // another owner
  a->SetTag(42);
  EXPECT_EQ(a->Tag(), 42);
}

// The link made by FreeNotification has to be undone from whichever side ends first. The first two
// parts end the watched component first, the second of them after the request was withdrawn. The
// last part also ends the registering side first and then the peer.
TEST(FreeNotification, BothSidesHearOfTheOthersEnd) {
  std::vector<std::string> log;
  Probe watcher(nullptr, &log, "watcher");
  {
    Probe watched(nullptr, &log, "watched");
    watched.FreeNotification(&watcher);
    watched.FreeNotification(&watcher);  // asking twice is asking once
  }
  // The watched probe is out of scope and its address with it, so the test can only ask whether
  // some notice came.
  EXPECT_NE(watcher.lastRemoved, nullptr);

  // Cleared so that the notice from the first part cannot be taken for one from the second.
  watcher.lastRemoved = nullptr;
  auto other = std::make_unique<Probe>(nullptr, &log, "other");
  other->FreeNotification(&watcher);
  other->RemoveFreeNotification(&watcher);
  other.reset();
  EXPECT_EQ(watcher.lastRemoved, nullptr) << "removed before the end";

  auto peer = std::make_unique<Probe>(nullptr, &log, "peer");
  {
    Probe gone(nullptr, &log, "gone");
    gone.FreeNotification(peer.get());
  }
  peer.reset();  // must not reach the freed one
}

// No one calls FreeNotification here. Having the same owner is enough for button to hear of menu's
// end.
TEST(FreeNotification, SiblingsHearThroughTheirOwner) {
  std::vector<std::string> log;
  Probe form(nullptr, &log, "form");
  auto* button = vcl::NewComponent<Probe>(&form, &log, "button");
  auto* menu = vcl::NewComponent<Probe>(&form, &log, "menu");
  menu->Free();
  EXPECT_EQ(button->lastRemoved, menu);
  EXPECT_EQ(form.lastRemoved, menu);
}

class DeferredRelease : public ::testing::Test {
 protected:
  // A release made outside an event waits for the next loop turn, so pending ones are run off
  // here, before the test has a log.
  void SetUp() override { vcl::Application()->ProcessMessages(); }
};

// The release waits for the outermost dispatch. The nested one ends while the first handler is
// still running, so it must not free the button: "after nested" is logged before "free button".
TEST_F(DeferredRelease, FreedAfterTheHandlerThatReleasedItReturns) {
  std::vector<std::string> log;
  Probe form(nullptr, &log, "form");
  auto* button = vcl::NewComponent<Probe>(&form, &log, "button");
  vcl::DispatchEvent(button, [&] {
    button->Release();
    button->Release();  // twice is once
    log.push_back("handler still runs");
    button->SetTag(7);
    vcl::DispatchEvent(button, [&] { log.push_back("nested"); });
    log.push_back("after nested");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"handler still runs", "nested", "after nested",
                                           "free button"}));
  EXPECT_EQ(form.ComponentCount(), 0);
}

TEST_F(DeferredRelease, OutsideAnEventTheNextLoopTurnFreesIt) {
  std::vector<std::string> log;
  Probe form(nullptr, &log, "form");
  vcl::NewComponent<Probe>(&form, &log, "dialog")->Release();
  EXPECT_TRUE(log.empty());
  vcl::Application()->ProcessMessages();
  EXPECT_EQ(log, std::vector<std::string>{"free dialog"});
}

// The dispatch has no sender, so form.reset() destroys the form and its button at once. The
// pending release must then be forgotten, or the button would be freed a second time when the
// handler returns.
TEST_F(DeferredRelease, AReleasedComponentFreedEarlierIsNotFreedTwice) {
  std::vector<std::string> log;
  auto form = std::make_unique<Probe>(nullptr, &log, "form");
  auto* button = vcl::NewComponent<Probe>(form.get(), &log, "button");
  vcl::DispatchEvent(nullptr, [&] {
    button->Release();
    form.reset();
  });
  EXPECT_EQ(log, (std::vector<std::string>{"free form", "free button"}));
}

TEST_F(DeferredRelease, AnUnownedComponentIsHandedOver) {
  std::vector<std::string> log;
  auto loose = std::make_unique<Probe>(nullptr, &log, "loose");
  // Release refuses a component without an owner, since the unique_ptr would free it again.
  // ReleaseLater takes the pointer itself, which leaves one holder.
  EXPECT_THROW(loose->Release(), std::logic_error);
  vcl::DispatchEvent(nullptr, [&] {
    vcl::ReleaseLater(std::move(loose));
    log.push_back("handler");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"handler", "free loose"}));
}
}  // namespace

namespace {
class FreeInsideHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::Application()->ProcessMessages();
    // The tree is form, panel, then left, button and right. The order of creation matters, because
    // the tests expect the panel's children to be freed from the last to the first.
    form_ = std::make_unique<Probe>(nullptr, &log_, "form");
    panel_ = vcl::NewComponent<Probe>(form_.get(), &log_, "panel");
    left_ = vcl::NewComponent<Probe>(panel_, &log_, "left");
    button_ = vcl::NewComponent<Probe>(panel_, &log_, "button");
    right_ = vcl::NewComponent<Probe>(panel_, &log_, "right");
  }

  std::vector<std::string> log_;
  std::unique_ptr<Probe> form_;
  Probe* panel_ = nullptr;
  Probe* left_ = nullptr;
  Probe* button_ = nullptr;
  Probe* right_ = nullptr;
};

TEST_F(FreeInsideHandler, TheSenderOutlivesItsOwnHandler) {
  vcl::DispatchEvent(button_, [&] {
    // Free does its work in two steps here: the button leaves the panel at once, taking the count
    // from 3 to 2, and the destruction waits until the dispatch ends.
    button_->Free();
    EXPECT_EQ(panel_->ComponentCount(), 2) << "out of its owner at once";
    EXPECT_EQ(button_->Owner(), nullptr);
    button_->SetTag(1);  // still there
    log_.push_back("handler returns");
  });
  EXPECT_EQ(log_, (std::vector<std::string>{"handler returns", "free button"}));
}

TEST_F(FreeInsideHandler, RebuildingThePanelFromOneOfItsButtons) {
  vcl::DispatchEvent(button_, [&] {
    // The children go in reverse order, right then left. The button between them is the sender, so
    // it is only detached and is freed after the handler.
    panel_->DestroyComponents();
    log_.push_back("handler returns");
  });
  EXPECT_EQ(log_, (std::vector<std::string>{"free right", "free left", "handler returns",
                                            "free button"}));
  EXPECT_EQ(panel_->ComponentCount(), 0);
}

TEST_F(FreeInsideHandler, FreeingAnOwnerOfTheSenderWaitsForTheHandler) {
  vcl::DispatchEvent(button_, [&] {
    panel_->Free();
    EXPECT_EQ(form_->ComponentCount(), 0);
    log_.push_back("handler returns");
  });
  EXPECT_EQ(log_.front(), "handler returns");
  // Five entries are the handler's line plus the panel and its three children. Their order among
  // themselves is left open.
  EXPECT_EQ(log_.size(), 5u);
  log_.clear();
  // The panel is already gone, so the form has nothing left to free and logs alone.
  vcl::DispatchEvent(nullptr, [&] { form_.reset(); });
  EXPECT_EQ(log_, std::vector<std::string>{"free form"}) << "nothing busy: freed at once";
}
}  // namespace
