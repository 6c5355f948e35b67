// page-tree [--content-type TYPE] < page: what the program made of one page, the encoding it
// chose and its document tree in the format of html5lib's tree-construction tests.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "browser/PageTree.h"

int main(int argc, char** argv) {
  QString type;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--content-type") == 0 && i + 1 < argc) {
      type = QString::fromUtf8(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: page-tree [--content-type TYPE] < page\n");
      return 2;
    }
  }
  std::cin >> std::noskipws;
  const std::string page((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
  auto doc = browser::IHTMLDocument2::Parse(QByteArray::fromStdString(page), type,
                                            QUrl("https://page-tree.invalid/"));
  if (!doc) {
    std::fprintf(stderr, "%s\n", browser::kPageTooComplex.toUtf8().constData());
    return 1;
  }
  const std::string out =
      "#encoding " + doc->characterSet().toStdString() + '\n' + browser::PageTree(*doc);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
