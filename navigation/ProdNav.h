// ProdNav: the abstract base of navigators over the product structure.
//
// A navigator is bound to one product. The base gives every derived navigator a
// run-time class identity (a meta-class retrieved on first use and kept for the life
// of the process), a process-wide registry of root navigators, and a fixed build
// protocol: CreateInformation runs CreateChildren (one CreateChild per child product)
// and CheckConsistency, then BuildInformation, then Initialize on what it built.
//
// Navigators are derived in other modules, compiled against this header: the order
// of the virtual operations below is part of the binary interface. Never reorder,
// insert or remove one.
//
// Not thread-safe: the static state is unsynchronised; calls come from one thread
// at a time.
#pragma once

#include "ZOTEventSubscriber.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTPrsExportApi.h"

class ZOTMetaClass;
class ZOTRawCollPV;

class ZOTPRSEXPORT_API ProdNav : public ZOTEventSubscriber {
 public:
  // The member takes its own reference on product's product interface; it is null
  // when product is null or lacks that interface.
  ProdNav(ZOTIProduct_var& product);
  // Releases the product. A navigator still registered in the roots is removed
  // from them first, so that the registry never holds a destroyed navigator.
  ~ProdNav() override;

  ProdNav(const ProdNav&) = delete;
  ProdNav& operator=(const ProdNav&) = delete;

  // The class's meta-class and what it holds. The first call of any of these
  // retrieves it from the platform; the platform owns it.
  static ZOTMetaClass* MetaObject();
  static const GUID& ClassId();
  static const char* ClassName();
  ZOTMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  // Non-zero when this class is className or derives from it.
  int IsAKindOf(const char* className) const override;

  // Null: the class makes no instance of itself.
  static ZOTBaseUnknown* CreateItself();

  // The registry of root navigators. It holds each navigator at most once, in the
  // order of registration, and owns none of them.
  //
  // Registers navigator (null included) and returns its 1-based position; a
  // navigator already registered keeps its position.
  static int AddRoot(ProdNav* navigator);
  // Unregisters navigator: 0 when there is no registry, otherwise the registry's
  // RemoveValue result (the position it had, 0 when absent).
  static int RemoveRoot(ProdNav* navigator);
  // The earliest registered root whose product is the one product holds, or null.
  static ProdNav* FindRoot(ZOTIProduct_var& product);

  // The product handle member itself.
  ZOTIProduct_var& GetProduct();

  // The build protocol, in the order of the table of virtual operations.
  //
  // Calls CreateChild once per listed child, in listing order, with a handle on the
  // child's product interface (null for an element without it). True for a null
  // product, which is not asked; false when the listing gives no list.
  virtual unsigned char CreateChildren();
  // Makes the navigator for one child. Returns it, or null; the derived class keeps
  // what it makes: the base never reads or frees the result.
  virtual ProdNav* CreateChild(ZOTIProduct_var& child) = 0;
  // The navigator that the build results in, or null; ownership is the derived
  // class's to define.
  virtual ProdNav* BuildInformation() = 0;
  // True (1).
  virtual unsigned char CheckConsistency();
  // Does nothing.
  virtual void Initialize();

  // Runs CreateChildren, then CheckConsistency; null when both gave false.
  // Otherwise calls BuildInformation and, when that gives a navigator, Initialize on
  // it, and returns it.
  ProdNav* CreateInformation();

 private:
  static ZOTMetaClass* meta_object;  // null until first retrieved; never released
  static ZOTRawCollPV* _Roots;       // of ProdNav*, not owned; null until the first AddRoot

  ZOTIProduct_var _Product;
};
