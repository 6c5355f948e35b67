// The main window on the offscreen platform: layout, title, the domain field's change rule,
// the error box's text, the busy cursor, and the documented steps to the domain ID.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/DDNSUpdater_Main.h"
#include "gui/WidgetBackend.h"
#include "panel/Endpoints.h"
#include "standins/control-panel/ControlPanelServer.h"
#include "tests/support/TestSupport.h"

namespace {

// One expected control of the main panel, used by the layout test and the tab-order test. Rows are
// matched to controls by name, so their order in the table doesn't matter to either.
struct Row {
  const char* name;
  // Compared with what KindOf returns for the control found under this name.
  const char* kind;
  int left, top, width, height;
  // A null pointer skips the text check, while "" demands an empty text. The image, the bevel and
  // the check box use null, since TextOf has no branch for them.
  const char* text;
  // -1 marks a control that is no tab stop. The numbers don't follow the rows:
  // xboxShowNavigationData has 9 but stands before btnGetSessionID with 4.
  int tab;
};

// The window's layout at 96 dpi.
const Row kLayout[] = {
    {"Label3", "TLabel", 8, 8, 237, 13, "Assign a Velmora domain to your current IP address.", -1},
    {"Label1", "TLabel", 8, 32, 147, 13, "Domain To Update (Must Exist)", -1},
    {"editUserName", "TEdit", 8, 48, 253, 21, "", 0},
    {"Image1", "TImage", 332, 56, 90, 90, nullptr, -1},
    {"Label2", "TLabel", 8, 76, 115, 13, "Primary Velmora password", -1},
    {"editPassword", "TEdit", 8, 92, 253, 21, "", 1},
    {"Label4", "TLabel", 8, 116, 206, 13, "New IP Address (Blank=Current External IP)", -1},
    {"editIP", "TEdit", 8, 132, 145, 21, "", 2},
    {"btnDoItAll", "TButton", 10, 166, 191, 25, "Update Velmora Domain", 3},
    {"Bevel1", "TBevel", 32, 200, 444, 3, nullptr, -1},
    {"Label8", "TLabel", 104, 208, 223, 32, "Watch It Happen!", -1},
    {"Label5", "TLabel", 11, 246, 79, 13, "Individual steps :", -1},
    {"xboxShowNavigationData", "TCheckBox", 280, 248, 217, 17, nullptr, 9},
    {"btnGetSessionID", "TButton", 8, 264, 105, 25, "Get Session ID", 4},
    {"memoHeaders", "TMemo", 279, 265, 201, 135, "", 10},
    {"editSessionID", "TEdit", 116, 267, 153, 21, "", 11},
    {"btnLogin", "TButton", 8, 288, 105, 25, "Login", 5},
    {"btnGetExternalIP", "TButton", 8, 313, 105, 25, "Get External IP", 6},
    {"editIP0", "TEdit", 116, 317, 33, 21, "", 12},
    {"editIP1", "TEdit", 156, 317, 33, 21, "", 13},
    {"editIP2", "TEdit", 196, 317, 33, 21, "", 14},
    {"editIP3", "TEdit", 236, 317, 33, 21, "", 15},
    {"btnGetDomainID", "TButton", 8, 338, 105, 25, "Get Domain ID", 7},
    {"editDomainID", "TEdit", 116, 343, 153, 21, "", 16},
    {"btnSetDomainIP", "TButton", 8, 363, 105, 25, "Set Domain IP", 8},
    {"Label6", "TLabel", 8, 408, 344, 13,
     "(Lengthen this window to watch the browser as the steps are completed.)", -1},
};

// Tries each class in turn by dynamic_cast, and the first that fits gives the name. A control of
// another class yields "?", which equals no row's kind, so the layout test fails with a readable
// value.
const char* KindOf(TControl* c) {
  if (dynamic_cast<TLabel*>(c)) return "TLabel";
  if (dynamic_cast<TEdit*>(c)) return "TEdit";
  if (dynamic_cast<TButton*>(c)) return "TButton";
  if (dynamic_cast<TMemo*>(c)) return "TMemo";
  if (dynamic_cast<TCheckBox*>(c)) return "TCheckBox";
  if (dynamic_cast<TBevel*>(c)) return "TBevel";
  if (dynamic_cast<TImage*>(c)) return "TImage";
  return "?";
}

// Labels and buttons are read through Caption, edits and memos through Text(). Anything else gives
// an empty string, which can't be told from a control whose text is empty.
AnsiString TextOf(TControl* c) {
  if (auto* l = dynamic_cast<TLabel*>(c)) return l->Caption;
  if (auto* b = dynamic_cast<TButton*>(c)) return b->Caption;
  if (auto* e = dynamic_cast<TEdit*>(c)) return e->Text();
  if (auto* m = dynamic_cast<TMemo*>(c)) return m->Text();
  return {};
}

class Window : public ::testing::Test {
 protected:
  // Drops box texts left by earlier tests or by building the form, which happens before SetUp.
  // ErrorsFromAClickAreShownAndTheCursorComesBack compares the whole of the recorded text, so
  // leftovers would break it.
  void SetUp() override { testsupport::TakeBoxes(); }
  TfrmVelmoraDynDNS form;
};

}  // namespace

