// Stand-in for LLVM 14's ScopedPrinter.h in the fuzz build only. The real header pulls in
// llvm/Support/JSON.h, which clang 14 rejects with libstdc++ 12 in C++23 mode; the reader
// uses nothing from either, and ELFObjectFile.h only needs EnumEntry declared.
#pragma once

#include "llvm/ADT/StringRef.h"

namespace llvm {

template <typename T>
struct EnumEntry {
  StringRef Name;
  StringRef AltName;
  T Value;
  constexpr EnumEntry(StringRef N, StringRef A, T V) : Name(N), AltName(A), Value(V) {}
  constexpr EnumEntry(StringRef N, T V) : Name(N), AltName(N), Value(V) {}
};

}  // namespace llvm
