// Ownership and removal notices of components, and the small synchronisation objects.
#include "platform/core/Component.h"
#include "platform/core/CriticalSection.h"
#include "platform/core/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace norvaly::platform {
namespace {

using Log = std::vector<std::string>;

// Writes each step of its own removal, and each removal it is told of, into a shared log. The log
// is held by reference and written from the destructor, so it must outlive the component; the
// tests declare it before the root.
class TLogged : public TComponent {
  public:
    TLogged(TComponent* AOwner, std::string Tag, Log& L) : TComponent(AOwner), FLog(L) {
        SetName(std::move(Tag));
    }
    ~TLogged() override { FLog.push_back("~" + Name()); }
    void BeforeDestruction() override {
        // Logged before the base call, so that this entry precedes anything the base call sets
        // off.
        FLog.push_back("before " + Name());
        TComponent::BeforeDestruction();
    }
    void Notification(TComponent& AComponent, TOperation Operation) override {
        // Other operations are passed on but not logged, so the expected lists hold removals only.
        if (Operation == opRemove) {
            FLog.push_back(Name() + " told " + AComponent.Name());
        }
        TComponent::Notification(AComponent, Operation);
    }

  private:
    Log& FLog;
};

TEST(Component, OwnerDestroysItsComponentsLastFirstAndTellsTheRest) {
    Log log;
    {
        TComponent root;
        root.CreateComponent<TLogged>("a", log);
        root.CreateComponent<TLogged>("b", log);
        EXPECT_EQ(root.ComponentCount(), 2u);
        EXPECT_EQ(root.Components(0).Owner(), &root);
    }
    // b goes first, while a is still alive to be told. When a goes, nobody is left to tell. The
    // root is a plain TComponent and logs nothing.
    EXPECT_EQ(log, (Log{"before b", "a told b", "~b", "before a", "~a"}));
}

TEST(Component, DestroyingOneTellsItsSiblingsBeforeItIsTornDown) {
    Log log;
    TComponent root;
    auto& a = root.CreateComponent<TLogged>("a", log);
    root.CreateComponent<TLogged>("b", log);
    auto& c = root.CreateComponent<TLogged>("c", log);
    root.DestroyComponent(a);
    EXPECT_EQ(log, (Log{"before a", "b told a", "c told a", "~a"}));
    EXPECT_EQ(root.ComponentCount(), 2u);
    // The gap closes: with a gone, b is at index 0 and c moves from 2 to 1.
    EXPECT_EQ(&root.Components(1), &c);
}

TEST(Component, FreeNotificationReachesAcrossOwnersOnceAndIsDroppedBothWays) {
    Log log;
    TComponent root;
    auto& watcher = root.CreateComponent<TLogged>("w", log);
    {
        // This one has no owner in common with the watcher, so a notice can only come through
        // FreeNotification. It is destroyed at the closing brace.
        auto other = MakeComponent<TLogged>("x", log);
        other->FreeNotification(watcher);
        other->FreeNotification(watcher);  // once is enough
    }
    EXPECT_EQ(log, (Log{"before x", "w told x", "~x"}));
    log.clear();
    auto other = MakeComponent<TLogged>("y", log);
    other->FreeNotification(watcher);
    root.DestroyComponent(watcher);  // the link works both ways and goes with the watcher
    other.reset();
    // There is no "w told y" at the end: a link left behind would call into the destroyed watcher.
    EXPECT_EQ(log, (Log{"before w", "y told w", "~w", "before y", "~y"}));
}

TEST(CriticalSection, IsReentrant) {
    TCriticalSection cs;
    std::lock_guard outer(cs);
    std::lock_guard inner(cs);
    bool other = true;
    // The attempt needs a second thread, as the owning one would be let in again. other starts as
    // true, so false must come from TryEnter.
    std::thread([&] { other = cs.TryEnter(); }).join();
    EXPECT_FALSE(other);
}

TEST(Event, AutoResetLetsOneWaitThrough) {
    TEvent e(false, "mainevent");
    EXPECT_EQ(e.Name(), "mainevent");
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
    e.SetEvent();
    e.SetEvent();  // not counted
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(e.WaitFor(1), TWaitResult::wrTimeout);
    TEvent initially(true);
    EXPECT_EQ(initially.WaitFor(kWaitForever), TWaitResult::wrSignaled);
    // The set may come before or during the wait; a set event stays set until a wait takes it, so
    // both orders succeed.
    std::thread t([&] { e.SetEvent(); });
    EXPECT_EQ(e.WaitFor(5000), TWaitResult::wrSignaled);
    t.join();
    e.SetEvent();
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
}

}  // namespace
}  // namespace norvaly::platform
