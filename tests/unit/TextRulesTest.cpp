// The text rules: searches, the one UTF-8 conversion, the error display's period, form encoding,
// address splitting, session IDs, and the exact bytes of every control-panel body.
#include <gtest/gtest.h>

#include "address/ExternalIP.h"
#include "panel/DnsAddress.h"
#include "panel/DomainID.h"
#include "panel/Endpoints.h"
#include "panel/FormEncoding.h"
#include "panel/SessionLogin.h"
#include "platform/variant/Variants.h"
#include "platform/vcl/Forms.h"

using rtl::AnsiString;

TEST(TextHelpers, PosTrimLowerCase) {
  // Positions count from 1, so that 0 can mean not found: the first b of abcb is at 2. An empty
  // search text counts as not found, unlike with std::string::find, and case matters.
  EXPECT_EQ(rtl::Pos("b", "abcb"), 2u);
  EXPECT_EQ(rtl::Pos("x", "abc"), 0u);
  EXPECT_EQ(rtl::Pos("", "abc"), 0u);
  EXPECT_EQ(rtl::Pos("B", "abc"), 0u);
  // Trim removes control characters as well as spaces at both ends, here a tab, a byte 1, a
  // carriage return and a line feed, and keeps the space in the middle.
  EXPECT_EQ(rtl::Trim("\t\x01 a b \r\n"), "a b");
  EXPECT_EQ(rtl::Trim("   "), "");
  // Only ASCII letters change; the two bytes of the accented capital stay as they are.
  EXPECT_EQ(rtl::LowerCase("AbC-\xC3\x89"), "abc-\xC3\x89");
}

