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
    FDestroying = true;
    SendRemovalNotices();
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        Free(last);
    }
    if (FOwner != nullptr) {
        FOwner->RemoveComponent(*this);
    }
}

void TComponent::InsertComponent(TComponent& AComponent) {
    AComponent.FOwner = this;
    FComponents.push_back(&AComponent);
}

void TComponent::RemoveComponent(TComponent& AComponent) {
    Erase(FComponents, &AComponent);
    AComponent.FOwner = nullptr;
}

void TComponent::DestroyComponent(TComponent& AComponent) {
    if (AComponent.FOwner == this) {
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
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), &AComponent) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(&AComponent);
        AComponent.FFreeNotifies.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent& AComponent) {
    Erase(FFreeNotifies, &AComponent);
    Erase(AComponent.FFreeNotifies, this);
}

void TComponent::Notification(TComponent& AComponent, TOperation Operation) {
    if (Operation != opRemove) {
        return;
    }
    RemoveFreeNotification(AComponent);
    // Copy: a receiver may destroy components of ours while it is told.
    const std::vector<TComponent*> owned = FComponents;
    for (TComponent* c : owned) {
        if (c != &AComponent && std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end()) {
            c->Notification(AComponent, Operation);
        }
    }
}

void TComponent::BeforeDestruction() {
    FDestroying = true;
    SendRemovalNotices();
}

void TComponent::SendRemovalNotices() {
    if (FNoticesSent) {
        return;
    }
    FNoticesSent = true;
    // Free-notification partners first, then the owner, which tells its other components. A partner
    // that is also a sibling is told once.
    const std::vector<TComponent*> partners = FFreeNotifies;
    for (TComponent* p : partners) {
        if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), p) == FFreeNotifies.end()) {
            continue;
        }
        RemoveFreeNotification(*p);
        if (p->FOwner == nullptr || p->FOwner != FOwner) {
            p->Notification(*this, opRemove);
        }
    }
    if (FOwner != nullptr) {
        FOwner->Notification(*this, opRemove);
    }
}

}  // namespace norvaly::platform
