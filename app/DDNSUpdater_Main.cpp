// The main window's layout and handlers; each handler reads the fields, runs its step and
// writes the results back, so the fields are the workflow's whole state.
#include "app/DDNSUpdater_Main.h"

#include "address/DomainResolution.h"
#include "address/ExternalIP.h"
#include "browser/Navigation.h"
#include "diagnostics/NavigationData.h"
#include "panel/DnsAddress.h"
#include "panel/DomainID.h"
#include "panel/Endpoints.h"
#include "panel/SessionLogin.h"

// Lays out the updater's window and runs the update as five steps, each a button's handler. The
// external address comes first, then the session ID, the login, the domain ID and the DNS post,
// because later steps use what earlier ones left in the edit boxes and in SessionID. The full
// update clicks the same buttons in that order and stops early when the domain already points at
// the address or the panel refused the login. Post outcomes go through one reporting method, which
// feeds the exit status and the journal decision. A three-argument command line starts the full
// update on the first activation.
static void InitAppResources() { Q_INIT_RESOURCE(app); }

AnsiString MainCaption() {
  return AnsiString("Brinkwell's Dynamic DNS Updater for ") + panel::ProviderSiteName;
}

namespace {

// Controls placed without a tab order, such as the labels and the image, get -1; the explicit
// numbers follow the order of use, not the order of the calls below.
template <class Control>
void Place(Control& c, TWinControl& parent, int left, int top, int width, int height,
           int tab_order = -1) {
  c.SetParent(&parent);
  c.SetBounds(left, top, width, height);
  c.TabOrder = tab_order;
}

}  // namespace

