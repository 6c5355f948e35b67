// The parse's limits on hostile pages: for each, the time of IHTMLDocument2::Parse and whether
// it gave a document, the peak memory of a process that does nothing else, and how long the
// page view blocks the GUI thread to show what came of it (a real QTextBrowser on Qt's
// offscreen platform: building the view's HTML, layout and the first paint; for a page with
// no document, the error page the browser shows instead). Pages up to 16 KiB are parsed on the
// GUI thread, so for them Parse's time is how long the window waits too.
// `parse_bounds_bench` runs every case, each in a child process of its own, and prints a
// table; `parse_bounds_bench CASE` runs one.
#include <gumbo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTextBrowser>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "browser/Dom.h"
#include "browser/ViewHtml.h"

namespace {

std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The division drops a partial unit, so the result never exceeds the byte count asked for: a
// 5-byte unit at 16384 is repeated 3276 times, giving 16380 bytes. An empty unit would divide by
// zero.
std::string UpTo(const std::string& unit, std::size_t bytes) {
  return Repeat(unit, bytes / unit.size());
}

// One form and one link placed behind a page's bulk. RunOne counts both, so its last columns show
// whether the document still holds what followed the load.
const std::string kAfter = "<form action='/after'><input name=x></form><a href='/after'>after</a>";

// The name is the table cell, the command-line key and, by substring in RunOne, what selects the
// bare gumbo timing, so it must stay unique. The page is a function so that listing or looking up
// cases builds none of them.
struct Case {
  const char* name;
  std::function<std::string()> page;
};

// Pages the size of the largest parsed on the GUI thread.
constexpr std::size_t kHere = 16 * 1024;

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"16 KiB: nested divs", [] { return UpTo("<div>", kHere); }},
      {"16 KiB: <div></i>", [] { return UpTo("<div></i>", kHere); }},
      {"16 KiB: one tag, many attributes",
       [] {
         // Each attribute gets its own number because an HTML parser drops a repeated name. The
         // size is tested before appending, and 8 bytes are held back: the last attribute adds at
         // most 6 and the closing bracket 1, so the page ends at 16382 bytes or less.
         std::string tag = "<p";
         for (int i = 0; tag.size() < kHere - 8; ++i) tag += " a" + std::to_string(i);
         return tag + ">";
       }},
      {"16 KiB: <p><b id=N>x</p> (re-opened formatting)",
       [] {
         // HTML keeps at most three identical entries in its list of formatting elements to
         // re-open. The differing ids make every entry distinct, so the list grows with each
         // paragraph.
         std::string s;
         for (int i = 0; s.size() < kHere - 24; ++i)
           s += "<p><b id=" + std::to_string(i) + ">x</p>";
         return s;
       }},
      {"16 KiB: nested <b> (formatting)", [] { return UpTo("<b>", kHere); }},
      {"16 KiB: <b>x (formatting re-opened in text)", [] { return UpTo("<b>x", kHere); }},
      {"16 KiB: <b id=N><div>, then </b> (adoption agency)",
       [] {
         std::string s;
         for (int i = 0; s.size() < kHere / 2; ++i) s += "<b id=" + std::to_string(i) + "><div>";
         return s + UpTo("</b>", kHere / 2);
       }},
      {"16 KiB: <svg><div/>", [] { return "<svg>" + UpTo("<div/>", kHere - 5); }},
      {"16 KiB: <template><tr>", [] { return UpTo("<template><tr>", kHere); }},
      {"5,000 <rect/> in svg",
       [] { return "<svg>" + Repeat("<rect/>", 5000) + "</svg>" + kAfter; }},
      {"script with 5,000 i<n",
       [] { return "<script>" + Repeat("for(i=0;i<n;i++);", 5000) + "</script>" + kAfter; }},
      {"comment quoting 5,000 <b>", [] { return "<!--" + Repeat("<b>", 5000) + "-->" + kAfter; }},
      {"10,000 nested divs, then a form", [] { return Repeat("<div>", 10000) + kAfter; }},
      {"<div></i> x 160,000", [] { return Repeat("<div></i>", 160000) + kAfter; }},
      {"one tag, 80,000 attributes",
       [] {
         std::string tag = "<p";
         for (int i = 0; i < 80000; ++i) tag += " a" + std::to_string(i) + "=1";
         return tag + ">" + kAfter;
       }},
      {"depth-4,000 blocks closed, to 24 MB",
       [] { return UpTo(Repeat("<div>", 4000) + Repeat("</div>", 4000), 24 << 20) + kAfter; }},
      {"24 MB of <p>x", [] { return UpTo("<p>x", 24 << 20) + kAfter; }},
      {"22 nested tables",
       [] { return Repeat("<table><tr><td>", 22) + "x" + Repeat("</td></tr></table>", 22); }},
      {"3,000 nested tables",
       [] { return Repeat("<table><tr><td>", 3000) + "x" + Repeat("</td></tr></table>", 3000); }},
      {"<p><b id=N>x</p> x 100,000 (re-opened formatting)",
       [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "<p><b id=" + std::to_string(i) + ">x</p>";
         return s + kAfter;
       }},
      {"<svg><div/> x 100,000 (leaving svg)",
       [] { return "<svg>" + Repeat("<div/>", 100000) + kAfter; }},
      {"<form><div></form> x 100,000", [] { return Repeat("<form><div></form>", 100000); }},
      {"<b><div></b> x 100,000", [] { return Repeat("<b><div></b>", 100000) + kAfter; }},
      {"10,000 tags of 256 attributes",
       [] {
         std::string tag = "<i";
         for (int i = 0; i < 256; ++i) tag += " a" + std::to_string(i);
         return Repeat(tag + "></i>", 10000) + kAfter;
       }},
      {"domain list, 100,000 domains",
       [] {
         // Numbering from 100000000 keeps all the IDs at nine digits, the last being 100099999.
         std::string s = "<html><head><title>Domain overview</title></head><body><table>";
         for (int i = 0; i < 100000; ++i)
           s += "<tr><td><a href=\"/xml/config/DomainOverview;jsessionid=ABCDEF0123?__frame=&amp;"
                "DomainIds=" +
                std::to_string(100000000 + i) + "&amp;__pageflow=dns_flow2\">domain" +
                std::to_string(i) + ".example</a></td><td>198.51.100.1</td></tr>";
         return s + "</table></body></html>";
       }},
  };
  return cases;
}

