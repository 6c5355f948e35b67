// Page decoding: which charset a page is in, and Qt's decoders (ICU's, by name) for it.
#include "browser/Charset.h"

#include <QStringDecoder>

namespace browser {

namespace {

// Labels as the HTML standard reads them: pages that say Latin-1 or ASCII mean Windows-1252,
// its superset, and a bare "utf-16" is little-endian.
QByteArray Canonical(QByteArray label) {
  label = label.trimmed().toLower();
  static const char* const k1252[] = {
      "ansi_x3.4-1968", "ascii",           "cp1252",    "cp819",        "csisolatin1", "ibm819",
      "iso-8859-1",     "iso-ir-100",      "iso8859-1", "iso88591",     "iso_8859-1",  "l1",
      "latin1",         "iso_8859-1:1987", "us-ascii",  "windows-1252", "x-cp1252"};
  for (const char* l : k1252)
    if (label == l) return "windows-1252";
  if (label == "utf-16") return "utf-16le";
  return label;
}

// The charset parameter of a Content-Type header, without quotes; empty when there is none.
QByteArray CharsetParam(const QString& contentType) {
  const QByteArray type = contentType.toLatin1().toLower();
  const qsizetype at = type.indexOf("charset");
  if (at < 0) return {};
  qsizetype i = at + 7;
  while (i < type.size() && type[i] == ' ') ++i;
  if (i >= type.size() || type[i] != '=') return {};
  ++i;
  while (i < type.size() && type[i] == ' ') ++i;
  if (i < type.size() && (type[i] == '"' || type[i] == '\'')) ++i;
  qsizetype end = i;
  while (end < type.size() && type[end] != ';' && type[end] != ' ' && type[end] != '"' &&
         type[end] != '\'')
    ++end;
  return type.mid(i, end - i);
}

QString DecodeWith(const QByteArray& name, const QByteArray& body) {
  QStringDecoder decoder(Canonical(name).constData());
  return decoder.isValid() ? decoder.decode(body) : QString();
}

bool IsUtf8Label(const QByteArray& label) {
  return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// The charset the page declares and Qt can decode, canonical: the HTTP charset, else a meta
// charset in the first 1024 bytes; empty when it declares none.
QByteArray DeclaredCharset(const QByteArray& body, const QString& contentType) {
  if (const QByteArray label = Canonical(CharsetParam(contentType)); !label.isEmpty())
    if (QStringDecoder(label.constData()).isValid()) return label;
  const QByteArray head = body.left(1024);
  // Qt finds a meta charset and names its decoder; without one it names UTF-8, as it does for
  // a meta that says UTF-8, so only a head that mentions a charset counts as saying so.
  if (!head.toLower().contains("charset")) return {};
  QStringDecoder meta = QStringDecoder::decoderForHtml(head);
  if (!meta.isValid() || !meta.name()) return {};
  const QByteArray label = Canonical(meta.name());
  return QStringDecoder(label.constData()).isValid() ? label : QByteArray();
}

}  // namespace

QByteArray PageAsUtf8(const QByteArray& body, const QString& contentType) {
  if (body.startsWith("\xEF\xBB\xBF")) {
    const QByteArray rest = body.mid(3);
    if (QByteArrayView(rest).isValidUtf8()) return rest;
  } else if (!QStringConverter::encodingForData(body) && QByteArrayView(body).isValidUtf8()) {
    // Read as UTF-8 when it says so, and when it says nothing.
    const QByteArray label = DeclaredCharset(body, contentType);
    if (label.isEmpty() || IsUtf8Label(label)) return body;
  }
  return DecodePage(body, contentType).toUtf8();
}

QString DecodePage(const QByteArray& body, const QString& contentType) {
  if (const auto bom = QStringConverter::encodingForData(body))
    return QStringDecoder(*bom).decode(body);  // the decoder drops the mark
  if (const QByteArray label = DeclaredCharset(body, contentType); !label.isEmpty())
    return DecodeWith(label, body);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(body);
  return utf8.hasError() ? DecodeWith("windows-1252", body) : text;
}

}  // namespace browser