TfrmVelmoraDynDNS::TfrmVelmoraDynDNS() : TForm("frmVelmoraDynDNS") {
  // The icon and the logo are read from the :/app resources below, so these are registered first.
  // Q_INIT_RESOURCE cannot be used inside a namespace, hence the free function at file scope.
  InitAppResources();
  SetBounds(128, 35, 501, 459);
  Caption = MainCaption();
  Color = TColor::clBtnFace;
  Font = TFont{"MS Sans Serif", -11, TColor::clWindowText, false};
  ParentFont = false;
  Icon = QStringLiteral(":/app/icon.png");
  OnActivate = [this](TObject* s) { FormActivate(s); };

  WebBrowser.SetParent(this);
  WebBrowser.Align = TAlign::alClient;
  WebBrowser.TabOrder = 0;
  WebBrowser.OnBeforeNavigate2 = [this](TObject* s, void* d, const auto& u, const auto& f,
                                        const auto& t, const auto& p, const auto& h, bool& c) {
    WebBrowserBeforeNavigate2(s, d, u, f, t, p, h, c);
  };

  Panel1.SetParent(this);
  // The panel takes 425 of the window's 459 units of height and the browser gets what is left, so
  // the pages become visible only when the user lengthens the window.
  Panel1.Align = TAlign::alTop;
  Panel1.Height = 425;
  Panel1.Caption = " ";
  Panel1.TabOrder = 1;

  TPanel& p = Panel1;
  Place(Label3, p, 8, 8, 237, 13);
  Label3.Caption = "Assign a Velmora domain to your current IP address.";
  Place(Label1, p, 8, 32, 147, 13);
  Label1.Caption = "Domain To Update (Must Exist)";
  Place(editUserName, p, 8, 48, 253, 21, 0);
  editUserName.OnChange = [this](TObject* s) { editUserNameChange(s); };
  Place(Image1, p, 332, 56, 90, 90);
  Image1.Picture = QStringLiteral(":/app/logo.jpg");
  Image1.Stretch = true;
  Place(Label2, p, 8, 76, 115, 13);
  Label2.Caption = "Primary Velmora password";
  Place(editPassword, p, 8, 92, 253, 21, 1);
  editPassword.PasswordChar = '*';
  Place(Label4, p, 8, 116, 206, 13);
  Label4.Caption = "New IP Address (Blank=Current External IP)";
  Place(editIP, p, 8, 132, 145, 21, 2);
  Place(btnDoItAll, p, 10, 166, 191, 25, 3);
  btnDoItAll.Caption = AnsiString("Update ") + panel::ProviderSiteName + " Domain";
  btnDoItAll.OnClick = [this](TObject* s) { btnDoItAllClick(s); };
  Place(Bevel1, p, 32, 200, 444, 3);
  Bevel1.Lowered = true;
  Place(Label8, p, 104, 208, 223, 32);
  Label8.Caption = "Watch It Happen!";
  Label8.ParentFont = false;
  Label8.Font = TFont{"Arial", -27, TColor::clWindowText, true};
  Place(Label5, p, 11, 246, 79, 13);
  Label5.Caption = "Individual steps :";
  Place(xboxShowNavigationData, p, 280, 248, 217, 17, 9);
  xboxShowNavigationData.Caption = "Show data the browser sends";
  Place(btnGetSessionID, p, 8, 264, 105, 25, 4);
  btnGetSessionID.Caption = "Get Session ID";
  btnGetSessionID.OnClick = [this](TObject* s) { btnGetSessionIDClick(s); };
  Place(memoHeaders, p, 279, 265, 201, 135, 10);
  memoHeaders.VerticalScrollBar = true;
  Place(editSessionID, p, 116, 267, 153, 21, 11);
  editSessionID.SetEnabled(false);
  Place(btnLogin, p, 8, 288, 105, 25, 5);
  btnLogin.Caption = "Login";
  btnLogin.OnClick = [this](TObject* s) { btnLoginClick(s); };
  Place(btnGetExternalIP, p, 8, 313, 105, 25, 6);
  btnGetExternalIP.Caption = "Get External IP";
  btnGetExternalIP.OnClick = [this](TObject* s) { btnGetExternalIPClick(s); };
  int tab = 12;
  int left = 116;
  // The four boxes land at 116, 156, 196 and 236 and take tab orders 12 to 15, which is why the
  // domain ID box continues at 16.
  for (TEdit* octet : {&editIP0, &editIP1, &editIP2, &editIP3}) {
    Place(*octet, p, left, 317, 33, 21, tab++);
    octet->SetEnabled(false);
    left += 40;
  }
  Place(btnGetDomainID, p, 8, 338, 105, 25, 7);
  btnGetDomainID.Caption = "Get Domain ID";
  btnGetDomainID.OnClick = [this](TObject* s) { btnGetDomainIDClick(s); };
  Place(editDomainID, p, 116, 343, 153, 21, 16);
  editDomainID.ParentFont = false;
  // The whole font is copied from the form before its colour is changed; the other way round, the
  // copy would overwrite the colour.
  editDomainID.Font = Font;
  editDomainID.Font.Color = TColor::clInactiveCaption;
  Place(btnSetDomainIP, p, 8, 363, 105, 25, 8);
  btnSetDomainIP.Caption = "Set Domain IP";
  btnSetDomainIP.OnClick = [this](TObject* s) { btnSetDomainIPClick(s); };
  Place(Label6, p, 8, 408, 344, 13);
  Label6.Caption = "(Lengthen this window to watch the browser as the steps are completed.)";

  // Screen readers name each edit box by its label, or by the button it stands beside.
  Label1.FocusControl = &editUserName;
  Label2.FocusControl = &editPassword;
  Label4.FocusControl = &editIP;
  editSessionID.AccessibleName = "Session ID";
  editIP0.AccessibleName = "IP address, first field";
  editIP1.AccessibleName = "IP address, second field";
  editIP2.AccessibleName = "IP address, third field";
  editIP3.AccessibleName = "IP address, fourth field";
  editDomainID.AccessibleName = "Domain ID";
  memoHeaders.AccessibleName = "Navigation data";
}

