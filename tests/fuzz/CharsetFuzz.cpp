// Page decoding: the byte-order mark, the HTTP charset, the prescan and the fallback, then the
// decoder of the encoding they pick. Input: the Content-Type line, then the body.
#include <QStringDecoder>
#include <algorithm>
#include <cstdint>
#include <string>

#include "browser/Charset.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnsureApplication();
  fuzz::Input in(data, size);
  const QString type = QString::fromStdString(in.Line());
  const QByteArray body = QByteArray::fromStdString(in.Rest());

  const browser::PageEncoding sniffed = browser::SniffEncoding(body, type);
  // Every answer is an encoding of the standard's table.
  FUZZ_CHECK(
      std::any_of(browser::kEncodingLabels.begin(), browser::kEncodingLabels.end(),
                  [&](const browser::EncodingLabel& row) { return sniffed.name == row.name; }));
  // A meta never makes a page UTF-16 or x-user-defined; only a UTF-16 XML declaration can.
  const QByteArray meta = browser::PrescanEncoding(body.left(1024));
  FUZZ_CHECK(meta != "x-user-defined");
  if (meta.startsWith("UTF-16"))
    FUZZ_CHECK(body.startsWith(QByteArrayView("<\0?\0x\0", 6)) ||
               body.startsWith(QByteArrayView("\0<\0?\0x", 6)));

  const QString text = browser::Decode(body, sniffed.name);
  // No state carried between pages.
  FUZZ_CHECK(browser::Decode(body, browser::SniffEncoding(body, type).name) == text);
  // No decoder makes more than one UTF-16 unit of a byte (UTF-16 makes half a one).
  FUZZ_CHECK(text.size() <= body.size());
  FUZZ_CHECK(browser::DecodeToUtf8(body, sniffed.name) == text.toUtf8());
  // The byte-order mark wins over every label; only that first mark is taken off (a second
  // U+FEFF is text).
  if (body.startsWith("\xEF\xBB\xBF")) {
    FUZZ_CHECK(sniffed.certain);
    QStringDecoder rest(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    FUZZ_CHECK(text == rest.decode(body.mid(3)));
  }
  // Valid UTF-8 that declares nothing stays as it is.
  if (type.isEmpty() && meta.isEmpty() && !body.startsWith("\xFF\xFE") &&
      !body.startsWith("\xFE\xFF")) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString strict = utf8.decode(body);
    if (!utf8.hasError()) FUZZ_CHECK(text == strict);
  }
  return 0;
}
