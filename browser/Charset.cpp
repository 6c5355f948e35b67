// Page decoding: which charset a page is in, and the decoders Qt lacks.
#include <QRegularExpression>
#include <QStringDecoder>

#include "browser/Dom.h"

namespace browser {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeCp1252(const QByteArray& bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar* dst = out.data();
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    *dst++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
  }
  return out;
}

QString Label(QString name) {
  name = name.trimmed().toLower();
  if (name.startsWith('"') || name.startsWith('\'')) name = name.mid(1);
  if (name.endsWith('"') || name.endsWith('\'')) name.chop(1);
  return name;
}

QString CharsetParam(const QString& contentType) {
  static const QRegularExpression re(QStringLiteral("charset\\s*=\\s*([\"']?[^;\"'\\s]+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  auto m = re.match(contentType);
  return m.hasMatch() ? Label(m.captured(1)) : QString();
}

QString MetaCharset(const QByteArray& head) {
  static const QRegularExpression re(
      QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([a-zA-Z0-9_:.\\-]+)"),
      QRegularExpression::CaseInsensitiveOption);
  auto m = re.match(QString::fromLatin1(head));
  return m.hasMatch() ? Label(m.captured(1)) : QString();
}

// Decodes with a known label; a null string when the label is not one we can decode.
QString DecodeAs(const QString& label, const QByteArray& body) {
  if (label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8")
    return QString::fromUtf8(body);
  // Per HTML, these labels all mean Windows-1252.
  if (label == "windows-1252" || label == "iso-8859-1" || label == "latin1" ||
      label == "us-ascii" || label == "ascii" || label == "cp1252" || label == "l1")
    return DecodeCp1252(body);
  if (label == "utf-16le" || label == "utf-16")
    return QStringDecoder(QStringDecoder::Utf16LE).decode(body);
  if (label == "utf-16be") return QStringDecoder(QStringDecoder::Utf16BE).decode(body);
  return QString();
}

}  // namespace

QString DecodePage(const QByteArray& body, const QString& contentType) {
  if (body.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(body.mid(3));
  if (body.startsWith("\xFF\xFE")) return DecodeAs("utf-16le", body.mid(2));
  if (body.startsWith("\xFE\xFF")) return DecodeAs("utf-16be", body.mid(2));
  for (const QString& label : {CharsetParam(contentType), MetaCharset(body.left(1024))}) {
    if (label.isEmpty()) continue;
    QString text = DecodeAs(label, body);
    if (!text.isNull()) return text;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(body);
  return utf8.hasError() ? DecodeCp1252(body) : text;
}

}  // namespace browser
