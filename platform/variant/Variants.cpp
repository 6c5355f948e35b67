// Turns variants into the program's text, the way the browser's events hand them on.
#include "platform/variant/Variants.h"

namespace variant {

rtl::AnsiString WideToAnsi(const std::u16string& wide) {
  return rtl::FromQString(
      QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size())));
}

std::u16string AnsiToWide(const rtl::AnsiString& text) {
  return rtl::ToQString(text).toStdU16String();
}

rtl::AnsiString VarToStr(const OleVariant& v) {
  const auto& value = v.Get();
  if (std::holds_alternative<Empty>(value)) return {};
  if (auto* i = std::get_if<std::int32_t>(&value)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(&value)) return *b ? "-1" : "0";
  if (auto* s = std::get_if<std::u16string>(&value)) return WideToAnsi(*s);
  throw rtl::Exception("Invalid variant type conversion");
}

}  // namespace variant
