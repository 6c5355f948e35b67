// Starts the application object the fuzz targets run in, and cuts an input into fields.
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vcl/Forms.h"

namespace fuzz {

void EnsureApplication() {
  // Never destroyed: the targets exit in the middle of a run, and leaked on purpose.
  static vcl::TApplication* const app = [] {
    auto* a = new vcl::TApplication;
    static char name[] = "updater-fuzz";
    char* argv[] = {name, nullptr};
    a->Initialize(1, argv, vcl::TRunMode::Headless);
    return a;
  }();
  (void)app;
}

std::string Input::Line() {
  const void* nl = std::memchr(data_ + at_, '\n', size_ - at_);
  const std::size_t end =
      nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data_) : size_;
  std::string line(data_ + at_, end - at_);
  at_ = nl ? end + 1 : end;
  return line;
}

std::string Input::Rest() {
  std::string rest(data_ + at_, size_ - at_);
  at_ = size_;
  return rest;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
