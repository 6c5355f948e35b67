// The resolution check through the real system resolver, run with a hosts file of its own.
#include <gtest/gtest.h>

#include "address/DomainResolution.h"

namespace {
struct Case {
  const char* name;
  const char* domain;
  const char* address;
  bool matches;
};
// Test lists and failures name the row instead of dumping its bytes, which change every build.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace

class DomainResolvesToIP : public ::testing::TestWithParam<Case> {};

TEST_P(DomainResolvesToIP, ComparesTheFirstAddressExactly) {
  // The address is compared as text with the first one resolved: a space on either side makes it
  // differ, and the second address of multi.example does not match. The domain may be a whole URL,
  // from which the host is taken.
  EXPECT_EQ(address::DomainResolvesToIP(GetParam().domain, GetParam().address), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DomainResolvesToIP,
    ::testing::Values(Case{"Plain", "home.example", "203.0.113.7", true},
                      Case{"Elsewhere", "home.example", "203.0.113.8", false},
                      Case{"UrlWithSchemeAndPath", "https://home.example/dns/edit?x=1",
                           "203.0.113.7", true},
                      Case{"TrailingSlash", "home.example/", "203.0.113.7", true},
                      Case{"AddressWithLeadingSpace", "home.example", " 203.0.113.7", false},
                      Case{"AddressWithTrailingSpace", "home.example", "203.0.113.7 ", false},
                      Case{"FirstOfSeveral", "multi.example", "198.51.100.1", true},
                      Case{"SecondOfSeveral", "multi.example", "198.51.100.2", false}),
    [](const auto& info) { return info.param.name; });

TEST(DomainResolvesToIPErrors, UnknownHostsGiveTheWinsockError) {
  // The domain is not trimmed: home.example resolves, but with a leading space it fails like an
  // unknown host, and so does an empty name.
  for (const char* domain : {"unknown.example", " home.example", ""}) {
    SCOPED_TRACE(domain);
    try {
      address::DomainResolvesToIP(domain, "203.0.113.7");
      // Reached only if no exception was thrown; it also leaves the test, so later names are not
      // tried.
      FAIL() << "resolved";
    } catch (const rtl::Exception& e) {
      EXPECT_STREQ(e.what(), "WinSock Error: 11001.  Could not continue.");
    }
  }
}

TEST(ResolveDomain, GivesTheFirstAddressOfTheHostName) {
  EXPECT_EQ(address::ResolveDomain("multi.example"), "198.51.100.1");
  // Scheme and path are cut off before the lookup.
  EXPECT_EQ(address::ResolveDomain("https://home.example/dns/edit"), "203.0.113.7");
}
