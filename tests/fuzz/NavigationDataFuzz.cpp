// The navigation display's text: any event arguments, and a password that never shows.
// Input: a line of kind bytes (URL, flags, frame name, headers, post data, cancel and how the
// post is made), then lines for the URL, flags, frame name and headers, the text before
// login.Pass, the password, and the rest of the post.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "diagnostics/NavigationData.h"
#include "panel/SessionLogin.h"
#include "tests/fuzz/FuzzSupport.h"

using variant::OleVariant;

namespace {

// Any kind of variant from a kind byte and a text; references point into `target`.
OleVariant MakeVariant(std::uint8_t kind, const std::string& text, OleVariant& target) {
  switch (kind % 8) {
    case 0:
      return OleVariant();
    case 1: {
      std::uint32_t n = 0;
      for (std::size_t i = 0; i < text.size() && i < 4; ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
      return OleVariant(static_cast<std::int32_t>(n));
    }
    case 2:
      return OleVariant(!text.empty());
    case 3: {
      // Raw UTF-16 units, so lone surrogates come too.
      std::u16string wide;
      for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                      static_cast<unsigned char>(text[i + 1]) << 8);
      return OleVariant(wide);
    }
    case 4:
      return OleVariant(variant::ByteArray{{text.begin(), text.end()}});
    case 5:
      target = OleVariant(variant::ByteArray{{text.begin(), text.end()}});
      return OleVariant::RefTo(target);
    case 6:
      target = OleVariant(variant::AnsiToWide(text));
      return OleVariant::RefTo(target);
    default:
      return kind & 8 ? OleVariant::Missing() : OleVariant(variant::VariantError{kind});
  }
}

std::optional<std::string> Text(const OleVariant& url, const OleVariant& flags,
                                const OleVariant& frame, const OleVariant& post,
                                const OleVariant& headers, bool cancel) {
  try {
    return diagnostics::NavigationDataText(url, flags, frame, post, headers, cancel);
  } catch (const rtl::Exception&) {
    return std::nullopt;  // an argument with no text form
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::string kinds = in.Line();
  kinds.resize(7, '\0');
  const auto kind = [&](int i) { return static_cast<std::uint8_t>(kinds[i]); };
  const std::string url = in.Line(), flags = in.Line(), frame = in.Line(), headers = in.Line();
  const std::string before = in.Line(), password = in.Line(), after = in.Rest();
  const bool cancel = kind(5) & 1;

  std::array<OleVariant, 5> targets;
  const OleVariant vurl = MakeVariant(kind(0), url, targets[0]);
  const OleVariant vflags = MakeVariant(kind(1), flags, targets[1]);
  const OleVariant vframe = MakeVariant(kind(2), frame, targets[2]);
  const OleVariant vheaders = MakeVariant(kind(3), headers, targets[3]);
  for (const OleVariant* v : {&vurl, &vflags, &vframe, &vheaders}) {
    try {
      (void)diagnostics::VariantToText(*v);
    } catch (const rtl::Exception&) {
    }
  }

  // The post as the program makes it (the login body), or any text around one login.Pass.
  const bool login = kind(6) & 1;
  const auto post = [&](const std::string& pass) {
    if (login) return panel::LoginBody(before, pass);
    return before + "login.Pass=" + pass + (after.empty() ? "" : "&" + after);
  };
  const std::string body = post(password);
  const std::string masked = diagnostics::MaskPassword(body);
  (void)diagnostics::MaskPassword(after);

  // Arbitrary post data of any kind: only no crash is asked.
  (void)Text(vurl, vflags, vframe, MakeVariant(kind(4), body, targets[4]), vheaders, cancel);

  // The password's field is the first of its name, and the password has no '&' to end it.
  if (password.find('&') != std::string::npos) return 0;
  if (!login && before.find("login.Pass=") != std::string::npos) return 0;
  FUZZ_CHECK(masked.find("login.Pass=********") != std::string::npos);

  // The text must not depend on the password: the same arguments with another one give the
  // same text, so not a byte of it shows.
  std::string other = password;
  for (char& c : other) c = c == 'x' ? 'y' : 'x';
  const auto as_post = [&](const std::string& text) {
    if (kind(4) & 1) return OleVariant(variant::ByteArray{{text.begin(), text.end()}});
    targets[4] = OleVariant(variant::ByteArray{{text.begin(), text.end()}});
    return OleVariant::RefTo(targets[4]);
  };
  const auto shown = Text(vurl, vflags, vframe, as_post(body), vheaders, cancel);
  const auto shown_other = Text(vurl, vflags, vframe, as_post(post(other)), vheaders, cancel);
  FUZZ_CHECK(shown.has_value() == shown_other.has_value());
  if (!shown) return 0;
  FUZZ_CHECK(*shown == *shown_other);
  if (password.size() >= 4)
    FUZZ_CHECK(shown->find(password) == std::string::npos ||
               shown_other->find(password) != std::string::npos);
  return 0;
}
