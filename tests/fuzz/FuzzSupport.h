// What the fuzz targets share: the application they run in, and a reader that cuts an input
// into the fields a target feeds to the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The headless application object, made once: the code under test runs inside one, as in the
// program. It holds nothing that one input could leave behind for the next.
void EnsureApplication();

// Fields off the front of an input: lines first, then whatever is left.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  // Up to the next '\n' (not included), or everything left when there is none.
  std::string Line();
  std::string Rest();
  bool AtEnd() const { return at_ == size_; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Stops the run the way a sanitizer does, so a broken property counts as a crash.
[[noreturn]] void Fail(const char* what);
#define FUZZ_CHECK(cond)              \
  do {                                \
    if (!(cond)) ::fuzz::Fail(#cond); \
  } while (0)

}  // namespace fuzz
