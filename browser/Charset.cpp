// A page's character encoding, as the Encoding Standard and HTML's parsing rules give it; the
// decoding itself is Qt's (ICU's converters, by name).
#include "browser/Charset.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace browser {

namespace {

// The Encoding Standard's table of labels, in its order.
constexpr EncodingLabel kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// Vertical tab is left out, and form feed is in: that is what sets this test apart from
// IsHttpWhitespace, which has no form feed. HTML text and labels are read with this one,
// Content-Type with the other.
bool IsAsciiWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Changes just A to Z, whatever the locale, so bytes from 0x80 up pass through as they are; 'C'
// (0x43) becomes 'c' (0x63).
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 0x20) : c; }

bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Compares with the table's encoding names, letter case included, so the argument must have been
// through EncodingForLabel first: the label "utf-16" is not matched here.
bool IsUtf16(QByteArrayView name) { return name == "UTF-16BE" || name == "UTF-16LE"; }

// The encoding a byte-order mark names, and the mark's length; none when there is no mark.
struct Bom {
  // Points to a string literal, so it stays valid after the Bom is gone; Decode relies on that.
  // Null means no mark.
  const char* name = nullptr;
  qsizetype size = 0;
};
// The three marks start with different bytes, so the order of the tests does not matter. Input
// shorter than a mark has none.
Bom BomOf(QByteArrayView bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return {"UTF-8", 3};
  if (bytes.startsWith("\xFE\xFF")) return {"UTF-16BE", 2};
  if (bytes.startsWith("\xFF\xFE")) return {"UTF-16LE", 2};
  return {};
}

// The prescan, step by step as HTML gives it; reaching the end of the bytes anywhere before a
// meta has declared an encoding is failure.
class Prescan {
 public:
  // Keeps a view of the bytes, which must outlive the object. The position moves forward and is
  // not reset, so an object is good for a single Run.
  explicit Prescan(QByteArrayView bytes) : s_(bytes) {}

  // Looks at one byte per turn and lets a comment, a tag or a declaration be consumed whole. A
  // branch leaves i_ on the last byte it used, usually the '>', because the loop's own ++i_ then
  // steps past it. Comments and metas are tested before the general branches, which would match
  // them too. An empty result means nothing was declared.
  QByteArray Run() {
    // A UTF-16 page without a byte-order mark, recognisable by its XML declaration.
    if (s_.startsWith(QByteArrayView("<\0?\0x\0", 6))) return "UTF-16LE";
    // The length is given because a view made from the bare literal would stop at its first zero
    // byte. A UTF-16 name found this way is returned as it is, unlike one declared in a meta,
    // which Meta turns into UTF-8.
    if (s_.startsWith(QByteArrayView("\0<\0?\0x", 6))) return "UTF-16BE";
    for (; i_ < s_.size(); ++i_) {
      if (s_.sliced(i_).startsWith("<!--")) {
        // The two dashes may be those of "<!--" itself: "<!-->" is a whole comment.
        const qsizetype end = s_.indexOf("-->", i_ + 2);
        // A comment that does not close within the bytes swallows the rest, so a meta after its
        // start must not count.
        if (end < 0) return {};
        // Moves to the '>' of the closing mark. For "<!-->" at 0 the search starts at 2 and finds
        // the mark there, so i_ becomes 4, the last byte of the comment.
        i_ = end + 2;
      } else if (IsMetaStart()) {
        // Steps over "<meta" to the space or slash after it, which Attribute skips.
        i_ += 5;
        bool done = false;
        QByteArray charset = Meta(done);
        // A meta without a usable declaration leaves `done` false and the scan goes on from its
        // '>'. If the bytes ran out inside the tag, i_ is at the end and the loop stops by itself.
        if (done) return charset;
      } else if (s_[i_] == '<' && (IsAsciiAlpha(At(1)) || (At(1) == '/' && IsAsciiAlpha(At(2))))) {
        while (i_ < s_.size() && !IsAsciiWhitespace(s_[i_]) && s_[i_] != '>') ++i_;
        // The attributes of other tags are read just to find where the tag really ends: in <a
        // title="x > <meta charset=koi8-r>"> neither the quoted '>' nor the quoted meta may count.
        QByteArray name, value;
        Got got;
        while ((got = Attribute(name, value)) == Got::Attribute) {
        }
        if (got == Got::End) return {};
      } else if (s_[i_] == '<' && (At(1) == '!' || At(1) == '/' || At(1) == '?')) {
        // Doctypes, processing instructions and end tags without a letter run to the next '>',
        // with no regard for quotes.
        const qsizetype end = s_.indexOf('>', i_ + 1);
        if (end < 0) return {};
        i_ = end;
      }
    }
    return {};
  }