TEST_F(Window, EveryControlStandsWhereTheLayoutSays) {
  form.Show();
  // Equal counts, together with finding each distinct row name below, mean that an extra control
  // can't go unnoticed.
  ASSERT_EQ(form.Panel1.Controls().size(), std::size(kLayout));
  for (const Row& row : kLayout) {
    SCOPED_TRACE(row.name);
    TControl* c = nullptr;
    for (TControl* child : form.Panel1.Controls())
      if (child->Name == row.name) c = child;
    // Must stop the test here, because the checks below dereference c.
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(KindOf(c), row.kind);
    EXPECT_EQ(c->Widget()->pos(), QPoint(row.left, row.top));
    // Labels grow to fit their text in the font the system has.
    if (std::string(row.kind) != "TLabel") {
      EXPECT_EQ(c->Widget()->size(), QSize(row.width, row.height));
    } else {
      // For labels the control's own Width and Height must match the table, since the Qt widget's
      // size depends on the installed font.
      EXPECT_EQ(QSize(c->Width, c->Height), QSize(row.width, row.height));
    }
    if (row.text) {
      EXPECT_EQ(TextOf(c), row.text);
    }
    EXPECT_EQ(c->TabOrder, row.tab);
  }
  // These five hold tabs 11 to 15 in the table. Being disabled, they are left out when the
  // tab-order test builds its list of stops.
  for (TEdit* off :
       {&form.editSessionID, &form.editIP0, &form.editIP1, &form.editIP2, &form.editIP3})
    EXPECT_FALSE(off->Widget()->isEnabled()) << off->Name;
  EXPECT_TRUE(form.editDomainID.Widget()->isEnabled());
  EXPECT_EQ(qobject_cast<QLineEdit*>(form.editPassword.Widget())->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(qobject_cast<QLabel*>(form.Image1.Widget())->pixmap().isNull());
  EXPECT_TRUE(form.Label8.Widget()->font().bold());
  EXPECT_EQ(form.Label8.Widget()->font().pixelSize(), 27);
}

TEST_F(Window, BrowserIsHiddenBelowThePanelUntilTheWindowGrows) {
  form.Show();
  EXPECT_EQ(form.Panel1.Widget()->geometry(), QRect(0, 0, 493, 425));
  EXPECT_EQ(form.WebBrowser.Widget()->height(), 0);
  // Grows only the height. The panel keeps its 425 pixels and the browser gets the rest: 625 - 425
  // = 200. No event loop is run before the checks, so the geometry has to follow within the
  // resize.
  form.Widget()->resize(493, 625);
  EXPECT_EQ(form.Panel1.Widget()->height(), 425);
  EXPECT_EQ(form.WebBrowser.Widget()->geometry(), QRect(0, 425, 493, 200));
}

TEST_F(Window, TitleIsTheCaption) {
  form.Show();
  EXPECT_EQ(form.Caption, "Brinkwell's Dynamic DNS Updater for Velmora");
  EXPECT_EQ(form.Widget()->windowTitle().toStdString(), MainCaption());
}

TEST_F(Window, ChangingTheDomainClearsTheDomainID) {
  form.Show();
  // The ID has to be filled in before the domain changes, otherwise the empty field checked below
  // would prove nothing.
  form.editDomainID.SetText("123456789");
  form.editUserName.SetText("a.example");
  EXPECT_EQ(form.editDomainID.Text(), "");

  form.editDomainID.SetText("123456789");
  form.editUserName.SetText("a.example");  // the same text: no change
  EXPECT_EQ(form.editDomainID.Text(), "123456789");

  // Text set by the program leaves the cursor at the start, so without End the typed letter would
  // give "ba.example" instead of "a.exampleb".
  QTest::keyClick(form.editUserName.Widget(), Qt::Key_End);
  QTest::keyClicks(form.editUserName.Widget(), "b");
  EXPECT_EQ(form.editUserName.Text(), "a.exampleb");
  EXPECT_EQ(form.editDomainID.Text(), "");
}

TEST_F(Window, ErrorsFromAClickAreShownAndTheCursorComesBack) {
  form.Show();
  form.editIP.SetText("not an address");
  QTest::mouseClick(form.btnGetExternalIP.Widget(), Qt::LeftButton);
  // Taking the boxes returns their text. Comparing it whole shows that the click raised this
  // message and nothing besides.
  EXPECT_EQ(testsupport::TakeBoxes(),
            "Error: Invalid Data: The IP address must be four number seperated by periods. (eg: "
            "255.1.0.3.\n");
  EXPECT_EQ(Screen->Cursor(), TCursor::crDefault);
  // Qt keeps override cursors on a stack, and a null pointer means it is empty. A busy cursor set
  // without a matching restore would still be found here.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(form.editIP0.Text(), "");
}

TEST_F(Window, TypedAddressIsSplitWithoutItsSpaces) {
  // The spaces must vanish from the four fields but stay in editIP, which keeps what was typed.
  form.editIP.SetText("  203.0.113.7 ");
  form.btnGetExternalIP.Click();
  EXPECT_EQ(form.editIP.Text(), "  203.0.113.7 ");
  // The separators keep the field borders visible in the comparison: without them 203, 0, 113, 7
  // and 20, 30, 113, 7 would both read "20301137".
  EXPECT_EQ(form.editIP0.Text() + "|" + form.editIP1.Text() + "|" + form.editIP2.Text() + "|" +
                form.editIP3.Text(),
            "203|0|113|7");
}

TEST_F(Window, CheckBoxTogglesAnywhereInItsRectangle) {
  form.Show();
  QWidget* box = form.xboxShowNavigationData.Widget();
  // Fixes the click point used below: x = 217 - 3 = 214, near the right edge.
  ASSERT_EQ(box->width(), 217);
  // Far right of the box: past the caption's text, inside the layout's rectangle.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 3, box->height() / 2));
  EXPECT_TRUE(form.xboxShowNavigationData.Checked());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 3, box->height() / 2));
  EXPECT_FALSE(form.xboxShowNavigationData.Checked());
}

