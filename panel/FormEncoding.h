// The encoding of field names and values in the control panel's form posts.
#pragma once

#include "platform/rtl/SysUtils.h"

namespace panel {

// Letters, digits and ! $ ' ( ) * - . @ _ stay; a space becomes "+"; every other byte
// becomes %XX in upper-case hex. Stops at a NUL byte.
rtl::AnsiString EncodeFormValue(const rtl::AnsiString& Text);

}  // namespace panel
