// A 1-based collection of untyped pointers that keeps appending order. It owns none
// of the pointers it holds.
#pragma once

#include <vector>

class ZOTRawCollPV {
 public:
  // The size hint only reserves room; the collection starts empty.
  explicit ZOTRawCollPV(int sizeHint = 0);
  ~ZOTRawCollPV();
  ZOTRawCollPV(const ZOTRawCollPV&) = delete;
  ZOTRawCollPV& operator=(const ZOTRawCollPV&) = delete;

  // Appends p (null included) and returns its 1-based position.
  int Append(void* p);
  // Element i, 1 <= i <= Size(); any other i raises the platform's error.
  void*& operator[](int i);
  void* operator[](int i) const;
  // 1-based position of the first p at or after position from, or 0.
  int Locate(void* p, int from = 1) const;
  // Removes the first p; returns the position it had, or 0 when p is absent.
  int RemoveValue(void* p);
  int Size() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<void*> items_;
};