TEST_F(Window, TabLeavesTheMemoForTheNextControl) {
  form.Show();
  // A widget has keyboard focus only while its window is active, so the focus checks below depend
  // on this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  QWidget* memo = form.memoHeaders.Widget();
  memo->setFocus();
  ASSERT_TRUE(memo->hasFocus());
  QTest::keyClick(memo, Qt::Key_Tab);
  // A Qt text editor by default takes Tab as input. An empty memo shows that the key moved the
  // focus and inserted nothing.
  EXPECT_EQ(form.memoHeaders.Text(), "");
  EXPECT_FALSE(memo->hasFocus());
  // The fields between are disabled: the next stop is the domain ID.
  EXPECT_TRUE(form.editDomainID.Widget()->hasFocus());
}

TEST_F(Window, TabVisitsTheEnabledControlsInTheLayoutsOrder) {
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  std::vector<const Row*> stops;
  for (const Row& row : kLayout)
    if (row.tab >= 0) stops.push_back(&row);
  // Puts the rows in tab order, as the table is arranged by position. The pointers stay valid
  // because only the vector is sorted, not the table.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Row* a, const Row* b) { return a->tab < b->tab; });
  std::vector<std::string> expected, visited;
  for (const Row* row : stops)
    for (TControl* c : form.Panel1.Controls())
      if (c->Name == row->name && c->Widget()->isEnabled()) expected.push_back(row->name);
  ASSERT_FALSE(expected.empty());
  // With the first stop repeated at the end, the loop also checks that Tab on the last control
  // wraps round to editUserName.
  expected.push_back(expected.front());  // and round again
  form.editUserName.Widget()->setFocus();
  // Each round notes the focused widget and then presses Tab, so the first entry is the starting
  // point itself. The list of names is compared only afterwards, which shows the whole path on
  // failure.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // A widget that is no control of the window shows by its Qt name, in brackets.
    std::string name = QStringLiteral("(%1)").arg(focused->objectName()).toStdString();
    for (TControl* c : form.Panel1.Controls())
      if (c->Widget() == focused) name = c->Name;
    visited.push_back(name);
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(visited, expected);
}

TEST_F(Window, EditBoxesShowTheStartOfTextSetByTheProgram) {
  form.Show();
  form.editSessionID.SetText("ABCDEFGHIJKLMNOPQRSTUVWXYZOQ46ECGYJ123");
  auto* line = qobject_cast<QLineEdit*>(form.editSessionID.Widget());
  // The line scrolls to show where its cursor is: at the start.
  EXPECT_EQ(line->cursorPosition(), 0);
}