 private:
  // Attribute: one was read, perhaps with an empty value. None: the tag's '>' was reached. End:
  // the bytes ran out, and whatever was read of an attribute by then must not be used.
  enum class Got { Attribute, None, End };

  // Looks ahead from i_, giving a zero byte past the end, so that a '<' among the last bytes fails
  // the letter tests instead of reading out of range.
  char At(qsizetype k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  bool IsMetaStart() const {
    // Six bytes are needed: "<meta" and the one after it. That last byte keeps "<metadata" out;
    // "<meta>" is left to the general tag branch, as it has no attributes to read.
    if (i_ + 5 >= s_.size() || s_[i_] != '<') return false;
    for (int k = 0; k < 4; ++k)
      if (AsciiLower(s_[i_ + 1 + k]) != "meta"[k]) return false;
    const char after = s_[i_ + 5];
    return IsAsciiWhitespace(after) || after == '/';
  }

  // The attributes of a meta start tag, from the space or slash after its name. `done` is set
  // when the prescan ends here with the encoding returned.
  QByteArray Meta(bool& done) {
    // Names already met in this tag. The first of a repeated attribute wins: <meta charset=utf-8
    // charset=koi8-r> declares UTF-8.
    std::vector<QByteArray> seen;
    bool gotPragma = false;
    // Where the encoding came from. Yes: from `content`, which counts only together with
    // http-equiv="content-type". No: from `charset`, which stands alone. Null: neither attribute
    // gave one.
    enum class Pragma { Null, Yes, No } needPragma = Pragma::Null;
    QByteArray charset;
    bool charsetSet = false;  // charset is no longer null (it may be failure, empty)
    QByteArray name, value;
    for (;;) {
      const Got got = Attribute(name, value);
      if (got == Got::End) return {};
      if (got == Got::None) break;
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      seen.push_back(name);
      if (name == "http-equiv") {
        if (value == "content-type") gotPragma = true;
      } else if (name == "content") {
        const QByteArray declared = MetaContentEncoding(value);
        // `content` never replaces what is already set, whereas `charset` below overwrites it, so
        // `charset` wins in either order.
        if (!declared.isEmpty() && !charsetSet) {
          charset = declared;
          charsetSet = true;
          needPragma = Pragma::Yes;
        }
      } else if (name == "charset") {
        // An unknown label gives an empty name but still counts as set. The meta then declares
        // nothing, even if its `content` names a good encoding: `charset=bogus` beside
        // `content="text/html; charset=koi8-r"` yields none.
        charset = EncodingForLabel(value);
        charsetSet = true;
        needPragma = Pragma::No;
      }
    }
    if (needPragma == Pragma::Null) return {};
    if (needPragma == Pragma::Yes && !gotPragma) return {};
    if (charset.isEmpty()) return {};
    // The meta was just read as single ASCII bytes, which UTF-16 text would not have allowed, so
    // the declaration cannot be literally true.
    if (IsUtf16(charset)) charset = "UTF-8";
    if (charset == "x-user-defined") charset = "windows-1252";
    done = true;
    return charset;
  }

  // "Get an attribute": its name and value, lower-cased; None at the tag's '>'.
  Got Attribute(QByteArray& name, QByteArray& value) {
    // On return i_ is on the first byte not used. The '>' is never consumed, so that the next call
    // can report None.
    const qsizetype n = s_.size();
    while (i_ < n && (IsAsciiWhitespace(s_[i_]) || s_[i_] == '/')) ++i_;
    if (i_ >= n) return Got::End;
    if (s_[i_] == '>') return Got::None;
    // Cleared here because callers pass the same two arrays for the whole tag. On None they still
    // hold the previous attribute.
    name.clear();
    value.clear();
    for (;; ++i_) {
      if (i_ >= n) return Got::End;
      const char c = s_[i_];
      // An '=' at the very start belongs to the name: "=a=b" is the attribute "=a" with the value
      // "b".
      if (c == '=' && !name.isEmpty()) {
        ++i_;
        return Value(value);
      }
      if (IsAsciiWhitespace(c)) break;
      // No value follows. i_ stays on the '/' or '>', for the next call to skip or to report.
      if (c == '/' || c == '>') return Got::Attribute;
      name += AsciiLower(c);
    }
    while (i_ < n && IsAsciiWhitespace(s_[i_])) ++i_;
    if (i_ >= n) return Got::End;
    // Spaces may stand before the '='. In "a = b" the value is read below; in "a b" the first
    // attribute is empty and i_ already stands on the second.
    if (s_[i_] != '=') return Got::Attribute;
    ++i_;
    return Value(value);
  }

  // Reads what follows the '=' and appends it to `value`, which Attribute has cleared. The
  // lower-casing applies to quoted and bare values alike.
  Got Value(QByteArray& value) {
    const qsizetype n = s_.size();
    while (i_ < n && IsAsciiWhitespace(s_[i_])) ++i_;
    if (i_ >= n) return Got::End;
    const char first = s_[i_];
    // Inside quotes only the same quote ends the value; spaces, '>' and the other quote are part
    // of it. A quote left open runs to the end of the bytes and gives End.
    if (first == '"' || first == '\'') {
      for (++i_; i_ < n; ++i_) {
        if (s_[i_] == first) {
          ++i_;
          return Got::Attribute;
        }
        value += AsciiLower(s_[i_]);
      }
      return Got::End;
    }
    // As in <meta charset=>: the value is empty, and the '>' is left for the next call.
    if (first == '>') return Got::Attribute;
    // A slash does not end a bare value: <meta charset=utf-8/> gives "utf-8/", which is no label,
    // so that meta declares nothing.
    for (; i_ < n; ++i_) {
      const char c = s_[i_];
      if (IsAsciiWhitespace(c) || c == '>') return Got::Attribute;
      value += AsciiLower(c);
    }
    // The bytes stop inside the value, which may therefore be incomplete: "windows-125" could be
    // the start of several labels.
    return Got::End;
  }

  QByteArrayView s_;
  qsizetype i_ = 0;
};

bool IsHttpWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// One or more letters, digits or the listed marks. Spaces, quotes, '=' and bytes from 0x80 up make
// it fail, as does an empty string.
bool IsHttpToken(QByteArrayView s) {
  if (s.isEmpty()) return false;
  for (char c : s) {
    const bool ok =
        (c >= '0' && c <= '9') || IsAsciiAlpha(c) || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
    if (!ok) return false;
  }
  return true;
}

// The result is a view into the same bytes, so the caller must keep them alive.
QByteArrayView TrimHttp(QByteArrayView s) {
  while (!s.isEmpty() && IsHttpWhitespace(s.front())) s = s.sliced(1);
  while (!s.isEmpty() && IsHttpWhitespace(s.back())) s.chop(1);
  return s;
}

// ISO-8859-16 from 0xA0 on (below, the bytes are their own code points): Qt's ICU has no
// converter for it.
constexpr std::array<char16_t, 96> kIso8859_16High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};

