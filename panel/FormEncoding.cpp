// Encodes field names and values the way the control panel's forms post them.
#include "panel/FormEncoding.h"

#include <cstring>

namespace panel {

rtl::AnsiString EncodeFormValue(const rtl::AnsiString& Text) {
  static const char kHex[] = "0123456789ABCDEF";
  rtl::AnsiString out;
  out.reserve(Text.size() * 3);
  for (char ch : Text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0) break;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::strchr("!$'()*-.@_", b)) {
      out += ch;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace panel
