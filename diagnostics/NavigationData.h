// What the browser is about to send, as the memo shows it.
#pragma once

#include "platform/rtl/SysUtils.h"
#include "platform/variant/Variants.h"

namespace diagnostics {

using rtl::AnsiString;
using variant::OleVariant;

// One event argument as text: a byte array as the characters of its bytes (empty if it
// cannot be read), anything else by the standard conversion.
AnsiString VariantToText(const OleVariant& Value);

// The post body with the value of login.Pass replaced by asterisks.
AnsiString MaskPassword(const AnsiString& Post);

// The memo's text for one navigation.
AnsiString NavigationDataText(const OleVariant& URL, const OleVariant& Flags,
                              const OleVariant& TargetFrameName, const OleVariant& PostData,
                              const OleVariant& Headers, bool Cancel);

}  // namespace diagnostics