// The ICU converter that decodes as the standard's encoding of that name does.
const char* ConverterFor(QByteArrayView name) {
  if (name == "GBK") return "gb18030";         // the standard decodes GBK with gb18030's decoder
  if (name == "EUC-KR") return "windows-949";  // ICU's EUC-KR lacks the extended code page
  if (name == "Big5") return "Big5-HKSCS";     // the standard's Big5 includes HKSCS
  if (name == "ISO-8859-8-I") return "ISO-8859-8";  // the same bytes, read in logical order
  // No special converter: Decode then asks for one by the standard's own name.
  return nullptr;
}

// Bytes that ICU's single-byte tables read otherwise than the standard's indexes (ICU gives
// private-use characters for windows-874's holes, U+00AA for windows-1253's, KOI8-U without
// its two Belarusian letters, nothing for windows-1255's U+05BA).
struct Correction {
  // The standard's name, as in kLabels, not the converter's: Decode compares it with the encoding
  // it was asked for.
  const char* encoding;
  unsigned char byte;
  char16_t code;
};
// U+FFFD marks a byte to which the standard gives no character. Neither a byte 0 mapped to U+0000
// nor any other code of 0 can be expressed here, since Decode takes 0 for "no correction".
constexpr Correction kCorrections[] = {
    {"KOI8-U", 0xAE, 0x045E},      {"KOI8-U", 0xBE, 0x040E},       {"windows-874", 0xDB, 0xFFFD},
    {"windows-874", 0xDC, 0xFFFD}, {"windows-874", 0xDD, 0xFFFD},  {"windows-874", 0xDE, 0xFFFD},
    {"windows-874", 0xFC, 0xFFFD}, {"windows-874", 0xFD, 0xFFFD},  {"windows-874", 0xFE, 0xFFFD},
    {"windows-874", 0xFF, 0xFFFD}, {"windows-1253", 0xAA, 0xFFFD}, {"windows-1255", 0xCA, 0x05BA},
};

