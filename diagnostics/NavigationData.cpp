// Turns a navigation's event arguments into the memo's text, with the login's password masked.
#include "diagnostics/NavigationData.h"

namespace diagnostics {

AnsiString VariantToText(const OleVariant& Value) {
  const OleVariant& v = Value.Deref();
  if (v.Is<variant::ByteArray>()) {
    try {
      const auto& bytes = v.As<variant::ByteArray>().Data;
      return AnsiString(bytes.begin(), bytes.end());
    } catch (...) {
      return {};
    }
  }
  return variant::VarToStr(v);
}

AnsiString MaskPassword(const AnsiString& Post) {
  static const AnsiString kField = "login.Pass=";
  const std::size_t at = rtl::Pos(kField, Post);
  if (at == 0) return Post;
  const std::size_t start = at - 1 + kField.size();
  const std::size_t end = Post.find('&', start);
  // Built from the pieces around the password, so no buffer of it ever held the password.
  return Post.substr(0, start) + "********" + (end == AnsiString::npos ? "" : Post.substr(end));
}

AnsiString NavigationDataText(const OleVariant& URL, const OleVariant& Flags,
                              const OleVariant& TargetFrameName, const OleVariant& PostData,
                              const OleVariant& Headers, bool Cancel) {
  const AnsiString crlf = "\r\n";
  AnsiString clear = VariantToText(PostData);
  const AnsiString post = MaskPassword(clear);
  rtl::WipeString(clear);  // a login body: the password in the clear
  if (post.empty()) return "URL USED" + crlf + VariantToText(URL);
  AnsiString text = "URL USED" + crlf + VariantToText(URL) + crlf;
  const std::pair<const char*, AnsiString> sections[] = {
      {"TARGET FRAME NAME", VariantToText(TargetFrameName)},
      {"FLAGS", VariantToText(Flags)},
      {"HEADERS", VariantToText(Headers)},
      {"CANCEL", VariantToText(OleVariant(Cancel))},
  };
  for (const auto& [title, value] : sections) text += crlf + title + crlf + crlf + value + crlf;
  return text + crlf + "POST DATA" + crlf + crlf + post;
}

}  // namespace diagnostics
