// The login check on fixture pages: a password input in a form, and what only looks like one.
#include <gtest/gtest.h>

#include "browser/Dom.h"
#include "panel/LoginCheck.h"

namespace {

// A page and the answer expected for it; the name only labels a failure.
struct Page {
  const char* name;
  const char* html;
  bool asks_for_login;
};

// Many of the false rows contain the very text of a password input, in a comment, a script, a
// textarea, an attribute or escaped. A search of the source would accept them, so the answer has
// to come from the parsed tree.
const Page kPages[] = {
    {"PasswordInputInAForm", "<form><input name=u><input type=password name=p></form>", true},
    {"TypeInAnyCase", "<form><INPUT TYPE='PassWord'></form>", true},
    {"InTheSecondForm", "<form><input></form><p>x</p><form><input type=\"password\"></form>", true},
    {"AfterAScript", "<form><script>if (a < b) x();</script><input type=password></form>", true},
    {"AfterAValueWithATagInIt", "<form><a title='<b>'>x</a><input type=password></form>", true},
    {"TextInputNamedPassword", "<form><input name=password id=password></form>", false},
    {"TypeWithSpaces", "<form><input type=' password'></form>", false},
    {"InAComment", "<form><!-- <input type=password> --></form>", false},
    {"InAScript", "<form><script>s = '<input type=\"password\">';</script></form>", false},
    {"InATextArea", "<form><textarea><input type=password></textarea></form>", false},
    {"InAnAttributeValue", "<form><a title='<input type=\"password\">'>x</a></form>", false},
    {"EscapedInText", "<form>&lt;input type=\"password\"&gt;</form>", false},
    {"DeepInsideTheForm", "<form><fieldset><table><tr><td><input type=password></table></form>",
     true},
    {"OutsideAnyForm", "<form><input></form><input type=password>", false},
    {"InATemplatesContent", "<form><template><input type=password></template></form>", false},
    {"NoForm", "<p>Logged in</p>", false},
    {"Empty", "", false},
};

// Each page goes through the real parser, so these rows also depend on how it builds forms, such
// as leaving a template's content out of them.
TEST(LoginCheck, APasswordInputInAFormAsksForALogin) {
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.name);
    auto doc = browser::IHTMLDocument2::Parse(QByteArray(p.html), "text/html",
                                              QUrl("https://panel.test/"));
    EXPECT_EQ(panel::AsksForLogin(doc), p.asks_for_login);
  }
  // Parse can give null for a page it will not build, and the check takes that as no login form,
  // so its result can be passed on directly.
  EXPECT_FALSE(panel::AsksForLogin(nullptr));
}

}  // namespace
