// The automation variant: the values the browser's operations and events take and give.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace variant {

// An automation error value; DISP_E_PARAMNOTFOUND marks an omitted optional argument.
struct VariantError {
  std::uint32_t Code;
  bool operator==(const VariantError&) const = default;
};
inline constexpr std::uint32_t DISP_E_PARAMNOTFOUND = 0x80020004;

// A one-dimensional array of bytes, as a SAFEARRAY of VT_UI1 holds it.
struct ByteArray {
  std::vector<std::uint8_t> Data;
  bool operator==(const ByteArray&) const = default;
};

class OleVariant;

// A reference to another variant (VT_BYREF | VT_VARIANT); it does not own what it points to.
struct VariantRef {
  OleVariant* Target;
  bool operator==(const VariantRef&) const = default;
};

struct Empty {
  bool operator==(const Empty&) const = default;
};

class OleVariant {
 public:
  using Value =
      std::variant<Empty, std::int32_t, bool, std::u16string, ByteArray, VariantRef, VariantError>;

  OleVariant() = default;
  OleVariant(std::int32_t v) : value_(v) {}
  OleVariant(bool v) : value_(v) {}
  OleVariant(std::u16string v) : value_(std::move(v)) {}
  OleVariant(ByteArray v) : value_(std::move(v)) {}
  OleVariant(VariantRef v) : value_(v) {}
  OleVariant(VariantError v) : value_(v) {}

  static OleVariant Missing() { return OleVariant(VariantError{DISP_E_PARAMNOTFOUND}); }
  static OleVariant RefTo(OleVariant& target) { return OleVariant(VariantRef{&target}); }

  const Value& Get() const { return value_; }
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T& As() const {
    return std::get<T>(value_);
  }
  // The value behind one level of reference, or this value itself.
  const OleVariant& Deref() const { return Is<VariantRef>() ? *As<VariantRef>().Target : *this; }

  bool operator==(const OleVariant&) const = default;

 private:
  Value value_;
};

// UTF-16 text of a variant from the program's text and back, by rtl's one conversion.
rtl::AnsiString WideToAnsi(const std::u16string& wide);
std::u16string AnsiToWide(const rtl::AnsiString& text);

// The standard conversion to text: text as itself, integers in decimal, booleans as -1 and 0,
// empty as the empty text. Anything else raises the invalid-conversion error.
rtl::AnsiString VarToStr(const OleVariant& v);

}  // namespace variant
