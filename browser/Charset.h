// Decodes a page's bytes by the charset it is in, found as the HTML standard finds it.
#pragma once

#include <QByteArray>
#include <QString>

namespace browser {

// Body bytes to text: a byte-order mark, then the HTTP charset, then a meta charset in the
// first 1024 bytes, then UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString DecodePage(const QByteArray& body, const QString& contentType);
// The same page as UTF-8 for the parser: a page already in valid UTF-8 (most are) is passed
// on as it is, with no round trip through UTF-16.
QByteArray PageAsUtf8(const QByteArray& body, const QString& contentType);

}  // namespace browser
