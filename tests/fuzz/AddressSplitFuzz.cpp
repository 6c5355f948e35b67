// The split of the echo page's title into the four fields of an address.
// Input: the title text.
#include <array>
#include <cstdint>
#include <string>

#include "address/ExternalIP.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::array<std::string, 4> parts;
  try {
    parts = address::SplitIPAddress(text);
  } catch (const rtl::Exception&) {
    return 0;  // refused; any other error escapes and counts as a crash
  }
  // Accepted: four fields of one to three digits, each at most 255, that make up the text.
  std::string joined;
  for (const std::string& p : parts) {
    FUZZ_CHECK(!p.empty() && p.size() <= 3);
    for (char c : p) FUZZ_CHECK(c >= '0' && c <= '9');
    FUZZ_CHECK(std::stoi(p) <= 255);
    joined += (joined.empty() ? "" : ".") + p;
  }
  FUZZ_CHECK(joined == text);
  return 0;
}
