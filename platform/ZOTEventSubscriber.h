// A component that can subscribe to notifications. Base of the navigators.
//
// Its virtual operations follow those of ZOTBaseUnknown in a fixed order that
// derived classes of other modules are compiled against: never reorder them.
#pragma once

#include "ZOTBaseUnknown.h"

class ZOTNotification;

// A callback: a member function of a component receiving the event name, the
// subscriber's data, the notification, the publisher's data and the callback id.
using ZOTSubscriberMethod = void (ZOTBaseUnknown::*)(const char*, void*, ZOTNotification*, void*,
                                                     int);

class ZOTEventSubscriber : public ZOTBaseUnknown {
 public:
  ZOTEventSubscriber();
  ~ZOTEventSubscriber() override;

  // The meta-class of ZOTEventSubscriber.
  static ZOTMetaClass* MetaObject();

  ZOTMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;

  virtual int AddCallback(ZOTBaseUnknown* publisher, const char* eventName,
                          ZOTSubscriberMethod method, void* data);
  virtual void RemoveCallback(ZOTBaseUnknown* publisher, int callbackId);
  virtual void RemoveCallbacksOn(ZOTBaseUnknown* publisher, const char* eventName, void* data);
  virtual void RemoveSubscriberCallbacks(ZOTBaseUnknown* publisher);
  virtual ZOTCallbackManager* GetCallbackManager();
  virtual int AddSubscription(ZOTBaseUnknown* publisher, const char* eventName,
                              ZOTSubscriberMethod method, const GUID& iid, void* data);
  virtual int AddSubscription(ZOTBaseUnknown* publisher, const char* eventName,
                              ZOTSubscriberMethod method, char* interfaceName, void* data);
  virtual void RemoveSubscriptionsOn(ZOTBaseUnknown* publisher, const char* eventName,
                                     const GUID& iid, void* data);
  virtual void RemoveSubscriptionsOn(ZOTBaseUnknown* publisher, const char* eventName,
                                     char* interfaceName, void* data);
  virtual void RemoveInterfaceSubscriptions(ZOTBaseUnknown* publisher, const GUID& iid);
  virtual void RemoveInterfaceSubscriptions(ZOTBaseUnknown* publisher, char* interfaceName);

 private:
  int nextCallbackId_ = 0;
};
