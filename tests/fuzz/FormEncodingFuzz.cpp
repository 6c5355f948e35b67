// The encoding of form values: only safe bytes come out, and decoding gives the input back.
// Input: the value.
#include <cstdint>
#include <cstring>
#include <string>

#include "panel/FormEncoding.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is not what the encoder writes
}

bool IsPlain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!$'()*-.@_", c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string out = panel::EncodeFormValue(text);
  const std::string upToNul = text.substr(0, text.find('\0'));

  FUZZ_CHECK(out.size() <= 3 * upToNul.size());
  for (char c : out) FUZZ_CHECK(IsPlain(c) || c == '+' || c == '%');

  std::string decoded;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '+') {
      decoded += ' ';
    } else if (out[i] == '%') {
      FUZZ_CHECK(i + 2 < out.size());
      const int hi = HexValue(out[i + 1]), lo = HexValue(out[i + 2]);
      FUZZ_CHECK(hi >= 0 && lo >= 0);
      // Only what would not stand for itself is escaped.
      const char b = static_cast<char>(hi * 16 + lo);
      FUZZ_CHECK(!IsPlain(b) && b != ' ');
      decoded += b;
      i += 2;
    } else {
      decoded += out[i];
    }
  }
  FUZZ_CHECK(decoded == upToNul);
  return 0;
}