TEST_F(Window, EveryEditBoxHasAnAccessibleName) {
  form.Show();
  // The first three names equal the captions of the labels above the fields. editIP1 and editIP2
  // aren't listed; the loop over the panel's controls below only requires that their names aren't
  // empty.
  const std::pair<TEdit*, const char*> names[] = {
      {&form.editUserName, "Domain To Update (Must Exist)"},
      {&form.editPassword, "Primary Velmora password"},
      {&form.editIP, "New IP Address (Blank=Current External IP)"},
      {&form.editSessionID, "Session ID"},
      {&form.editIP0, "IP address, first field"},
      {&form.editIP3, "IP address, fourth field"},
      {&form.editDomainID, "Domain ID"},
  };
  for (const auto& [edit, name] : names) {
    EXPECT_EQ(edit->Widget()->accessibleName().toStdString(), name) << edit->Name;
  }
  for (TControl* c : form.Panel1.Controls()) {
    if (dynamic_cast<TEdit*>(c)) {
      EXPECT_FALSE(c->Widget()->accessibleName().isEmpty()) << c->Name;
    }
  }
}

TEST_F(Window, MessageBoxIsCentredOnTheScreenAndCanCloseItself) {
  form.Show();
  QRect shown;
  // Has to be armed before ShowBox, which doesn't return until the box is gone. The timer fires in
  // the box's own event loop, while the box can still be measured.
  QTimer::singleShot(300, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      shown = box->frameGeometry();
  });
  const auto start = std::chrono::steady_clock::now();
  // Nothing here presses a button, so the call returns only if the box closes itself. The ten
  // seconds allowed below are a loose bound for slow machines.
  gui::Backend()->ShowBox(TBoxKind::Message, "Title", "OK", "", 1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
  // Stays empty if no QMessageBox was the active modal window when the timer fired, in which case
  // there is no position to judge.
  ASSERT_FALSE(shown.isEmpty());
  const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The horizontal and vertical distances are added together. Two pixels are allowed because
  // centres are whole numbers and odd sizes get rounded.
  EXPECT_LE((shown.center() - screen).manhattanLength(), 2)
      << shown.center().x() << "," << shown.center().y();
}

// The DOMAINID steps as the man page, --help and the README give them, clicked on the real
// buttons against the control-panel stand-in. The steps once documented, without the
// session, show no ID: the row shows that this test tells them apart.
struct Steps {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  // Button captions in the order they are clicked. They are matched against the text on the Qt
  // buttons, not against control names.
  std::vector<const char*> buttons;
  const char* domain_id;
};

// Each parameter row gets a new form and its own panel server. TearDown stops the server before
// either member is destroyed, and the form, declared last, is destroyed first.
class DomainIdSteps : public ::testing::TestWithParam<Steps> {
 protected:
  void SetUp() override {
    testsupport::TrustTestCA();
    testsupport::TakeBoxes();
    // The account's name and password are what the test types into the form, and 222222222 is the
    // ID that the first row of steps expects to see.
    standins::PanelAccount account{
        "my-home.example", "pass word", {{"my-home.example", "222222222", "198.51.100.2"}}};
    panel_ = std::make_unique<standins::ControlPanelServer>(
        testsupport::Certs().cert, testsupport::Certs().key, std::vector{account});
    // Port 0 lets the system pick a free port, and Start returns the one chosen. The form already
    // exists at this point, so the address has to be in place before the first click, not before
    // construction.
    panel::CurrentEndpoints().ControlPanelBaseURL =
        "https://127.0.0.1:" + std::to_string(panel_->Start("127.0.0.1", 0));
  }
  void TearDown() override { panel_->Stop(); }
  std::unique_ptr<standins::ControlPanelServer> panel_;
  TfrmVelmoraDynDNS form;
};

TEST_P(DomainIdSteps, ShowTheIdBesideGetDomainID) {
  form.Show();
  // The domain is typed before any step runs, because a later change to it would clear the domain
  // ID again.
  QTest::keyClicks(form.editUserName.Widget(), "my-home.example");
  QTest::keyClicks(form.editPassword.Widget(), "pass word");
  for (const char* caption : GetParam().buttons) {
    QPushButton* button = nullptr;
    for (auto* b : form.Widget()->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(caption)) button = b;
    ASSERT_NE(button, nullptr) << caption;
    // There is no waiting between clicks: each step has to be finished when its click returns, as
    // the next one builds on its result.
    QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_EQ(qobject_cast<QLineEdit*>(form.editDomainID.Widget())->text().toStdString(),
            GetParam().domain_id);
  // Discards any boxes the steps raised, so that they don't reach a later test. Whether one
  // appeared isn't checked.
  testsupport::TakeBoxes();
}

// The second row expects an empty field. If it showed the ID as well, the first row's success
// would say nothing about the need for the session step.
INSTANTIATE_TEST_SUITE_P(
    Documented, DomainIdSteps,
    ::testing::Values(
        Steps{"SessionLoginDomainID", {"Get Session ID", "Login", "Get Domain ID"}, "222222222"},
        Steps{"LoginDomainIDWithoutTheSession", {"Login", "Get Domain ID"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });
