// page-tree: the tree format line by line, the encoding line, and the tool's failure.
#include <gtest/gtest.h>

#include <QProcess>

#include "browser/PageTree.h"

namespace {

// One run of the tool: the page goes to its standard input, type to its option, and tree is the
// whole expected output, compared byte for byte.
struct Case {
  const char* name;
  const char* page;
  const char* type;
  const char* tree;  // "#encoding" line first
};

// Each level indents by two spaces after the bar. Attributes come one level below their element,
// sorted by name, before its children. Elements outside HTML carry a prefix, as in "svg clipPath",
// and a template's children sit under an extra "content" line. A newline in text is printed raw,
// so the title "a\nb" spreads over two lines and the second has no bar.
const Case kCases[] = {
    {"doctype with ids, a newline in text, CDATA outside foreign content",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
     "\"http://www.w3.org/TR/html4/strict.dtd\"><title>a\nb</title><p>x<![CDATA[y]]>z",
     "text/html",
     "#encoding windows-1252\n"
     "| <!DOCTYPE html \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
     "| <html>\n"
     "|   <head>\n"
     "|     <title>\n"
     "|       \"a\nb\"\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       \"x\"\n"
     "|       <!-- [CDATA[y]] -->\n"
     "|       \"z\"\n"},
    {"svg case, namespaced attributes sorted, CDATA merged with text, mathml",
     "<svg><![CDATA[c]]>d<clippath xlink:href=#a xml:lang=en "
     "xmlns:xlink=http://www.w3.org/1999/xlink xmlns=http://www.w3.org/2000/svg "
     "viewbox=\"0 0 1 1\"/></svg><math><mi definitionURL=u>m</mi></math>",
     "text/html",
     "#encoding windows-1252\n"
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <svg svg>\n"
     "|       \"cd\"\n"
     "|       <svg clipPath>\n"
     "|         viewBox=\"0 0 1 1\"\n"
     "|         xlink href=\"#a\"\n"
     "|         xml lang=\"en\"\n"
     "|         xmlns xlink=\"http://www.w3.org/1999/xlink\"\n"
     "|         xmlns xmlns=\"http://www.w3.org/2000/svg\"\n"
     "|     <math math>\n"
     "|       <math mi>\n"
     "|         definitionURL=\"u\"\n"
     "|         \"m\"\n"},
    {"template content, a custom element",
     "<!DOCTYPE html><template><tr><td>t</template><my-el A=1>c</my-el>", "text/html",
     "#encoding windows-1252\n"
     "| <!DOCTYPE html>\n"
     "| <html>\n"
     "|   <head>\n"
     "|     <template>\n"
     "|       content\n"
     "|         <tr>\n"
     "|           <td>\n"
     "|             \"t\"\n"
     "|   <body>\n"
     "|     <my-el>\n"
     "|       a=\"1\"\n"
     "|       \"c\"\n"},
    {"the foreign object example",
     "<!DOCTYPE html><p class=a>x<!--c--><svg viewBox=\"0 0 1 1\"><foreignObject/></svg>",
     "text/html",
     "#encoding windows-1252\n"
     "| <!DOCTYPE html>\n"
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       class=\"a\"\n"
     "|       \"x\"\n"
     "|       <!-- c -->\n"
     "|       <svg svg>\n"
     "|         viewBox=\"0 0 1 1\"\n"
     "|         <svg foreignObject>\n"},
    {"windows-1252 by meta", "<meta charset=windows-1252><p>caf\xE9", "text/html",
     "#encoding windows-1252\n"
     "| <html>\n"
     "|   <head>\n"
     "|     <meta>\n"
     "|       charset=\"windows-1252\"\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       \"caf\xC3\xA9\"\n"},
    {"ISO-8859-2 by the HTTP header", "<p>\xB1", "text/html; charset=iso-8859-2",
     "#encoding ISO-8859-2\n"
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <p>\n"
     "|       \"\xC4\x85\"\n"},
};

// Runs the tool to its end on one page. The caller owns the process and reads its exit code and
// output afterwards, which QProcess keeps buffered.
QProcess* RunTool(QProcess& tool, const QStringList& args, const QByteArray& page) {
  tool.start(PAGE_TREE_TOOL, args);
  tool.write(page);
  // The tool reads its input to the end, so without closing this channel it would never start
  // parsing and the wait below would run out.
  tool.closeWriteChannel();
  // Bounds the wait at one minute, so a hung tool fails the test and does not stall the suite.
  tool.waitForFinished(60000);
  return &tool;
}

}  // namespace

TEST(PageTree, PrintsTheEncodingThenTheTree) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh process for each row keeps one run's output and exit code out of the next.
    QProcess tool;
    RunTool(tool, {"--content-type", c.type}, c.page);
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(tool.readAllStandardOutput().toStdString(), c.tree);
    // Nothing may go to standard error on success, so warnings count as failures too.
    EXPECT_EQ(tool.readAllStandardError(), "");
  }
}

// Unclosed divs nest, so 25,000 bytes of input ask for a tree 5000 levels deep. The page is
// refused for its structure although it is small.
TEST(PageTree, APageBeyondTheLimitsPrintsItsCauseAndExits1) {
  QProcess tool;
  RunTool(tool, {}, QByteArray("<div>").repeated(5000));
  // Tells a refusal from a crash: the exit code below means something only if the process ended by
  // itself.
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 1);
  // The tool checks the document before it builds any output, so not even the encoding line
  // appears.
  EXPECT_EQ(tool.readAllStandardOutput(), "");
  // Trimmed because the tool ends the message with a newline that the constant does not have.
  EXPECT_EQ(tool.readAllStandardError().trimmed().toStdString(),
            browser::kPageTooComplex.toStdString());
}
