// A page's character encoding: the Encoding Standard's labels, HTML's sniffing with its prescan,
// the parser's change of encoding, and decoding by the standard's encoding name.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <span>

namespace browser {

// One row of the Encoding Standard's table: a label and the name of the encoding it stands for.
struct EncodingLabel {
  const char* label;
  const char* name;
};
extern const std::span<const EncodingLabel> kEncodingLabels;

// "Get an encoding": ASCII whitespace stripped, ASCII case ignored; the encoding's name
// ("latin1" gives "windows-1252"), empty when the label is none of the table's.
QByteArray EncodingForLabel(QByteArrayView label);

// The encoding a page is read in. It is certain when a byte-order mark or the HTTP header gave
// it; otherwise a meta the parser meets may still change it.
struct PageEncoding {
  QByteArray name;
  bool certain = false;
};

// HTML's encoding sniffing: the byte-order mark, the HTTP charset, the prescan of the first
// 1,024 bytes, then this program's fallback: UTF-8 for a page that is valid UTF-8 with some
// non-ASCII byte, else windows-1252 (a page of ASCII alone reads the same in either).
PageEncoding SniffEncoding(const QByteArray& body, const QString& contentType);

// "Prescan a byte stream to determine its encoding" over all of `bytes`; empty for failure.
QByteArray PrescanEncoding(QByteArrayView bytes);

// The encoding named by a Content-Type's charset parameter; empty when it names none.
QByteArray ContentTypeEncoding(const QString& contentType);

// "The algorithm for extracting a character encoding from a meta element", given the content
// attribute's value; empty when it yields none.
QByteArray MetaContentEncoding(QByteArrayView content);

// The encoding a meta element declares, given its attributes (empty for one it lacks): its
// charset's, or else, with an http-equiv of "content-type", its content's; empty for none.
QByteArray MetaEncoding(QByteArrayView charset, QByteArrayView httpEquiv, QByteArrayView content);

// The parser's "change the encoding" step for a page parsed in `current`, given what the first
// meta the parser meets that declares an encoding declares (empty when none does): the
// encoding to parse the page in once more, or empty when it stays as it is.
QByteArray EncodingToChangeTo(const PageEncoding& current, QByteArrayView declared);

// Bytes to text in an encoding named by the standard: a byte-order mark overrides it and is
// dropped, and bytes the encoding does not map become U+FFFD.
QString Decode(QByteArrayView bytes, QByteArrayView encoding);
// The same text as UTF-8, for the parser; a page already in valid UTF-8 is passed on as it is.
QByteArray DecodeToUtf8(const QByteArray& bytes, QByteArrayView encoding);

}  // namespace browser