// Called after each post whatever its outcome; refusal_ decides whether there is something to
// tell. Only then is the exit status raised and the full update kept from journalling a change.
void TfrmVelmoraDynDNS::ReportPostFailure(panel::PostOutcome outcome, const AnsiString& message,
                                          const AnsiString& hint) {
  if (refusal_.Report(outcome, message, WebBrowser, editUserName.Text(), hint)) {
    RunStatus.Note(app::ExitPostFailed);
    post_failed_ = true;
  }
}

bool TfrmVelmoraDynDNS::StopForRefusedSession() {
  if (!refusal_.StopsPosts(editUserName.Text())) return false;
  RunStatus.Note(app::ExitPostFailed);
  return true;
}

// An ID belongs to one domain, so a new name empties the box and the domain ID step has to look it
// up again.
void TfrmVelmoraDynDNS::editUserNameChange(TObject*) { editDomainID.SetText(""); }

void TfrmVelmoraDynDNS::btnGetExternalIPClick(TObject*) {
  TBusyCursor busy;
  // A fetched address stays in the box, so the next run uses it again instead of loading the echo
  // page, until the user blanks the box.
  if (rtl::Trim(editIP.Text()).empty()) editIP.SetText(address::FetchExternalIP(WebBrowser));
  const auto parts = address::SplitIPAddress(rtl::Trim(editIP.Text()));
  editIP0.SetText(parts[0]);
  editIP1.SetText(parts[1]);
  editIP2.SetText(parts[2]);
  editIP3.SetText(parts[3]);
}

// The error names why the browser has no page, when it knows.
AnsiString TfrmVelmoraDynDNS::ExtractSessionID(const AnsiString& Text) {
  return panel::ExtractSessionID(Text, rtl::FromQString(WebBrowser.FailureCause()));
}

void TfrmVelmoraDynDNS::btnGetSessionIDClick(TObject*) {
  TBusyCursor busy;
  // A new session starts with no refusal held against it; otherwise one refused login would go on
  // stopping the later steps.
  refusal_.Clear();
  SessionID = ExtractSessionID(panel::EntryFormAction(WebBrowser));
  // The box only displays the ID: the posts take it from the SessionID member.
  editSessionID.SetText(SessionID);
}

void TfrmVelmoraDynDNS::btnLoginClick(TObject*) {
  TBusyCursor busy;
  refusal_.Clear();
  const panel::PostOutcome outcome =
      panel::PostLogin(WebBrowser, SessionID, editUserName.Text(), editPassword.Text());
  // The login is noted before it is reported, so that the report and the Refused() checks that
  // follow already know how the panel answered.
  refusal_.NoteLogin(outcome, WebBrowser);
  ReportPostFailure(outcome, "FAILED TO LOGIN");
}

AnsiString TfrmVelmoraDynDNS::FindDomainID(browser::TWebBrowser& Browser,
                                           const AnsiString& Domain) {
  return panel::FindDomainID(Browser, Domain);
}

void TfrmVelmoraDynDNS::btnGetDomainIDClick(TObject*) {
  // An ID already in the box, typed or from the command line, is kept and nothing is posted. The
  // refusal check comes second, so it is not reached in that case.
  if (!rtl::Trim(editDomainID.Text()).empty() || StopForRefusedSession()) return;
  TBusyCursor busy;
  ReportPostFailure(panel::RequestDomainList(WebBrowser, SessionID), "Go to domain list");
  editDomainID.SetText(FindDomainID(WebBrowser, editUserName.Text()));
}

