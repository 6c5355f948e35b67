// What the navigation display shows, and how event arguments become text.
#include <gtest/gtest.h>

#include "browser/Navigation.h"
#include "diagnostics/NavigationData.h"
#include "panel/SessionLogin.h"

using diagnostics::VariantToText;
using variant::OleVariant;

// Text becomes UTF-8, so é is C3 A9, while a byte array passes through untouched and its E9 stays
// one byte. A true boolean shows as -1, the automation convention.
TEST(VariantToText, RendersEachKind) {
  OleVariant text(std::u16string(u"caf\u00e9"));
  EXPECT_EQ(VariantToText(text), "caf\xC3\xA9");
  // A reference is followed to the variant it points at, since event arguments arrive in both
  // forms.
  EXPECT_EQ(VariantToText(OleVariant::RefTo(text)), "caf\xC3\xA9");
  EXPECT_EQ(VariantToText(OleVariant(-12)), "-12");
  EXPECT_EQ(VariantToText(OleVariant(true)), "-1");
  EXPECT_EQ(VariantToText(OleVariant(false)), "0");
  EXPECT_EQ(VariantToText(OleVariant()), "");
  EXPECT_EQ(VariantToText(OleVariant(variant::ByteArray{{'a', '=', 0xE9}})), "a=\xE9");
  // An omitted argument is an error, unlike an empty variant, which renders as no text.
  EXPECT_THROW(VariantToText(OleVariant::Missing()), rtl::Exception);
}

// Flags of 2 and a false cancel are passed here just as in the login case below, yet neither is
// shown, so those two values alone do not bring out the longer display.
TEST(NavigationData, PageLoadShowsTwoLines) {
  OleVariant url(std::u16string(u"https://ip.example/")), empty;
  EXPECT_EQ(diagnostics::NavigationDataText(OleVariant::RefTo(url), OleVariant(2),
                                            OleVariant(std::u16string()), OleVariant::RefTo(empty),
                                            OleVariant(std::u16string()), false),
            "URL USED\r\nhttps://ip.example/");
}

TEST(NavigationData, LoginPostShowsEverySectionWithThePasswordMasked) {
  OleVariant post(variant::ByteArray{{}});
  // The password holds an & on purpose. LoginBody has to escape it: left as it is, it would end
  // the value early and "x y" would remain readable after the mask.
  const std::string body = panel::LoginBody("my-home.example", "s3cret&x y");
  post = OleVariant(variant::ByteArray{std::vector<std::uint8_t>(body.begin(), body.end())});
  const OleVariant url(std::u16string(u"https://panel/xml/config;jsessionid=SID"));
  const OleVariant headers(variant::AnsiToWide(browser::kFormPostHeaders));
  EXPECT_EQ(diagnostics::NavigationDataText(url, OleVariant(2), OleVariant(std::u16string()),
                                            OleVariant::RefTo(post), headers, false),
            "URL USED\r\nhttps://panel/xml/config;jsessionid=SID\r\n"
            "\r\nTARGET FRAME NAME\r\n\r\n\r\n"
            "\r\nFLAGS\r\n\r\n2\r\n"
            "\r\nHEADERS\r\n\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"
            "\r\nCANCEL\r\n\r\n0\r\n"
            "\r\nPOST DATA\r\n\r\n__lf=HomeFlow&__sendingauthdata=1&login.SelectContract=&"
            "login.User=my-home.example&login.Pass=********&__SBMT:d3e177d0:=");
}

// The value runs to the next & or to the end of the text, so the escaped %26 is masked with the
// rest. The mask is eight asterisks for any value and does not give away its length. A value that
// merely reads "password" is left alone.
TEST(NavigationData, MaskPasswordReplacesOnlyThePasswordValue) {
  EXPECT_EQ(diagnostics::MaskPassword("a=1&login.Pass=x%26y&b=2"), "a=1&login.Pass=********&b=2");
  EXPECT_EQ(diagnostics::MaskPassword("login.Pass=last"), "login.Pass=********");
  EXPECT_EQ(diagnostics::MaskPassword("no=password"), "no=password");
}
