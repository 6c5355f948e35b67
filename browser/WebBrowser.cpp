// The engine: Qt Network for HTTP, TLS and cookies; gumbo for the document.
#include "browser/WebBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/vcl/Forms.h"

namespace browser {

namespace {

QString ErrorPage(const QString& url, const QString& reason) {
  return QStringLiteral(
             "<html><head><title>Navigation failed</title></head><body><h1>The page could not "
             "be loaded</h1><p>%1</p><p>%2</p></body></html>")
      .arg(url.toHtmlEscaped(), reason.toHtmlEscaped());
}

}  // namespace

struct TWebBrowser::Impl {
  TWebBrowser* self;
  QNetworkAccessManager network;
  QPointer<QNetworkReply> reply;
  QUrl start_url, current_url;  // where the navigation began, and the hop it is at
  bool is_post = false;         // the navigation began as a post
  QByteArray method;            // of the current hop: a 301 to 303 turns a post into a GET
  QStringList visited;          // method and address of every hop, to end loops at once
  QByteArray body;              // the answer so far, as Qt decoded it
  // Counts navigations; a parse hands its document only to the navigation it was for.
  std::atomic<quint64> navigation = 0;
  int ready_state = READYSTATE_UNINITIALIZED;
  bool failed = false;
  QString cause;
  std::shared_ptr<IHTMLDocument2> document;
  // Parses run here, one at a time, so the GUI thread and the waits never block on one.
  QThreadPool parser;

  Impl();
  ~Impl();
  void Start(const QUrl& url, const QByteArray* post, const QString& headers);
  void Abandon();
  void Redirected(QNetworkReply* r, const QUrl& target);
  bool Read(QNetworkReply* r);
  void Finished(QNetworkReply* r);
  void Fail(const QUrl& url, const QString& reason);
  void Parse(const QString& content_type, const QUrl& url, const QString& failure);
  void Deliver(quint64 id, std::shared_ptr<IHTMLDocument2> parsed, const QString& failure);
  void Show();
};

namespace {

const QString kTooLarge = QStringLiteral("The page is larger than the browser accepts.");
// A page up to this size parses in well under a millisecond, less than handing it to the
// parser thread and back costs; a larger one (a long domain list, a hostile page) is parsed
// there, so the window never waits on it.
constexpr qsizetype kParseHereBytes = 16 * 1024;
// As browsers allow; a panel needs one or two.
constexpr int kMaxRedirects = 20;

bool SameOrigin(const QUrl& a, const QUrl& b) {
  const auto default_port = [](const QUrl& u) { return u.scheme() == "https" ? 443 : 80; };
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port(default_port(a)) == b.port(default_port(b));
}

// A redirect target as a cause may show it: its site only, as the path and query may hold
// a session.
QString SiteOf(const QUrl& url) {
  return url
      .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString();
}

// Qt's errors for an answer whose status is 400 or above; its body is then the server's page.
bool IsStatusError(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ContentAccessDenied &&
          error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::InternalServerError &&
          error <= QNetworkReply::UnknownServerError);
}

}  // namespace

