// parse-bench [RUNS]: parsing a domain list and finding the domain's ID in it, against bare
// gumbo parsing the same bytes. Prints "DOMAINS PROGRAM_MS GUMBO_MS" per size, medians of
// alternating runs. Times are this thread's CPU time, so other work on a shared machine does
// not land in one side's figure. Each run parses once, as the program does: repeating a small
// page would keep it in cache and flatter the small sizes and the linearity figure.
//
// parse-bench --limits [RUNS]: what ordinary pages take of the parse's limits (browser/Dom.h).
// Prints "limits BYTES NS", the limits' rates per page byte, then "SHAPE PAGE_BYTES IN_ALL
// KEPT PARSE_NS" per page shape: the bytes of gumbo's blocks as the program's heap counts
// them, in all and still held when the parse ends, and the median CPU time of
// IHTMLDocument2::Parse.
#include <gumbo.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The tersest ordinary markup for its size: a table of short rows, a link and an address.
std::string TerseTable(int rows) {
  std::string page = "<table>";
  for (int i = 0; i < rows; ++i)
    page += "<tr><td><a href=/d>domain" + std::to_string(10000 + i) +
            ".example</a><td>198.51.100." + std::to_string(100 + i % 150);
  return page;
}

// Gumbo's blocks counted as the program's heap counts them against its budget (Heap in
// browser/Dom.cpp): each rounded up to a pointer's size. A header before each block keeps
// its size for the free.
struct BlockCount {
  long long in_all = 0, live = 0;
};
constexpr size_t kHeader = alignof(std::max_align_t);

void* CountedAlloc(void* userdata, size_t size) {
  auto* count = static_cast<BlockCount*>(userdata);
  const size_t counted =
      size ? (size + alignof(void*) - 1) & ~(alignof(void*) - 1) : alignof(void*);
  count->in_all += static_cast<long long>(counted);
  count->live += static_cast<long long>(counted);
  auto* p = static_cast<char*>(std::malloc(kHeader + size));
  if (!p) std::abort();
  std::memcpy(p, &counted, sizeof counted);
  return p + kHeader;
}

void CountedFree(void* userdata, void* block) {
  if (!block) return;
  char* p = static_cast<char*>(block) - kHeader;
  size_t counted;
  std::memcpy(&counted, p, sizeof counted);
  static_cast<BlockCount*>(userdata)->live -= static_cast<long long>(counted);
  std::free(p);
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

int Limits(int runs) {
  const struct {
    const char* shape;
    std::string page;
  } shapes[] = {
      {"terse-table-100000", TerseTable(100000)},
      {"domain-list-100", DomainList(100)},
      {"domain-list-100000", DomainList(100000)},
  };
  std::printf("limits %lld %lld\n", static_cast<long long>(browser::kParseBytesPerPageByte),
              static_cast<long long>(browser::kParseNanosPerPageByte));
  for (const auto& [shape, page] : shapes) {
    BlockCount count;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = CountedAlloc;
    options.deallocator = CountedFree;
    options.userdata = &count;
    options.max_errors = -1;  // as the program parses: every error kept
    GumboOutput* out = gumbo_parse_with_options(&options, page.data(), page.size());
    const long long kept = count.live;
    gumbo_destroy_output(&options, out);
    const QByteArray bytes = QByteArray::fromStdString(page);
    std::vector<double> ns;
    for (int r = 0; r < runs; ++r) {
      bool parsed = false;
      ns.push_back(1e6 * Millis([&] {
                     parsed = browser::IHTMLDocument2::Parse(bytes, "text/html",
                                                             QUrl("https://h/")) != nullptr;
                   }));
      if (!parsed) {
        std::fprintf(stderr, "parse-bench: %s is beyond the parse's limits\n", shape);
        return 1;
      }
    }
    std::printf("%s %zu %lld %lld %.0f\n", shape, page.size(), count.in_all, kept, Median(ns));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--limits") == 0)
    return Limits(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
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
