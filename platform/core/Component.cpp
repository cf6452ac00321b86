#include "platform/core/Component.h"

#include <algorithm>

namespace norvaly::platform {

namespace {
void Erase(std::vector<TComponent*>& list, TComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
}  // namespace

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr) {
        AOwner->InsertComponent(*this);
    }
}

TComponent::~TComponent() {
    // A component deleted without Free still tells the others, late but before its memory goes.
    destroying_ = true;
    SendRemovalNotices();
    while (!components_.empty()) {
        TComponent* last = components_.back();
        Free(last);
    }
    if (owner_ != nullptr) {
        owner_->RemoveComponent(*this);
    }
}

void TComponent::InsertComponent(TComponent& AComponent) {
    AComponent.owner_ = this;
    components_.push_back(&AComponent);
}

void TComponent::RemoveComponent(TComponent& AComponent) {
    Erase(components_, &AComponent);
    AComponent.owner_ = nullptr;
}

void TComponent::DestroyComponent(TComponent& AComponent) {
    if (AComponent.owner_ == this) {
        Free(&AComponent);
    }
}

void TComponent::Free(TComponent* AComponent) {
    if (AComponent == nullptr) {
        return;
    }
    AComponent->BeforeDestruction();
    delete AComponent;
}

void TComponent::FreeNotification(TComponent& AComponent) {
    if (&AComponent == this) {
        return;
    }
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), &AComponent) == freeNotifies_.end()) {
        freeNotifies_.push_back(&AComponent);
        AComponent.freeNotifies_.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent& AComponent) {
    Erase(freeNotifies_, &AComponent);
    Erase(AComponent.freeNotifies_, this);
}

void TComponent::Notification(TComponent& AComponent, TOperation Operation) {
    if (Operation != opRemove) {
        return;
    }
    RemoveFreeNotification(AComponent);
    // Copy: a receiver may destroy components of ours while it is told.
    const std::vector<TComponent*> owned = components_;
    for (TComponent* c : owned) {
        if (c != &AComponent && std::find(components_.begin(), components_.end(), c) != components_.end()) {
            c->Notification(AComponent, Operation);
        }
    }
}

void TComponent::BeforeDestruction() {
    destroying_ = true;
    SendRemovalNotices();
}

void TComponent::SendRemovalNotices() {
    if (noticesSent_) {
        return;
    }
    noticesSent_ = true;
    // Free-notification partners first, then the owner, which tells its other components. A partner
    // that is also a sibling is told once.
    const std::vector<TComponent*> partners = freeNotifies_;
    for (TComponent* p : partners) {
        if (std::find(freeNotifies_.begin(), freeNotifies_.end(), p) == freeNotifies_.end()) {
            continue;
        }
        RemoveFreeNotification(*p);
        if (p->owner_ == nullptr || p->owner_ != owner_) {
            p->Notification(*this, opRemove);
        }
    }
    if (owner_ != nullptr) {
        owner_->Notification(*this, opRemove);
    }
}

}  // namespace norvaly::platform