// Multi-byte encodings in which no sequence takes a space: one appended to the input ends a
// sequence cut off at the end, which Qt's converter would otherwise keep waiting for and drop.
bool EndsSequencesAtSpace(QByteArrayView name) {
  // Takes the standard's names, before ConverterFor changes them. An encoding must not be added
  // unless a space byte is a whole character in it; in UTF-16, for one, it would be half a code
  // unit.
  return name == "Shift_JIS" || name == "EUC-JP" || name == "EUC-KR" || name == "Big5" ||
         name == "gb18030" || name == "GBK";
}

}  // namespace

const std::span<const EncodingLabel> kEncodingLabels(kLabels);

// Ignores surrounding whitespace and ASCII case: " Latin1 " gives windows-1252. Only the argument
// is lower-cased, so labels in the table must be in lower case or they would never match. Empty
// when the label is unknown.
QByteArray EncodingForLabel(QByteArrayView label) {
  while (!label.isEmpty() && IsAsciiWhitespace(label.front())) label = label.sliced(1);
  while (!label.isEmpty() && IsAsciiWhitespace(label.back())) label.chop(1);
  for (const EncodingLabel& row : kLabels) {
    const QByteArrayView l(row.label);
    // Also keeps the comparison in range: std::equal reads as many bytes from `label` as the row's
    // label has.
    if (l.size() != label.size()) continue;
    if (std::equal(l.begin(), l.end(), label.begin(),
                   [](char a, char b) { return a == AsciiLower(b); }))
      return row.name;
  }
  return {};
}

QByteArray PrescanEncoding(QByteArrayView bytes) { return Prescan(bytes).Run(); }

// Finds "charset", in any case and anywhere in the text, followed by '=' with optional whitespace
// around it. Nothing is required before the word, so it may be the tail of a longer one. Empty
// when there is no such declaration or its label is unknown.
QByteArray MetaContentEncoding(QByteArrayView s) {
  const qsizetype n = s.size();
  qsizetype from = 0;
  for (;;) {
    qsizetype at = -1;
    for (qsizetype k = from; k + 7 <= n && at < 0; ++k) {
      bool match = true;
      for (int j = 0; j < 7 && match; ++j) match = AsciiLower(s[k + j]) == "charset"[j];
      if (match) at = k;
    }
    if (at < 0) return {};
    qsizetype p = at + 7;
    while (p < n && IsAsciiWhitespace(s[p])) ++p;
    if (p >= n || s[p] != '=') {
      // This "charset" has no '=', so the search goes on from the byte that stood in its place: in
      // "charset charset=koi8-r" the first match fails at 8, and the second is found there. p is
      // past the word, so the loop always advances.
      from = p;
      continue;
    }
    ++p;
    while (p < n && IsAsciiWhitespace(s[p])) ++p;
    if (p >= n) return {};
    if (s[p] == '"' || s[p] == '\'') {
      const qsizetype end = s.indexOf(s[p], p + 1);
      // An opening quote without its partner voids the declaration instead of being read as a bare
      // value.
      if (end < 0) return {};
      return EncodingForLabel(s.sliced(p + 1, end - p - 1));
    }
    // A bare value ends at whitespace or ';'. A quote further on is part of the label and makes it
    // unknown.
    qsizetype end = p;
    while (end < n && !IsAsciiWhitespace(s[end]) && s[end] != ';') ++end;
    return EncodingForLabel(s.sliced(p, end - p));
  }
}