void TfrmVelmoraDynDNS::btnSetDomainIPClick(TObject*) {
  if (StopForRefusedSession()) return;
  TBusyCursor busy;
  // These boxes are filled by the external IP step, so an address typed into editIP has no effect
  // here until that step has run again.
  const panel::Octets ip = {editIP0.Text(), editIP1.Text(), editIP2.Text(), editIP3.Text()};
  // Checked ahead of both posts, so that input which fails the check sends nothing to the panel.
  panel::CheckDnsInputs(ip, editDomainID.Text());
  ReportPostFailure(panel::PostSelection(WebBrowser, SessionID, editDomainID.Text()),
                    "FAILED TO REACH THE SET IP PAGE", panel::WrongDomainIDHint());
  // Only a refused login stops here; any other failure of the selection has been reported, and the
  // DNS post still follows.
  if (refusal_.Refused()) return;
  ReportPostFailure(panel::PostDnsSettings(WebBrowser, SessionID, ip, editUserName.Text()),
                    "FAILED TO SET IP", panel::WrongDomainIDHint());
}

// A null Sender marks the unattended run: it shows no message boxes, and a change goes to the
// journal instead.
void TfrmVelmoraDynDNS::btnDoItAllClick(TObject* Sender) {
  btnGetExternalIP.Click();
  // Read after the external IP step, which may just have filled a blank box.
  const AnsiString Address = editIP.Text();
  const AnsiString Domain = editUserName.Text();
  AnsiString Resolved;
  if (address::DomainResolvesToIP(Domain, Address, &Resolved)) {
    if (Sender) ShowMessage("Domain already matches IP address.  Nothing to do.");
    return;
  }
  // Reset for each full update, so that a failed post in an earlier run or a single step does not
  // keep this one out of the journal.
  post_failed_ = false;
  btnGetSessionID.Click();
  btnLogin.Click();
  if (refusal_.Refused()) return;
  if (editDomainID.Text().empty()) btnGetDomainID.Click();
  if (refusal_.Refused()) return;
  btnSetDomainIP.Click();
  if (Sender && !refusal_.Refused()) ShowMessage("Done! Velmora will process this change shortly.");
  // The journal keeps the record of each change of address that the panel took.
  if (!Sender && !post_failed_)
    Application->NoteInJournal("Updated " + Domain + " from " + Resolved + " to " + Address);
}

void TfrmVelmoraDynDNS::FormActivate(TObject*) {
  // A window can be activated many times, but the command line must run once. The flag is set
  // before the work starts, so an activation during the update's page waits does not start a
  // second one.
  if (command_line_seen_) return;
  command_line_seen_ = true;
  const int count = Application->ParamCount();
  if (app::IsUnattended(count)) {
    editUserName.SetText(Application->ParamStr(1));
    AnsiString password = Application->ParamStr(2);
    editPassword.SetText(password);
    // The login reads the password from the edit box, so both the local copy and the application's
    // parameter can go before the update begins.
    rtl::WipeString(password);
    Application->ForgetParam(2);
    // Set after the domain name, whose change handler empties this box.
    editDomainID.SetText(Application->ParamStr(3));
    btnDoItAllClick(nullptr);
    Application->Terminate();
  } else if (count > 0) {
    // Reached with one, two or more than three arguments. Usage outranks error in TRunStatus, so
    // the ExitError noted when the exception is handled leaves the exit status at 2.
    RunStatus.Note(app::ExitUsage);
    throw rtl::Exception("Syntax Error: BrinkwellDomainUpdater DOMAIN PASSWORD DOMAINID");
  }
}

void TfrmVelmoraDynDNS::WebBrowserBeforeNavigate2(TObject*, void*, const variant::OleVariant& URL,
                                                  const variant::OleVariant& Flags,
                                                  const variant::OleVariant& TargetFrameName,
                                                  const variant::OleVariant& PostData,
                                                  const variant::OleVariant& Headers,
                                                  bool& Cancel) {
  if (!xboxShowNavigationData.Checked()) return;
  // Each navigation replaces the text of the one before, so the memo shows the latest only.
  memoHeaders.SetText(
      diagnostics::NavigationDataText(URL, Flags, TargetFrameName, PostData, Headers, Cancel));
}