TWebBrowser::Impl::Impl() {
  parser.setMaxThreadCount(1);
  network.setCookieJar(new QNetworkCookieJar(&network));
  // Each redirect is checked in Redirected before it is followed.
  network.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

TWebBrowser::Impl::~Impl() {
  Abandon();
  // A parse still running finishes before anything it posts to goes; what it posted is
  // dropped with `network`.
  parser.clear();
  parser.waitForDone();
}

TWebBrowser::TWebBrowser(const char* name) : vcl::TControl(name), d_(std::make_unique<Impl>()) {
  d_->self = this;
}

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::Navigate(const QString& URL, const OleVariant& Flags,
                           const OleVariant& TargetFrameName, const OleVariant& PostData,
                           const OleVariant& Headers) {
  const QUrl url(URL, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
    throw rtl::Exception("The address " + variant::WideToAnsi(URL.toStdU16String()) +
                         " cannot be opened");

  const OleVariant& post = PostData.Deref();
  const bool is_post = post.Is<variant::ByteArray>();
  auto text_or_empty = [](const OleVariant& v) {
    return v.Deref().Is<std::u16string>() ? v.Deref() : OleVariant(std::u16string());
  };
  OleVariant url_arg(URL.toStdU16String());
  OleVariant flags_arg = Flags.Deref().Is<std::int32_t>() ? Flags.Deref() : OleVariant(0);
  OleVariant frame_arg = text_or_empty(TargetFrameName);
  OleVariant post_arg = is_post ? post : OleVariant();
  OleVariant headers_arg = text_or_empty(Headers);
  bool cancel = false;
  if (OnBeforeNavigate2)
    OnBeforeNavigate2(this, this, OleVariant::RefTo(url_arg), OleVariant::RefTo(flags_arg),
                      OleVariant::RefTo(frame_arg), OleVariant::RefTo(post_arg),
                      OleVariant::RefTo(headers_arg), cancel);
  if (cancel) return;

  QByteArray body;
  if (is_post) {
    const auto& bytes = post.As<variant::ByteArray>().Data;
    body = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
  }
  d_->Start(url, is_post ? &body : nullptr,
            QString::fromStdU16String(headers_arg.As<std::u16string>()));
}

void TWebBrowser::Impl::Abandon() {
  if (!reply) return;
  QNetworkReply* old = reply;
  reply = nullptr;
  old->disconnect();
  old->abort();
  old->deleteLater();
}

void TWebBrowser::Impl::Start(const QUrl& url, const QByteArray* post, const QString& headers) {
  Abandon();
  ++navigation;
  parser.clear();
  body.clear();
  start_url = current_url = url;
  is_post = post != nullptr;
  method = is_post ? "POST" : "GET";
  visited = {method + ' ' + url.toString()};
  ready_state = READYSTATE_LOADING;
  failed = false;
  cause.clear();

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BrinkwellDomainUpdater/1.0"));
  // Qt's own bomb check goes by the compression ratio and would refuse a long, repetitive
  // domain list; the decoded size is counted against kMaxPageBytes in Read instead.
  request.setDecompressedSafetyCheckThreshold(-1);
  for (const QString& line : headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const auto colon = line.indexOf(':');
    if (colon <= 0) continue;
    request.setRawHeader(line.left(colon).trimmed().toLatin1(),
                         line.mid(colon + 1).trimmed().toLatin1());
  }
  QNetworkReply* r = post ? network.post(request, *post) : network.get(request);
  reply = r;
  QObject::connect(r, &QNetworkReply::redirected, r,
                   [this, r](const QUrl& target) { Redirected(r, target); });
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [this, r] {
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    const bool redirect = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 3;
    if (r == reply && !redirect && length.isValid() && length.toLongLong() > kMaxPageBytes) {
      Abandon();
      Fail(current_url, kTooLarge);
    }
  });
  QObject::connect(r, &QNetworkReply::readyRead, r, [this, r] { Read(r); });
  QObject::connect(r, &QNetworkReply::finished, r, [this, r] { Finished(r); });
}

void TWebBrowser::Impl::Redirected(QNetworkReply* r, const QUrl& to) {
  if (r != reply) return;
  const QUrl target = current_url.resolved(to);
  const QString scheme = target.scheme();
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray next_method = status == 307 || status == 308 ? method : QByteArray("GET");
  const QString hop = next_method + ' ' + target.toString();
  QString refusal;
  if (scheme != "https" && scheme != "http")
    refusal = QStringLiteral("The server redirected to an address the browser does not open (%1)");
  else if (current_url.scheme() == "https" && scheme == "http")
    refusal = QStringLiteral("The server redirected to an unencrypted address (%1)");
  else if (visited.contains(hop))
    refusal = QStringLiteral("The server redirected in a loop (%1)");
  else if (visited.size() > kMaxRedirects)
    refusal = QStringLiteral("The server redirected too many times (%1)");
  else if (is_post && !SameOrigin(start_url, target))
    // A 307 or 308 would send the form, password and all, to whoever the server names.
    refusal = QStringLiteral("The server redirected the post to another site (%1)");
  if (!refusal.isEmpty()) {
    Abandon();
    Fail(current_url, refusal.arg(SiteOf(target)));
    return;
  }
  current_url = target;
  method = next_method;
  visited.append(hop);
  emit r->redirectAllowed();
}

bool TWebBrowser::Impl::Read(QNetworkReply* r) {
  if (r != reply) return false;
  // One byte past the limit is enough to know; read() would reserve all it is allowed.
  body += r->read(std::min(r->bytesAvailable(), kMaxPageBytes - body.size() + 1));
  if (body.size() <= kMaxPageBytes) return true;
  body.clear();
  Abandon();
  Fail(current_url, kTooLarge);
  return false;
}

void TWebBrowser::Impl::Finished(QNetworkReply* r) {
  if (r != reply) {
    r->deleteLater();
    return;
  }
  if (!Read(r)) return;  // too large: already failed
  reply = nullptr;
  r->deleteLater();
  const QUrl url = r->url();
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const auto error = r->error();
  const QString type = r->header(QNetworkRequest::ContentTypeHeader).toString();
  if (error == QNetworkReply::NoError && status != 0 && status < 400) {
    Parse(type, url, {});
  } else if (status >= 400 && IsStatusError(error)) {
    // The server's own page stays the document (a login form may come with a 401); the
    // navigation still failed.
    Parse(type, url,
          QStringLiteral("The server answered HTTP %1 %2")
              .arg(status)
              .arg(r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
              .trimmed());
  } else if (error == QNetworkReply::TooManyRedirectsError) {
    Fail(url, QStringLiteral("The server redirected too many times"));
  } else {
    Fail(url, r->errorString());
  }
}

void TWebBrowser::Impl::Fail(const QUrl& url, const QString& reason) {
  body.clear();
  failed = true;
  cause = reason;
  document = IHTMLDocument2::Parse(ErrorPage(url.toString(), reason).toUtf8(),
                                   QStringLiteral("text/html; charset=utf-8"), url);
  Show();
}

void TWebBrowser::Impl::Parse(const QString& content_type, const QUrl& url,
                              const QString& failure) {
  const quint64 id = navigation;
  if (body.size() <= kParseHereBytes) {
    Deliver(id, IHTMLDocument2::Parse(std::exchange(body, {}), content_type, url), failure);
    return;
  }
  parser.start([this, id, page = std::exchange(body, {}), content_type, url, failure] {
    if (navigation != id) return;
    auto parsed = IHTMLDocument2::Parse(page, content_type, url);
    QMetaObject::invokeMethod(
        &network, [this, id, parsed, failure] { Deliver(id, parsed, failure); },
        Qt::QueuedConnection);
  });
}

void TWebBrowser::Impl::Deliver(quint64 id, std::shared_ptr<IHTMLDocument2> parsed,
                                const QString& failure) {
  if (id != navigation) return;
  document = std::move(parsed);
  if (failure.isEmpty()) {
    ready_state = READYSTATE_COMPLETE;
  } else {
    failed = true;
    cause = failure;
  }
  Show();
}

void TWebBrowser::Impl::Show() { self->Changed(vcl::chContent); }

int TWebBrowser::ReadyState() const { return d_->ready_state; }
bool TWebBrowser::NavigationFailed() const { return d_->failed; }
QString TWebBrowser::FailureCause() const { return d_->cause; }

void TWebBrowser::NoteTimedOut(int seconds) {
  if (d_->ready_state >= READYSTATE_COMPLETE || d_->failed) return;
  d_->cause = QStringLiteral("No complete answer within %1 seconds").arg(seconds);
  // Given up: nothing of this navigation arrives later, and its connection goes.
  d_->Abandon();
  ++d_->navigation;
  d_->parser.clear();
  d_->body.clear();
}
std::shared_ptr<IHTMLDocument2> TWebBrowser::Document() const { return d_->document; }

}  // namespace browser
