#pragma once
// Component base: ownership and removal notices.
//
// A component may have an owner. The owner destroys the components it owns when it is destroyed (last
// created first). When a component is being destroyed, before any part of it is torn down, its owner and
// every other component of that owner, plus every component that asked for it with FreeNotification,
// receive Notification(component, opRemove); an output uses this to drop an input that goes away.
//
// Destroy a component through its owner (`owner.DestroyComponent(c)` or the owner's own destruction), or,
// for one without an owner, through a TComponentPtr (MakeComponent). Both call BeforeDestruction first, so
// that derived classes can stop their threads while all of the object still exists.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvaly::platform {

enum class TOperation { opInsert, opRemove };
inline constexpr TOperation opInsert = TOperation::opInsert;
inline constexpr TOperation opRemove = TOperation::opRemove;

class TComponent {
  public:
    // With an owner, the new component is owned by it (allocate it with CreateComponent).
    explicit TComponent(TComponent* AOwner = nullptr);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Creates a component of type T owned by this one: T's constructor takes the owner first.
    template <class T, class... Args>
    T& CreateComponent(Args&&... args) {
        return *new T(this, std::forward<Args>(args)...);
    }
    // Destroys an owned component now (BeforeDestruction, notices, then the object).
    void DestroyComponent(TComponent& AComponent);

    TComponent* Owner() const { return owner_; }
    std::size_t ComponentCount() const { return components_.size(); }
    TComponent& Components(std::size_t Index) const { return *components_.at(Index); }

    const std::string& Name() const { return name_; }
    void SetName(std::string Value) { name_ = std::move(Value); }

    // Asks for a removal notice when AComponent is destroyed, whoever owns it. The link is dropped on
    // both sides when either is destroyed.
    void FreeNotification(TComponent& AComponent);
    void RemoveFreeNotification(TComponent& AComponent);

    // Removal notice. The base forwards opRemove to the components this one owns and forgets any free
    // notification link with AComponent. Overrides call the base.
    virtual void Notification(TComponent& AComponent, TOperation Operation);

    // Runs once, before destruction, while the whole object still exists: stop threads here. The base
    // sends the removal notices. Overrides do their work first and then call the base.
    virtual void BeforeDestruction();

    // True once BeforeDestruction has started.
    bool Destroying() const { return destroying_; }

    // Destroys a component the way its owner would (BeforeDestruction, then delete).
    static void Free(TComponent* AComponent);

  private:
    void SendRemovalNotices();
    void InsertComponent(TComponent& AComponent);
    void RemoveComponent(TComponent& AComponent);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;    // owned
    std::vector<TComponent*> freeNotifies_;  // not owned; links both ways
    std::string name_;
    bool destroying_ = false;
    bool noticesSent_ = false;
};

// Ownership of a component without an owner: destroys it through TComponent::Free.
struct TComponentDeleter {
    void operator()(TComponent* AComponent) const { TComponent::Free(AComponent); }
};
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponentDeleter>;

// A component without an owner (Args are the constructor's arguments after the owner).
template <class T, class... Args>
TComponentPtr<T> MakeComponent(Args&&... args) {
    return TComponentPtr<T>(new T(nullptr, std::forward<Args>(args)...));
}

}  // namespace norvaly::platform
