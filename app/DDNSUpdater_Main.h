// The main window: every control, and the click handlers that run the update's stages.
#pragma once

#include "app/RunPolicy.h"
#include "browser/WebBrowser.h"
#include "panel/LoginCheck.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

using rtl::AnsiString;
using namespace vcl;

// The window's caption, which is the application's title too.
AnsiString MainCaption();

class TfrmVelmoraDynDNS : public TForm {
 public:
  TfrmVelmoraDynDNS();

  browser::TWebBrowser WebBrowser{"WebBrowser"};
  TPanel Panel1{"Panel1"};
  TEdit editUserName{"editUserName"};
  TEdit editPassword{"editPassword"};
  TEdit editIP0{"editIP0"};
  TEdit editIP1{"editIP1"};
  TEdit editIP2{"editIP2"};
  TEdit editIP3{"editIP3"};
  TButton btnGetExternalIP{"btnGetExternalIP"};
  TButton btnGetSessionID{"btnGetSessionID"};
  TButton btnLogin{"btnLogin"};
  TButton btnGetDomainID{"btnGetDomainID"};
  TButton btnSetDomainIP{"btnSetDomainIP"};
  TButton btnDoItAll{"btnDoItAll"};
  TMemo memoHeaders{"memoHeaders"};
  TEdit editDomainID{"editDomainID"};
  TLabel Label1{"Label1"};
  TLabel Label2{"Label2"};
  TLabel Label3{"Label3"};
  TLabel Label4{"Label4"};
  TEdit editIP{"editIP"};
  TBevel Bevel1{"Bevel1"};
  TLabel Label5{"Label5"};
  TImage Image1{"Image1"};
  TEdit editSessionID{"editSessionID"};
  TLabel Label6{"Label6"};
  TLabel Label8{"Label8"};
  TCheckBox xboxShowNavigationData{"xboxShowNavigationData"};

  void btnGetExternalIPClick(TObject* Sender);
  void btnGetSessionIDClick(TObject* Sender);
  void btnLoginClick(TObject* Sender);
  void btnGetDomainIDClick(TObject* Sender);
  void btnSetDomainIPClick(TObject* Sender);
  void btnDoItAllClick(TObject* Sender);
  void FormActivate(TObject* Sender);
  void editUserNameChange(TObject* Sender);
  void WebBrowserBeforeNavigate2(TObject* Sender, void* pDisp, const variant::OleVariant& URL,
                                 const variant::OleVariant& Flags,
                                 const variant::OleVariant& TargetFrameName,
                                 const variant::OleVariant& PostData,
                                 const variant::OleVariant& Headers, bool& Cancel);

  AnsiString ExtractSessionID(const AnsiString& Text);
  AnsiString FindDomainID(browser::TWebBrowser& Browser, const AnsiString& Domain);

  const AnsiString& CurrentSessionID() const { return SessionID; }

  // The statuses the run met, for its exit status.
  app::TRunStatus RunStatus;

 private:
  // A control-panel post did not finish, or the panel refused the login: the panel's steps
  // say so, and the exit status tells it too; `hint` follows the cause of an error answer.
  void ReportPostFailure(panel::PostOutcome outcome, const AnsiString& message,
                         const AnsiString& hint = {});
  // True, with the refusal said again, while a refused login stops the posts.
  bool StopForRefusedSession();

  AnsiString SessionID;
  panel::TLoginRefusal refusal_;
  bool post_failed_ = false;  // since the full update's first post
  bool command_line_seen_ = false;
};
