/*
 * Gives subscribers their meta-class and hands out callback ids without storing publisher, method
 * or data. Each add operation advances one counter held by the object, and the remove operations
 * do nothing, so an id is not reused after removal.
 */
#include "ZOTEventSubscriber.h"

#include "MetaClassRegistry.h"
#include "host/Instrumentation.h"

namespace {

// The registry makes the meta-class on the first request and finds it by name afterwards. Its base
// is requested as an argument, so the parent exists before this one is made.
ZOTMetaClass* SubscriberMetaClass() {
  return zot::platform::FindOrCreateMetaClass(
      "ZOTEventSubscriber", TypeOfClass_Implementation, zot::platform::BaseUnknownMetaClass(),
      "ZOTEventSubscriber", "System", static_cast<long>(sizeof(ZOTEventSubscriber)));
}

}  // namespace

ZOTEventSubscriber::ZOTEventSubscriber() = default;

ZOTEventSubscriber::~ZOTEventSubscriber() = default;

ZOTMetaClass* ZOTEventSubscriber::MetaObject() {
  (void)zot::host::Enter(zot::host::Call::EventSubscriberMetaObject);
  return SubscriberMetaClass();
}

// Unlike the static MetaObject, the three overrides reach the meta-class without calling Enter.
ZOTMetaClass* ZOTEventSubscriber::GetMetaObject() const { return SubscriberMetaClass(); }

// Asks SubscriberMetaClass directly, not the virtual GetMetaObject, so a derived class that wants
// its own name must override IsA and IsAKindOf as well.
const char* ZOTEventSubscriber::IsA() const { return SubscriberMetaClass()->GetClassName(); }

int ZOTEventSubscriber::IsAKindOf(const char* className) const {
  return SubscriberMetaClass()->IsAKindOf(className);
}

// Subscriptions are accepted and numbered but never delivered: the in-memory host
// publishes no events.
int ZOTEventSubscriber::AddCallback(ZOTBaseUnknown*, const char*, ZOTSubscriberMethod, void*) {
  // The increment comes first, so ids start at 1. AddCallback followed by AddSubscription on a new
  // object returns 1 and then 2.
  return ++nextCallbackId_;
}

void ZOTEventSubscriber::RemoveCallback(ZOTBaseUnknown*, int) {}

void ZOTEventSubscriber::RemoveCallbacksOn(ZOTBaseUnknown*, const char*, void*) {}

void ZOTEventSubscriber::RemoveSubscriberCallbacks(ZOTBaseUnknown*) {}

ZOTCallbackManager* ZOTEventSubscriber::GetCallbackManager() { return nullptr; }

int ZOTEventSubscriber::AddSubscription(ZOTBaseUnknown*, const char*, ZOTSubscriberMethod,
                                        const GUID&, void*) {
  return ++nextCallbackId_;
}

int ZOTEventSubscriber::AddSubscription(ZOTBaseUnknown*, const char*, ZOTSubscriberMethod, char*,
                                        void*) {
  return ++nextCallbackId_;
}

void ZOTEventSubscriber::RemoveSubscriptionsOn(ZOTBaseUnknown*, const char*, const GUID&, void*) {}

void ZOTEventSubscriber::RemoveSubscriptionsOn(ZOTBaseUnknown*, const char*, char*, void*) {}

void ZOTEventSubscriber::RemoveInterfaceSubscriptions(ZOTBaseUnknown*, const GUID&) {}

void ZOTEventSubscriber::RemoveInterfaceSubscriptions(ZOTBaseUnknown*, char*) {}
