// Page decoding by byte-order mark, HTTP charset, meta charset and the UTF-8 check.
// Input: the Content-Type line, then the body.
#include <QStringDecoder>
#include <cstdint>
#include <string>

#include "browser/Charset.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnsureApplication();
  fuzz::Input in(data, size);
  const QString type = QString::fromStdString(in.Line());
  const QByteArray body = QByteArray::fromStdString(in.Rest());

  const QString text = browser::DecodePage(body, type);
  FUZZ_CHECK(browser::DecodePage(body, type) == text);  // no state carried between pages
  // No decoder makes more than one UTF-16 unit of a byte (UTF-16 makes half a one).
  FUZZ_CHECK(text.size() <= body.size());
  // The byte-order mark wins over every label; only that first mark is taken off (a second
  // U+FEFF is text).
  if (body.startsWith("\xEF\xBB\xBF")) {
    QStringDecoder rest(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    FUZZ_CHECK(text == rest.decode(body.mid(3)));
  }
  // Valid UTF-8 without a mark or any label stays as it is.
  if (type.isEmpty() && !body.startsWith("\xEF\xBB\xBF") && !body.startsWith("\xFF\xFE") &&
      !body.startsWith("\xFE\xFF") && !body.left(1024).toLower().contains("charset")) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString strict = utf8.decode(body);
    if (!utf8.hasError()) FUZZ_CHECK(text == strict);
  }
  return 0;
}