// Linux gives ru_maxrss in KiB, so 51200 becomes 50 MiB. It is a high-water mark that never falls,
// which is why two cases measured in one process would spoil each other's figure.
double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

int RunOne(const Case& c) {
  const QByteArray page = QByteArray::fromStdString(c.page());
  // Taken after the page is built, so this mark already includes the string and its copy in the
  // byte array.
  const double before = PeakMiB();
  const auto t0 = std::chrono::steady_clock::now();
  auto doc = browser::IHTMLDocument2::Parse(page, "text/html", QUrl("https://panel.test/"));
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The outcome and both counts are taken now, because doc may be replaced by the error page
  // below, whose contents must not be reported as the case's.
  const bool parsed = doc != nullptr;
  const long links = parsed ? doc->links()->length() : 0;
  const long forms = parsed ? doc->forms()->length() : 0;
  if (!parsed)  // what the browser shows then
    doc = browser::IHTMLDocument2::Parse(
        "<html><head><title>Navigation failed</title></head><body><h1>The page could not be "
        "loaded</h1><p>https://panel.test/</p><p>The page is too large or too complex to "
        "read</p></body></html>",
        "text/html; charset=utf-8", QUrl("https://panel.test/"));
  // Read before any QApplication exists, so the memory of Qt's widgets, fonts and layout stays out
  // of the figure.
  const double peak = PeakMiB();
  double view_ms = 0;
  {
    // Must be set before the QApplication is constructed, since that is when Qt chooses its
    // platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are declared ahead of it and outlive
    // it.
    int argc = 1;
    char name[] = "parse_bounds_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTextBrowser view;
    view.resize(493, 300);
    view.show();
    // Lets the empty view do its first show and paint before the clock starts, leaving window
    // set-up out of the figure.
    QCoreApplication::processEvents();
    const auto v0 = std::chrono::steady_clock::now();
    view.setHtml(browser::ViewHtml(*doc));
    // Paints at once instead of queuing an update; the event pass after it runs whatever the new
    // content posted, still inside the timing.
    view.repaint();
    QCoreApplication::processEvents();
    view_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - v0).count();
  }
  doc.reset();
  // Bare gumbo on the same bytes, where it ends in reasonable time: the reference for Parse.
  std::string bare = "-";
  // Matches part of the name: renaming these cases would turn their cell into a dash.
  if (std::strstr(c.name, "domain list") || std::strstr(c.name, "22 nested")) {
    const auto g0 = std::chrono::steady_clock::now();
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.constData(),
                                                static_cast<size_t>(page.size()));
    // Stopped before the tree is destroyed, as Parse's time also leaves out freeing its document.
    // With Parse at 150 ms and gumbo at 100, the cell reads "100 ms (Parse 1.50 x)".
    const double gms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g0).count();
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    char cell[64];
    std::snprintf(cell, sizeof cell, "%.0f ms (Parse %.2f x)", gms, ms / gms);
    bare = cell;
  }
  // Page sizes are in decimal megabytes, memory in MiB: a 16380-byte page shows as 0.02 MB.
  std::printf("| %s | %.2f MB | %.0f ms | %s | %s | %.0f MiB | %.0f MiB | %ld | %ld | %.0f ms |\n",
              c.name, page.size() / 1e6, ms, parsed ? "document" : "too complex", bare.c_str(),
              before, peak, links, forms, view_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const Case& c : Cases())
      if (std::strcmp(c.name, argv[1]) == 0) return RunOne(c);
    std::fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
  }
  std::printf(
      "| page | size | Parse | result | bare gumbo | peak before Parse | peak | links | forms | "
      "view block |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  // The children write to the same output. Into a pipe or file the heading would otherwise sit in
  // this process's buffer and come out after their rows.
  std::fflush(stdout);
  for (const Case& c : Cases()) {
    const pid_t pid = fork();
    if (pid == 0) {
      // execl does not search PATH, so the program has to be started by a path that resolves from
      // the current directory.
      execl(argv[0], argv[0], c.name, static_cast<char*>(nullptr));
      // Reached only when the exec fails. Leaves without running the exit handlers or flushing the
      // buffers copied from the parent.
      _exit(127);
    }
    int status = 0;
    // Waiting before the next fork keeps the rows in order and stops cases competing for the
    // processor. The status is not examined: a case that dies prints no row, and the next one
    // still runs.
    waitpid(pid, &status, 0);
  }
  return 0;
}
