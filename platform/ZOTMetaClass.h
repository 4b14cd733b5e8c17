// Run-time class identity: one meta-class per class name, holding the class
// identifier, the name and the base meta-class.
#pragma once

#include <string>

#include "ZOTTypes.h"

enum ENUMTypeOfClass {
  TypeOfClass_Undefined = 0,
  TypeOfClass_Implementation = 1,
  TypeOfClass_Interface = 2,
  TypeOfClass_Extension = 3
};

class ZOTMetaClass {
 public:
  ZOTMetaClass(const char* className, ENUMTypeOfClass kind, ZOTMetaClass* base,
               const char* lateTypeName, const char* frameworkName, long instanceSize);
  ZOTMetaClass(const ZOTMetaClass&) = delete;
  ZOTMetaClass& operator=(const ZOTMetaClass&) = delete;

  // Derived from the class name: the same name always gives the same identifier.
  const GUID& GetClassId() const { return classId_; }
  const char* GetClassName() const { return className_.c_str(); }
  ZOTMetaClass* GetBaseMetaObject() const { return base_; }
  ENUMTypeOfClass GetTypeOfClass() const { return kind_; }
  const char* GetLateTypeName() const { return lateTypeName_.c_str(); }
  const char* GetFrameworkName() const { return frameworkName_.c_str(); }
  long GetInstanceSize() const { return instanceSize_; }

  // Non-zero when this class is className or derives from it, along the bases.
  int IsAKindOf(const char* className) const;

 private:
  std::string className_;
  GUID classId_;
  ENUMTypeOfClass kind_;
  ZOTMetaClass* base_;
  std::string lateTypeName_;
  std::string frameworkName_;
  long instanceSize_;
};

// The meta-class of className, made on the first request for that name; later
// requests return the same object whatever their other arguments. The platform owns
// every meta-class for the life of the process.
ZOTMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                     ZOTMetaClass* base, const char* lateTypeName,
                                     const char* frameworkName, long instanceSize);
