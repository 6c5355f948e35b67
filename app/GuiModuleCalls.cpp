// What the GUI module calls in the program that the program itself never calls. The program
// exports its symbols to the module, but only what it links in: the references here link it.
#include "browser/ViewHtml.h"

namespace {

[[gnu::used]] constexpr auto kViewHtml = &browser::ViewHtml;  // the page view's rendering

}  // namespace
