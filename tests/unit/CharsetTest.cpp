// The encoding a page is read in: HTML's sniffing and prescan as the standard gives them, the
// parser's change of encoding, the label table and the decoders behind the names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "browser/Charset.h"
#include "browser/Dom.h"

using browser::IHTMLDocument2;

namespace {

using namespace std::string_literals;

// One page and what is expected of it. The two expected encodings differ only where the parser
// overrules the sniffing, so most rows leave parsed null and the test then expects the sniffed
// name after the parse as well.
struct Sniff {
  const char* name;
  // A std::string and not a char pointer, because the UTF-16 rows hold zero bytes, which would end
  // a C string early.
  std::string bytes;
  // The Content-Type value as a server would send it: it may carry a charset parameter, be
  // malformed or be empty.
  const char* type;
  const char* sniffed;  // what sniffing gives
  const char* parsed;   // the encoding after the parse, when the parser changes it
};

// windows-1250 "Příliš" after each declaration: read in any other encoding it comes out wrong.
const std::string kCzech = "<title>P\xF8\xEDli\x9A</title>";
// 4 + 1100 + 3 = 1107 bytes, so a meta placed after it starts beyond the 1024 bytes that the
// prescan reads and only the parser can find it. It is plain ASCII, so it tells the sniffing
// nothing about the encoding.
const std::string kLongComment = "<!--" + std::string(1100, 'x') + "-->";

// ASCII text as UTF-16LE bytes.
std::string Le(const std::string& ascii) {
  // Right for ASCII only: the high byte of each unit is taken to be zero, so "<" becomes 3C 00.
  std::string bytes;
  // The braced list appends two characters whatever their value. Appending "\0" as a C string
  // would add nothing.
  for (char c : ascii) bytes += {c, '\0'};
  return bytes;
}

// The bytes F8 and ED in kCzech are not valid UTF-8, so a page whose declaration is rejected falls
// to windows-1252 and one whose declaration is accepted gives windows-1250; the two outcomes
// cannot be confused. A non-null last field marks a page where the stages disagree. In
// MetaPast1024Bytes, for example, sniffing sees only the comment and gives windows-1252, then the
// parser reaches the meta and changes to windows-1250. Each name becomes part of a test name, so
// it must be unique and made of letters, digits or underscores.
const Sniff kSniffs[] = {
    // Metas the standard rejects.
    {"ContentWithoutHttpEquiv", "<meta content='text/html; charset=windows-1250'>" + kCzech,
     "text/html", "windows-1252", nullptr},
    {"HttpEquivNotExactlyContentType",
     "<meta http-equiv='Content-Type ' content='text/html; charset=windows-1250'>" + kCzech,
     "text/html", "windows-1252", nullptr},
    {"UnbalancedQuoteSwallowsTheMeta", "<meta charset=\"windows-1250>\n<p>\"</p>" + kCzech,
     "text/html", "windows-1252", nullptr},
    {"UnbalancedQuoteInContent",
     "<meta http-equiv=content-type content=\"text/html; charset='windows-1250\">" + kCzech,
     "text/html", "windows-1252", nullptr},
    {"MetaInsideAComment", "<!-- 1 > 0 <meta charset=windows-1250> -->" + kCzech, "text/html",
     "windows-1252", nullptr},
    {"MetaInsideAnotherTagsAttribute", "<div title='<meta charset=windows-1250>'>" + kCzech,
     "text/html", "windows-1252", nullptr},
    {"MetaWithoutSpaceAfterItsName", "<metacharset=windows-1250>" + kCzech, "text/html",
     "windows-1252", nullptr},
    {"PageEndsInsideTheMeta", kCzech + "<meta charset=windows-1250", "text/html", "windows-1252",
     nullptr},
    {"FailedCharsetHidesContent",
     "<meta charset=bogus content='charset=windows-1250' http-equiv=content-type>" + kCzech,
     "text/html", "windows-1252", "windows-1250"},
    {"CharsetMentionedWithoutDeclaring", "<meta name=keywords content=charset>" + kCzech,
     "text/html", "windows-1252", nullptr},
    // Metas it accepts.
    {"MetaFollowedByNewline", "<meta\ncharset=windows-1250>" + kCzech, "text/html", "windows-1250",
     nullptr},
    {"SpacesAroundEquals", "<meta charset = \"windows-1250\">" + kCzech, "text/html",
     "windows-1250", nullptr},
    {"ValidMetaAfterBogusOne", "<meta charset=bogus><meta charset=windows-1250>" + kCzech,
     "text/html", "windows-1250", nullptr},
    {"SlashAfterMeta", "<meta/charset=windows-1250>" + kCzech, "text/html", "windows-1250",
     nullptr},
    {"RepeatedAttributeKeepsTheFirst", "<meta charset=windows-1250 charset=utf-8>" + kCzech,
     "text/html", "windows-1250", nullptr},
    {"HttpEquivBeforeContent",
     "<meta http-equiv=Content-Type content='text/html; charset=windows-1250'>" + kCzech,
     "text/html", "windows-1250", nullptr},
    {"HttpEquivAfterContent",
     "<meta content='text/html;charset = windows-1250' http-equiv='CONTENT-TYPE'>" + kCzech,
     "text/html", "windows-1250", nullptr},
    {"CommentClosedByItsOwnDashes", "<!--><meta charset=windows-1250>" + kCzech, "text/html",
     "windows-1250", nullptr},
    {"AfterDeclarationsAndEndTags",
     "<?xml version='1.0' encoding='utf-8'?><!DOCTYPE html></p title='<meta charset=utf-8>'>"
     "<meta charset=windows-1250>" +
         kCzech,
     "text/html", "windows-1250", nullptr},
    // What a declaration turns into.
    {"Utf16MetaMeansUtf8", "<meta charset=\"utf-16\"><title>caf\xC3\xA9</title>", "text/html",
     "UTF-8", nullptr},
    {"Utf16BeMetaMeansUtf8", "<meta charset=UTF-16BE><title>x</title>", "text/html", "UTF-8",
     nullptr},
    {"UserDefinedMetaMeansWindows1252", "<meta charset=x-user-defined>" + kCzech, "text/html",
     "windows-1252", nullptr},
    {"Iso2022KrIsReplacement", "<meta charset=iso-2022-kr>x", "text/html", "replacement", nullptr},
    {"Utf16XmlDeclaration", Le("<?xml version='1.0'?>"), "text/html", "UTF-16LE", nullptr},
    // Mark, header and meta.
    {"MarkBeatsHttpAndMeta", "\xEF\xBB\xBF<meta charset=windows-1250>", "text/html; charset=koi8-r",
     "UTF-8", nullptr},
    {"HttpBeatsMeta", "<meta charset=windows-1250>" + kCzech, "text/html; charset=windows-1251",
     "windows-1251", nullptr},
    {"UnknownHttpLabelIgnored", "<meta charset=windows-1250>" + kCzech,
     "text/html; charset=no-such", "windows-1250", nullptr},
    {"UnknownHttpLabelLeavesTheContent", "<p>caf\xC3\xA9</p>", "text/html; charset=no-such",
     "UTF-8", nullptr},
    {"HttpLabelQuotedAndSpaced", kCzech, "text/html ;CHARSET=\" Windows-1250 \"", "windows-1250",
     nullptr},
    {"HttpRepeatedCharsetKeepsTheFirst", kCzech, "text/html; charset=windows-1250; charset=utf-8",
     "windows-1250", nullptr},
    {"SingleQuotesAreNotMimeQuotes", kCzech, "text/html; charset='windows-1250'", "windows-1252",
     nullptr},
    {"HttpWithoutAMimeType", kCzech, "charset=windows-1250", "windows-1252", nullptr},
    // Pages that declare nothing.
    {"AsciiDeclaringNothing", "<p>plain</p>", "text/html", "windows-1252", nullptr},
    {"Utf8DeclaringNothing", "<p>caf\xC3\xA9</p>", "text/html", "UTF-8", nullptr},
    {"LegacyBytesDeclaringNothing", "<p>caf\xE9</p>", "", "windows-1252", nullptr},
    // The parser's change of encoding.
    {"MetaPast1024Bytes", kLongComment + "<meta charset=windows-1250>" + kCzech, "text/html",
     "windows-1252", "windows-1250"},
    {"ParserFindsAnotherMeta",
     "<textarea><meta charset=utf-8></textarea><meta charset=windows-1250>" + kCzech, "text/html",
     "UTF-8", "windows-1250"},
    {"ParserFindsOnlyTextInAScript", "<script>'<meta charset=windows-1250>'</script>" + kCzech,
     "text/html", "windows-1250", nullptr},
    {"ParserTakesHttpEquiv",
     kLongComment + "<meta charset=bogus http-equiv=content-type content='charset=windows-1250'>" +
         kCzech,
     "text/html", "windows-1252", "windows-1250"},
    {"ParserMeetsATablesMetaFirst",
     "<table><caption><meta charset=windows-1250></caption><meta charset=windows-1251>",
     "text/html", "windows-1250", nullptr},
    {"CertainEncodingIsNotChanged", kLongComment + "<meta charset=windows-1250>",
     "text/html; charset=koi8-r", "KOI8-R", nullptr},
    {"Utf16GuessIsNotChanged", Le("<?xml?><meta charset=koi8-r>"), "text/html", "UTF-16LE",
     nullptr},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Sniff.
// Without it a failure would print the parameter as raw object bytes.
void PrintTo(const Sniff& c, std::ostream* os) { *os << c.name; }

// Carries no state; it exists only to tie the test body to the rows of kSniffs.
class Sniffing : public testing::TestWithParam<Sniff> {};

// Each row is judged twice on the same bytes: by the sniffing alone, then by a whole parse, which
// sniffs and may afterwards change the encoding. A failure of the first check alone points at the
// sniffing, one of the second alone at the parser's change.
TEST_P(Sniffing, GivesTheStandardsEncoding) {
  const Sniff& c = GetParam();
  const QByteArray body = QByteArray::fromStdString(c.bytes);
  EXPECT_EQ(browser::SniffEncoding(body, c.type).name, c.sniffed);
  auto doc = IHTMLDocument2::Parse(body, c.type, QUrl("https://panel.test/"));
  // A null parsed field means no change, so the sniffed name must survive the parse. This is what
  // proves that a header's charset, or a guess of UTF-16, holds against a later meta.
  EXPECT_EQ(doc->characterSet(), c.parsed ? c.parsed : c.sniffed);
}

// The last argument names each test after its row and not its index, so a failure reads
// Standard/Sniffing.GivesTheStandardsEncoding/MetaPast1024Bytes and a single row can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Standard, Sniffing, testing::ValuesIn(kSniffs),
                         [](const testing::TestParamInfo<Sniff>& info) { return info.param.name; });

// The rows above compare encoding names; this compares decoded text, so it would catch a parser
// that reports the new encoding but keeps text decoded in the old one. The title stands before the
// late meta in one of the pages, so what was already read has to be decoded again.
TEST(Charset, ChangedEncodingDecodesThePage) {
  // The default type has no charset, which leaves the page's own meta in charge; only the last
  // case passes one.
  const auto page = [](const std::string& html, const char* type = "text/html") {
    return IHTMLDocument2::Parse(QByteArray::fromStdString(html), type, QUrl("https://h/"));
  };
  // The UTF-8 form of kCzech's title. Of its three non-ASCII bytes only F8 tells the encodings
  // apart: it is r with caron in windows-1250 and o with stroke in windows-1252, while ED and 9A
  // mean the same letters in both.
  const QString czech = QString::fromUtf8("P\xC5\x99\xC3\xADli\xC5\xA1");
  // The meta lies past the prescan, so this title is right only if the parser's change takes
  // effect.
  EXPECT_EQ(page(kLongComment + "<meta charset=windows-1250>" + kCzech)->title(), czech);
  // Here the prescan finds the meta and the first decoding is already the right one; both routes
  // must end in the same title.
  EXPECT_EQ(page("<meta charset=windows-1250>" + kCzech)->title(), czech);
  // UTF-8 bytes read as the page says, though they would pass for UTF-8.
  EXPECT_EQ(page("<title>\xC3\xA9</title>" + kLongComment + "<meta charset=windows-1252>")->title(),
            QString::fromUtf8("\xC3\x83\xC2\xA9"));
  // A header's charset is certain: the meta is not followed.
  EXPECT_EQ(
      page(kCzech + "<meta charset=windows-1250>", "text/html; charset=windows-1252")->title(),
      QString::fromUtf8("P\xC3\xB8\xC3\xADli\xC5\xA1"));
}

// Matching ignores case and strips surrounding ASCII whitespace, so " Latin1\t" is found. A
// vertical tab is not whitespace in this sense, so "latin1\v" is unknown. Several labels lead to
// an encoding of another name, as gb2312 does to GBK, and near misses such as euc_jp must not be
// guessed at.
TEST(Charset, LabelsAsTheStandardTablesThem) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {
      {" Latin1\t", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"UTF8", "UTF-8"},
      {"utf-16", "UTF-16LE"},
      {"unicodeFFFE", "UTF-16BE"},
      {"iso-8859-9", "windows-1254"},
      {"gb2312", "GBK"},
      {"koi8-ru", "KOI8-U"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"hz-gb-2312", "replacement"},
      {"logical", "ISO-8859-8-I"},
      {"euc_jp", ""},
      {"utf-7", ""},
      {"latin1\v", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Adds the label to a failure's message, which would otherwise show only the two names.
    SCOPED_TRACE(c.label);
    // An unknown label gives an empty name, not a default; choosing a fallback is left to the
    // caller.
    EXPECT_EQ(browser::EncodingForLabel(c.label), c.name);
  }
}

// The rows cover where decoders tend to differ: unassigned bytes, extended ranges, input cut off
// in mid-character, and byte-order marks. A broken sequence must yield U+FFFD without swallowing
// an ASCII byte after it: in Shift_JIS, 82 22 gives U+FFFD and then the quote.
TEST(Charset, DecodersFollowTheStandard) {
  const struct {
    const char* name;
    // Rows with zero bytes need the s suffix to keep their full length. "\0a\0"s is three bytes:
    // one UTF-16BE unit for "a" and half of another, which becomes U+FFFD.
    std::string bytes;
    // The name the caller passes in. A mark at the start of the bytes overrules it, as the row
    // with windows-1252 and a UTF-8 mark shows.
    const char* encoding;
    // A C string, so no expected text may contain U+0000.
    const char* utf8;
  } cases[] = {
      {"windows-1252 keeps its unassigned bytes", "\x80\x81\x8D\x8F\x90\x9D", "windows-1252",
       "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"KOI8-U's Belarusian letters", "\xAE\xBE", "KOI8-U", "\xD1\x9E\xD0\x8E"},
      {"windows-1251", "\xCF\xF0\xE8", "windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"ISO-8859-15's euro", "\xA4", "ISO-8859-15", "\xE2\x82\xAC"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"windows-874's holes", "\xDB\xFF", "windows-874", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"windows-1255's point", "\xCA\xD9", "windows-1255", "\xD6\xBA\xEF\xBF\xBD"},
      {"x-user-defined", "A\x80\xFF", "x-user-defined", "A\xEF\x9E\x80\xEF\x9F\xBF"},
      {"replacement is one U+FFFD", "abc", "replacement", "\xEF\xBF\xBD"},
      {"replacement of nothing", "", "replacement", ""},
      {"ISO-8859-8-I", "\xE0", "ISO-8859-8-I", "\xD7\x90"},
      {"ISO-8859-16", "\xA4\xAA", "ISO-8859-16", "\xE2\x82\xAC\xC8\x98"},
      {"GBK reads four-byte gb18030", "\x81\x30\x81\x30", "GBK", "\xC2\x80"},
      {"EUC-KR reads the extended code page", "\x81\x41", "EUC-KR", "\xEA\xB0\x82"},
      {"Big5 reads HKSCS", "\x87\x40", "Big5", "\xE4\x8F\xB0"},
      {"a sequence cut off at the end", "a\xA4", "Big5", "a\xEF\xBF\xBD"},
      {"Shift_JIS marks a bad pair and keeps the quote", "\x82\x22", "Shift_JIS",
       "\xEF\xBF\xBD\x22"},
      {"EUC-JP cut off at the end", "a\xA4", "EUC-JP", "a\xEF\xBF\xBD"},
      {"UTF-8 cut off at the end", "a\xE2", "UTF-8", "a\xEF\xBF\xBD"},
      {"UTF-16 cut off at the end", "\0a\0"s, "UTF-16BE", "a\xEF\xBF\xBD"},
      {"ISO-2022-JP", "\x1B$B0!\x1B(Ba", "ISO-2022-JP",
       "\xE4\xBA\x9C"
       "a"},
      {"the mark wins over the name",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "windows-1252", "caf\xC3\xA9"},
      {"only the first mark goes",
       "\xFF\xFE\xFF\xFE"
       "a\0"s,
       "UTF-16LE",
       "\xEF\xBB\xBF"
       "a"},
      {"a mark in UTF-8 goes once", "\xEF\xBB\xBF\xEF\xBB\xBF", "UTF-8", "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = QByteArray::fromStdString(c.bytes);
    // The two functions are held to the same expected bytes, one by way of a QString and the other
    // straight to UTF-8, so they cannot drift apart on errors or marks.
    EXPECT_EQ(browser::Decode(bytes, c.encoding).toUtf8(), QByteArray(c.utf8));
    EXPECT_EQ(browser::DecodeToUtf8(bytes, c.encoding), QByteArray(c.utf8));
  }
}

// Qt has a decoder for every encoding of the table (or this program has its own).
TEST(Charset, EveryEncodingDecodes) {
  // Many labels share one encoding, so the set reduces the table's rows to the distinct names.
  std::set<std::string> names;
  for (const browser::EncodingLabel& row : browser::kEncodingLabels) names.insert(row.name);
  // A misspelt name in one row would add an entry and a lost encoding would remove one, so the
  // count catches both.
  EXPECT_EQ(names.size(), 40u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Every name must also be a label for itself, so that a name once found can be looked up again
    // unchanged.
    EXPECT_EQ(browser::EncodingForLabel(name.c_str()), QByteArray(name.c_str()));
    // Two ASCII bytes, 41 42, are enough to show that a decoder exists. Most encodings read them
    // as "AB". UTF-16 reads one unit, 0x4241 or 0x4142 by byte order, and replacement gives a
    // single U+FFFD for any input that is not empty.
    const QString text = browser::Decode("AB", name.c_str());
    if (name == "UTF-16LE")
      EXPECT_EQ(text, QString(QChar(0x4241)));
    else if (name == "UTF-16BE")
      EXPECT_EQ(text, QString(QChar(0x4142)));
    else if (name == "replacement")
      EXPECT_EQ(text, QString(QChar::ReplacementCharacter));
    else
      EXPECT_EQ(text, "AB");
  }
}

}  // namespace