// The charset parameter as "parse a MIME type" reads parameters: a type that does not parse
// has none, and only the first of a repeated parameter counts.
QByteArray ContentTypeEncoding(const QString& contentType) {
  // Kept in a variable because all the views below point into it.
  const QByteArray bytes = contentType.toLatin1();
  const QByteArrayView s = TrimHttp(bytes);
  const qsizetype slash = s.indexOf('/');
  if (slash < 0 || !IsHttpToken(s.first(slash))) return {};
  qsizetype i = s.indexOf(';', slash);
  if (i < 0) i = s.size();
  QByteArrayView subtype = s.sliced(slash + 1, i - slash - 1);
  while (!subtype.isEmpty() && IsHttpWhitespace(subtype.back())) subtype.chop(1);
  // Rejects a header with its ';' missing: in "text/html charset=utf-8" the subtype would contain
  // a space and an '='.
  if (!IsHttpToken(subtype)) return {};
  std::vector<QByteArray> seen;
  while (i < s.size()) {
    // Each round starts on a ';', and each way back to the loop's head leaves i on the next one or
    // at the end.
    ++i;  // the ';'
    while (i < s.size() && IsHttpWhitespace(s[i])) ++i;
    qsizetype end = i;
    while (end < s.size() && s[end] != ';' && s[end] != '=') ++end;
    // The name is trimmed in front but not behind, so "charset =utf-8" gives a name ending in a
    // space; that is no token, and the parameter is ignored below.
    QByteArray name = s.sliced(i, end - i).toByteArray().toLower();
    i = end;
    if (i < s.size() && s[i] == ';') continue;
    if (i >= s.size()) break;
    ++i;  // the '='
    QByteArray value;
    if (i < s.size() && s[i] == '"') {
      // An HTTP quoted string: a backslash takes the next character as it is.
      for (++i; i < s.size(); ++i) {
        if (s[i] == '"') break;
        if (s[i] == '\\') {
          // A backslash with nothing after it stands for itself.
          if (++i >= s.size()) {
            value += '\\';
            break;
          }
        }
        value += s[i];
      }
      while (i < s.size() && s[i] != ';') ++i;
    } else {
      end = i;
      while (end < s.size() && s[end] != ';') ++end;
      value = TrimHttp(s.sliced(i, end - i)).toByteArray();
      i = end;
      // An empty bare value does not count as the first of its name:
      // "text/html;charset=;charset=koi8-r" still gives KOI8-R.
      if (value.isEmpty()) continue;
    }
    if (!IsHttpToken(name) || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    const bool quotable = std::all_of(value.begin(), value.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
    // Control characters other than tab void the parameter. It is not noted in `seen`, so a later
    // one of the same name can still count.
    if (!quotable) continue;
    seen.push_back(name);
    // The first valid charset decides, even when its label is unknown; the empty result then lets
    // SniffEncoding go on to the page's own declaration.
    if (name == "charset") return EncodingForLabel(value);
  }
  return {};
}

// Tries the sources from strongest to weakest: byte-order mark, HTTP header, meta, then the bytes
// themselves. The first two are certain, so EncodingToChangeTo leaves them alone; the others are
// guesses that a later declaration may replace.
PageEncoding SniffEncoding(const QByteArray& body, const QString& contentType) {
  if (const Bom bom = BomOf(body); bom.name) return {bom.name, true};
  if (QByteArray http = ContentTypeEncoding(contentType); !http.isEmpty()) return {http, true};
  // A meta that this cut falls within counts as undeclared, since Prescan treats running out of
  // bytes as failure.
  constexpr qsizetype kPrescanBytes = 1024;
  if (QByteArray meta =
          PrescanEncoding(QByteArrayView(body).first(std::min(body.size(), kPrescanBytes)));
      !meta.isEmpty())
    return {meta, false};
  // ASCII reads the same in both; a page that declares nothing is windows-1252 by the standard's
  // default, and UTF-8 only when it has UTF-8 of its own to show.
  const bool ascii = std::all_of(body.begin(), body.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A single bad sequence is enough to rule UTF-8 out: "é" as C3 A9 gives UTF-8, as a lone E9 it
  // gives windows-1252. An empty body counts as ASCII.
  return {!ascii && QByteArrayView(body).isValidUtf8() ? "UTF-8" : "windows-1252", false};
}

// Takes the attribute values of one meta. Unlike Prescan's Meta, an unknown `charset` label here
// falls through to `content`. UTF-16 names are returned unchanged; EncodingToChangeTo maps them.
QByteArray MetaEncoding(QByteArrayView charset, QByteArrayView httpEquiv, QByteArrayView content) {
  if (QByteArray named = EncodingForLabel(charset); !named.isEmpty()) return named;
  if (httpEquiv.toByteArray().toLower() == "content-type") return MetaContentEncoding(content);
  return {};
}

// Empty means that the current encoding stays. `declared` must be an encoding name rather than a
// label, as it is compared with current.name.
QByteArray EncodingToChangeTo(const PageEncoding& current, QByteArrayView declared) {
  if (current.certain || IsUtf16(current.name) || declared.isEmpty()) return {};
  QByteArray name = declared.toByteArray();
  if (IsUtf16(name)) name = "UTF-8";
  if (name == "x-user-defined") name = "windows-1252";
  // Compared after the mapping above, so a UTF-8 page that declares UTF-16 asks for no change.
  return name == current.name ? QByteArray() : name;
}

// A byte-order mark overrides `encoding` and is not part of the text. After that, `encoding` must
// be one of the table's names, since the branches compare it exactly.
QString Decode(QByteArrayView bytes, QByteArrayView encoding) {
  if (const Bom bom = BomOf(bytes); bom.name) {
    encoding = bom.name;
    bytes = bytes.sliced(bom.size);
  }
  // Such a page is not decoded at all: however long it is, it becomes one U+FFFD.
  if (encoding == "replacement")
    return bytes.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
  // Both are decoded here by arithmetic or table, one character per byte, so the text can be
  // allocated at its final size. Byte 0xA4 is U+F7A4 in x-user-defined and, at index 4 of the
  // table, U+20AC in ISO-8859-16.
  if (encoding == "x-user-defined" || encoding == "ISO-8859-16") {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80)
        *out++ = QChar(b);
      else if (encoding == "x-user-defined")
        *out++ = QChar(0xF780 + b - 0x80);
      else
        *out++ = b < 0xA0 ? QChar(b) : QChar(kIso8859_16High[b - 0xA0]);
    }
    return text;
  }
  const char* converter = ConverterFor(encoding);
  // An owned copy, because the decoder needs a zero-terminated name and a view does not promise
  // one.
  const QByteArray name = converter ? QByteArray(converter) : encoding.toByteArray();
  // The mark, if any, is gone: a U+FEFF after it is text.
  QStringDecoder decoder(name.constData(),
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // Qt has no converter of that name: the page becomes a single U+FFFD, or stays empty if it was.
  if (!decoder.isValid()) return QString(bytes.isEmpty() ? 0 : 1, QChar::ReplacementCharacter);
  if (!EndsSequencesAtSpace(encoding)) {
    QString text = decoder.decode(bytes);
    // Indexed by byte, with 0 for "leave as decoded". In windows-1255, fixed[0xCA] is 0x05BA and
    // the other entries stay 0.
    std::array<char16_t, 256> fixed{};
    bool any = false;
    for (const Correction& c : kCorrections)
      if (encoding == c.encoding) fixed[c.byte] = c.code, any = true;
    // One character for each byte: these are single-byte encodings.
    if (any && text.size() == bytes.size())
      for (qsizetype i = 0; i < bytes.size(); ++i)
        if (const char16_t code = fixed[static_cast<unsigned char>(bytes[i])])
          text[i] = QChar(code);
    return text;
  }
  QString text = decoder.decode(bytes.toByteArray() + ' ');
  // Takes off the character of the appended space, which is the last one decoded.
  text.chop(1);
  // ICU's Shift_JIS and EUC-JP mark what they cannot map with U+001A, the character of a 0x1A
  // byte: in a page without that byte, every U+001A is such a mark.
  if ((encoding == "Shift_JIS" || encoding == "EUC-JP") && !bytes.contains('\x1A'))
    text.replace(QChar(0x1A), QChar::ReplacementCharacter);
  return text;
}

// Gives the page as UTF-8 without its byte-order mark. Bytes that are already valid UTF-8 skip the
// trip through QString.
QByteArray DecodeToUtf8(const QByteArray& bytes, QByteArrayView encoding) {
  const Bom bom = BomOf(bytes);
  // A mark decides alone: with a UTF-16 mark this is false even when `encoding` says UTF-8, just
  // as Decode would have it.
  if (bom.name ? QByteArrayView(bom.name) == "UTF-8" : encoding == "UTF-8") {
    const QByteArrayView rest = QByteArrayView(bytes).sliced(bom.size);
    // Without a mark the array itself is returned, sharing its data; with one, a copy that starts
    // after it. Invalid UTF-8 falls through to Decode, which replaces the bad sequences.
    if (rest.isValidUtf8()) return bom.name ? rest.toByteArray() : bytes;
  }
  // The bytes are passed with their mark still on, as Decode looks for it and strips it itself.
  return Decode(bytes, encoding).toUtf8();
}

}  // namespace browser
