// Benchmarks (not tests): the cost of parsing a large domain list and finding the domain in
// it, and the CPU a page wait burns while the server stalls.
#include <sys/resource.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <chrono>
#include <iostream>

#include "browser/Navigation.h"
#include "panel/DomainID.h"
#include "platform/vcl/Forms.h"
#include "standins/echo-page/EchoPageServer.h"

namespace {
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char** argv) {
  vcl::TApplication app;
  app.Initialize(1, argv, vcl::TRunMode::Headless);

  std::string page = "<table>";
  for (int i = 0; i < 20000; ++i)
    page += "<tr><td><a href='/o?__frame=&amp;DomainIds=" + std::to_string(100000000 + i) +
            "'>domain" + std::to_string(i) + ".example</a></td><td>198.51.100.1</td></tr>";
  page += "</table>";
  double t = Now();
  auto doc = browser::IHTMLDocument2::Parse(QByteArray::fromStdString(page), "text/html",
                                            QUrl("https://x/"));
  const double parse = Now() - t;
  t = Now();
  const auto id = panel::FindDomainID(doc, "domain19999.example");
  const double find = Now() - t;
  std::cout << "domain list of 20000 links (" << page.size() / 1024 << " KiB): parse "
            << parse * 1e3 << " ms, find last " << find * 1e3 << " ms (id " << id << ")\n";

  if (argc > 3) {  // bench CA CERT KEY: a stalled page, waited for with a 5-second limit
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(argv[1]));
    QSslConfiguration::setDefaultConfiguration(tls);
    standins::EchoPageServer server(argv[2], argv[3], "203.0.113.7");
    server.SetFault("root", {standins::Fault::Stall});
    const int port = server.Start("127.0.0.1", 0);
    browser::TWebBrowser web;
    const double cpu = CpuSeconds();
    t = Now();
    browser::NavigateAndWait(web, "https://127.0.0.1:" + std::to_string(port), 5);
    std::cout << "stalled wait: " << Now() - t << " s wall, " << (CpuSeconds() - cpu) * 1e3
              << " ms CPU\n";
    server.Stop();
  }
  return 0;
}