TEST(TextHelpers, OneUtf8ConversionThatEmitsOnlyCharacters) {
  using variant::AnsiToWide;
  using variant::WideToAnsi;
  EXPECT_EQ(AnsiToWide("a\xC0\xAF"), u"a\uFFFD\uFFFD");  // an overlong '/'
  // A surrogate encoded as UTF-8, a lead byte beyond the valid range, and U+110000, the first
  // value past the end of Unicode.
  for (const char* bad : {"\xED\xA0\x80", "\xF7\x9C\x9C\x9C", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(bad);
    const std::u16string wide = AnsiToWide(bad);
    // Without this check an empty result would pass, since the loop below would have nothing to
    // look at.
    ASSERT_FALSE(wide.empty());
    for (char16_t c : wide) EXPECT_EQ(c, u'\uFFFD');
  }
  // A character above U+FFFF becomes a surrogate pair in UTF-16, and the line for WideToAnsi below
  // joins such a pair into four bytes again.
  EXPECT_EQ(AnsiToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(WideToAnsi(u"x\xD800y"), "x?y");  // Qt's mark for what it cannot encode
  EXPECT_EQ(WideToAnsi(u"\U0001F600\u00E9"), "\xF0\x9F\x98\x80\xC3\xA9");
  // The route through QString replaces bad bytes in the same way: two bytes become two U+FFFD,
  // which are three bytes each in UTF-8.
  EXPECT_EQ(rtl::FromQString(rtl::ToQString("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(AnsiToWide("\xEF\xBB\xBFx"), u"\uFEFFx");  // text, not a byte-order mark
  EXPECT_EQ(rtl::FromQString(rtl::ToQString("\xEF\xBB\xBFx")), "\xEF\xBB\xBFx");
}

struct Case {
  const char* name;
  AnsiString in, out;
};
// Test lists and failures name the row instead of dumping its bytes, which change every build.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PeriodRule : public ::testing::TestWithParam<Case> {};
TEST_P(PeriodRule, AppendsAfterBytesAboveThePeriod) {
  // A period is added when the last byte is greater than the period's own value, 0x2E. A question
  // mark (0x3F) and a digit therefore get one, while a comma (0x2C), a quote (0x22) and a period
  // do not. Bytes must be compared as unsigned: the 0xA9 that ends the accented letter would be
  // negative as a signed char and get no period.
  EXPECT_EQ(vcl::ErrorDisplayText(GetParam().in), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Messages, PeriodRule,
                         ::testing::Values(Case{"Empty", "", ""},
                                           Case{"EndsInPeriod", "Done.", "Done."},
                                           Case{"EndsInQuestionMark", "Blocked?", "Blocked?."},
                                           Case{"EndsInLetter", "Not found", "Not found."},
                                           Case{"EndsInDigit", "(eg: 255.1.0.3", "(eg: 255.1.0.3."},
                                           Case{"EndsInComma", "list,", "list,"},
                                           Case{"EndsInQuote", "responding.\"", "responding.\""},
                                           Case{"EndsInNonAscii", "caf\xC3\xA9", "caf\xC3\xA9."}),
                         [](const auto& info) { return info.param.name; });

class FormEncoding : public ::testing::TestWithParam<Case> {};
// A space becomes a plus sign and other bytes outside the kept set become a percent sign with two
// uppercase hex digits, so a real plus has to be sent as %2B. The tilde is encoded too. Encoding
// ends at the first NUL; that row passes a length of 5 because the literal alone would already be
// cut there.
TEST_P(FormEncoding, Encodes) { EXPECT_EQ(panel::EncodeFormValue(GetParam().in), GetParam().out); }
INSTANTIATE_TEST_SUITE_P(Values, FormEncoding,
                         ::testing::Values(Case{"Empty", "", ""}, Case{"Letters", "abc", "abc"},
                                           Case{"FieldName", "dnsUpdate.IP0", "dnsUpdate.IP0"},
                                           Case{"SpaceAndAmpersand", "a b&c", "a+b%26c"},
                                           Case{"Tilde", "~", "%7E"},
                                           Case{"PlusEqualsPercent", "+=%", "%2B%3D%25"},
                                           Case{"KeptPunctuation", "!$'()*-.@_", "!$'()*-.@_"},
                                           Case{"SlashColon", "/:", "%2F%3A"},
                                           Case{"HighByte", "\xE9", "%E9"},
                                           Case{"Tab", "\t", "%09"}, Case{"Delete", "\x7F", "%7F"},
                                           Case{"StopsAtNul", AnsiString("ab\0cd", 5), "ab"}),
                         [](const auto& info) { return info.param.name; });

struct SplitCase {
  const char* name;
  AnsiString text;
  bool valid;
  // Read only when the row is valid; the rejected rows leave it as four empty strings.
  std::array<AnsiString, 4> parts = {};
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
class SplitIPAddress : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitIPAddress, AcceptsOnlyDottedQuads) {
  const auto& c = GetParam();
  if (c.valid) {
    // The parts stay text, so 010 comes back as 010 and not as 10.
    EXPECT_EQ(address::SplitIPAddress(c.text), c.parts);
  } else {
    try {
      address::SplitIPAddress(c.text);
      FAIL() << "accepted " << c.text;
    } catch (const rtl::Exception& e) {
      // The message ends in a digit, without a period; the EndsInDigit row of PeriodRule shows
      // what the error display makes of such a text.
      EXPECT_STREQ(e.what(),
                   "Invalid Data: The IP address must be four number seperated by periods. (eg: "
                   "255.1.0.3");
    }
  }
}
// A field has one to three digits and a value up to 255: 0001 is refused for its length although
// its value is 1, and 256 for its value. Nothing is trimmed, so a leading space or a sign is
// refused as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitIPAddress,
    ::testing::Values(
        SplitCase{"Plain", "203.0.113.7", true, {"203", "0", "113", "7"}},
        SplitCase{"LeadingZerosKept", "010.001.000.255", true, {"010", "001", "000", "255"}},
        SplitCase{"ThreeFields", "1.2.3", false}, SplitCase{"FiveFields", "1.2.3.4.5", false},
        SplitCase{"EmptyField", "1..3.4", false}, SplitCase{"TrailingPeriod", "1.2.3.4.", false},
        SplitCase{"Letter", "1.2.a.4", false}, SplitCase{"FourDigits", "1.2.3.0001", false},
        SplitCase{"Above255", "256.1.2.3", false}, SplitCase{"Empty", "", false},
        SplitCase{"Spaces", " 1.2.3.4", false}, SplitCase{"Words", "Your IP", false},
        SplitCase{"Signed", "+1.2.3.4", false}),
    [](const auto& info) { return info.param.name; });

TEST(ExtractSessionID, TakesThe38CharactersAfterTheMarker) {
  // 26 letters, 10 digits and 4 more letters make 40 characters, so the expected ID lacks the
  // final c and d.
  const AnsiString forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  EXPECT_EQ(panel::ExtractSessionID("https://h/xml/config;jsessionid=" + forty),
            forty.substr(0, 38));
  // Fewer than 38 characters are taken as they are, even none at all. Only a missing marker
  // throws, and the marker is matched by case.
  EXPECT_EQ(panel::ExtractSessionID("/x;jsessionid=SHORT"), "SHORT");
  EXPECT_EQ(panel::ExtractSessionID("/x;jsessionid="), "");
  EXPECT_THROW(panel::ExtractSessionID("/x;JSESSIONID=abc"), rtl::Exception);
  try {
    panel::ExtractSessionID("");
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), std::string("A current session ID could not be retrieved from ") +
                               panel::ProviderSiteName + ".  You probably need an update from " +
                               panel::HomeSiteName + " or you are offline.");
  }
}

TEST(Bodies, LoginEncodesValuesButNotFieldNames) {
  // The ampersand in the password must become %26, or it would start a new field. The colons in
  // the last field name go out unencoded, unlike in the domain list and DNS bodies, where they are
  // %3A.
  EXPECT_EQ(panel::LoginBody("my-home.example", "p&ss word"),
            "__lf=HomeFlow&__sendingauthdata=1&login.SelectContract=&login.User=my-home.example&"
            "login.Pass=p%26ss+word&__SBMT:d3e177d0:=");
}

TEST(Bodies, DomainListIsTheFixedRequest) {
  const AnsiString& body = panel::DomainListBody();
  // Length and field separators are pinned, so any added or lost byte in the fixed text shows up
  // here.
  EXPECT_EQ(body.size(), 2672u);
  EXPECT_EQ(std::count(body.begin(), body.end(), '&'), 53);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(body.rfind("__lf=MCPrivacyFlow&__sendingdata=1&", 0), 0u);
  EXPECT_NE(body.find("SELWRP=domainOrder&&__SBMT%3Ad1e682d0%3A.x=12&"), AnsiString::npos);
  EXPECT_TRUE(body.ends_with("&__pageflow=dns_flow2"));
}

TEST(Bodies, SelectionIsTheFirst50FieldsAndTheEncodedID) {
  const AnsiString body = panel::SelectionBody("12 45&789");
  const AnsiString list = panel::DomainListBody();
  // The selection reuses the domain list up to its first double ampersand and then adds its own
  // two fields. The ID is encoded like any other value: 12 45&789 becomes 12+45%26789.
  EXPECT_EQ(body, list.substr(0, list.find("&&")) +
                      "&domainOverview.DomainIds=12+45%26789&__pageflow=dns_flow2");
  EXPECT_EQ(body.find("&&"), AnsiString::npos);
}

TEST(Bodies, DnsCarriesTheOctetsAndDomainInOrder) {
  const AnsiString body = panel::DnsBody({"203", "0", "113", "7"}, "my home.example");
  const AnsiString after = "dnsUpdate.SelectIP=2&";
  const auto at = body.find(after);
  // Must stop the test here, because adding to npos would wrap around and compare some other part
  // of the body.
  ASSERT_NE(at, AnsiString::npos);
  const AnsiString pairs =
      "dnsUpdate.IP0=203&dnsUpdate.IP1=0&dnsUpdate.IP2=113&dnsUpdate.IP3=7&"
      "dnsUpdate.UseCompanyMx=1&dnsUpdate.UseCompanyMx=0&dnsUpdate.Mx0=my+home.example&"
      "dnsUpdate.Mx0Prio=10&dnsUpdate.Mx1=&";
  // Compares one unbroken stretch, so the order counts as well as the values; UseCompanyMx appears
  // twice, with 1 before 0.
  EXPECT_EQ(body.substr(at + after.size(), pairs.size()), pairs);
  EXPECT_EQ(body.rfind("__lf=dns_flow2&__sendingdata=1&", 0), 0u);
  EXPECT_TRUE(body.ends_with("__SBMT%3Ad1e1895d0%3A.y=15"));
}

TEST(Bodies, DnsPostNeedsAnAddressAndADomainID) {
  const panel::Octets full = {"1", "2", "3", "4"};
  EXPECT_NO_THROW(panel::CheckDnsInputs(full, "123456789"));
  // One empty octet is enough to refuse the post, and an ID made only of white space counts as
  // missing.
  EXPECT_THROW(panel::CheckDnsInputs({"1", "", "3", "4"}, "123456789"), rtl::Exception);
  EXPECT_THROW(panel::CheckDnsInputs(full, " \t"), rtl::Exception);
}
