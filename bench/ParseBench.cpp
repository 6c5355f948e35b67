// parse-bench [RUNS]: parsing a domain list and finding the domain's ID in it, against bare
// gumbo parsing the same bytes. Prints "DOMAINS PROGRAM_MS GUMBO_MS" per size, medians of
// alternating runs. Times are this thread's CPU time, so other work on a shared machine does
// not land in one side's figure. Each run parses once, as the program does: repeating a small
// page would keep it in cache and flatter the small sizes and the linearity figure.
#include <gumbo.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/Dom.h"
#include "panel/DomainID.h"

namespace {

// Shaped like the control-panel stand-in's domain list: one row per domain, the link to
// its selection and its address.
std::string DomainList(int domains) {
  const std::string sid = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789AB";
  std::string rows;
  for (int i = 0; i < domains; ++i)
    rows += "<tr><td><a href=\"/xml/config/DomainOverview;jsessionid=" + sid +
            "?__frame=&amp;DomainIds=" + std::to_string(100000000 + i) +
            "&amp;__pageflow=dns_flow2\">domain" + std::to_string(i) +
            ".example</a></td><td>198.51.100." + std::to_string(i % 250 + 1) + "</td></tr>";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Domain overview</title>"
         "</head><body><table>" +
         rows + "</table></body></html>";
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ThreadCpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F>
double Millis(F&& f) {
  const double t = ThreadCpuMillis();
  f();
  return ThreadCpuMillis() - t;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const QUrl url("https://admin.velmora.example/xml/config/DomainOverview");
  const QString type = "text/html; charset=utf-8";
  for (int domains : {100, 1000, 10000, 100000}) {
    const std::string page = DomainList(domains);
    const QByteArray bytes = QByteArray::fromStdString(page);
    const std::string target = "domain" + std::to_string(domains - 1) + ".example";
    const std::string expected = std::to_string(100000000 + domains - 1);
    std::vector<double> ours, bare;
    for (int r = 0; r < runs + 1; ++r) {  // the first round warms caches and is dropped
      std::string id;
      const auto program = [&] {
        auto doc = browser::IHTMLDocument2::Parse(bytes, type, url);
        id = panel::FindDomainID(doc, target);
      };
      const auto gumbo = [&] {
        GumboOutput* out =
            gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        gumbo_destroy_output(&kGumboDefaultOptions, out);
      };
      // The order swaps every round, so neither side always meets the caches the other
      // left behind.
      double a, b;
      if (r % 2) {
        a = Millis(program);
        b = Millis(gumbo);
      } else {
        b = Millis(gumbo);
        a = Millis(program);
      }
      if (id != expected) {
        std::fprintf(stderr, "parse-bench: found \"%s\" for %s, expected %s\n", id.c_str(),
                     target.c_str(), expected.c_str());
        return 1;
      }
      if (r == 0) continue;
      ours.push_back(a);
      bare.push_back(b);
    }
    std::printf("%d %.3f %.3f\n", domains, Median(ours), Median(bare));
  }
  return 0;
}
