// Implements the byte-string searches, trimming and case rules the program's text follows, and
// the one conversion to and from Qt's text.
#include "platform/rtl/SysUtils.h"

#include <QStringDecoder>
#include <cstring>

namespace rtl {

// The other two overloads end here. With the size given, NUL bytes inside the text are decoded
// too, while the pointer overload stops at the first one.
QString ToQString(const char* text, std::size_t size) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return utf8.decode(QByteArrayView(text, static_cast<qsizetype>(size)));
}
QString ToQString(const char* text) { return ToQString(text, std::strlen(text)); }
QString ToQString(const AnsiString& text) { return ToQString(text.data(), text.size()); }
AnsiString FromQString(const QString& text) { return text.toUtf8().toStdString(); }

std::size_t Pos(const AnsiString& Needle, const AnsiString& Text) {
  // find reports an empty needle at 0, which would come out as position 1.
  if (Needle.empty()) return 0;
  const auto at = Text.find(Needle);
  return at == AnsiString::npos ? 0 : at + 1;
}

// Bytes are compared unsigned: where char is signed, those from 0x80 up would be negative, count
// as blanks and cost UTF-8 text its end letters.
AnsiString Trim(const AnsiString& Text) {
  std::size_t first = 0;
  std::size_t last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) <= 32) --last;
  return Text.substr(first, last - first);
}

AnsiString LowerCase(const AnsiString& Text) {
  AnsiString out = Text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void WipeBytes(void* data, std::size_t size) {
  // Stores through volatile must be carried out, even when the memory is never read again.
  volatile auto* p = static_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

void WipeString(AnsiString& text) {
  // Wiping comes first, since clear sets the size to 0.
  WipeBytes(text.data(), text.size());
  text.clear();
}

}  // namespace rtl
