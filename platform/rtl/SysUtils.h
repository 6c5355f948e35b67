// Byte-string text, the searches and case rules the program relies on, its one conversion to
// and from Qt's text, and its one error class.
#pragma once

#include <QString>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace rtl {

// Text in the locale's 8-bit encoding (UTF-8 on Linux), handled byte by byte.
using AnsiString = std::string;

// 1-based position of the first occurrence of Needle in Text; 0 when absent or Needle is empty.
std::size_t Pos(const AnsiString& Needle, const AnsiString& Text);

// Removes leading and trailing bytes with values up to 32.
AnsiString Trim(const AnsiString& Text);

// Changes only the ASCII letters A to Z.
AnsiString LowerCase(const AnsiString& Text);

// The program's one conversion between its text (UTF-8) and Qt's (UTF-16), at every boundary
// where the two meet: invalid UTF-8 (overlong forms, encoded surrogates, values past
// U+10FFFF) becomes U+FFFD and an unpaired surrogate '?', so neither direction emits anything
// that is not a character. A leading U+FEFF is text here, not a byte-order mark:
// QString::fromUtf8 would drop it.
QString ToQString(const char* text, std::size_t size);
QString ToQString(const char* text);  // up to its NUL
QString ToQString(const AnsiString& text);
AnsiString FromQString(const QString& text);

// Writes bytes over with zeros in a way the compiler keeps (a secret's copy, before it is
// freed or reused).
void WipeBytes(void* data, std::size_t size);
// The same for a string, which is then empty.
void WipeString(AnsiString& text);

// The general error class: every error the program raises carries a message, and may carry
// the cause the engine knows (a lookup failure, a refused certificate...), never a secret.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const AnsiString& Message, AnsiString Cause = {})
      : std::runtime_error(Message), cause_(std::move(Cause)) {}
  AnsiString Message() const { return what(); }
  const AnsiString& Cause() const { return cause_; }

 private:
  AnsiString cause_;
};

}  // namespace rtl
