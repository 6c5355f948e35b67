// The engine: Qt Network for HTTP, TLS and cookies; gumbo for the document.
#include "browser/WebBrowser.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vcl/Forms.h"

namespace browser {

namespace {

QString ErrorPage(const QString& url, const QString& reason) {
  return QStringLiteral(
             "<html><head><title>Navigation failed</title></head><body><h1>The page could not "
             "be loaded</h1><p>%1</p><p>%2</p></body></html>")
      .arg(url.toHtmlEscaped(), reason.toHtmlEscaped());
}

// A post's body as Qt reads it: straight from the browser's own buffer, which is wiped once
// the navigation ends, and readable once only. Qt sends a request again when its connection
// closes before the answer, rewinding the body first; this one refuses to rewind, so Qt
// fails the post instead of sending it a second time.
class PostBody : public QIODevice {
 public:
  PostBody(const std::vector<char>& bytes, QObject* parent) : QIODevice(parent), bytes_(bytes) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(bytes_.size()); }
  bool seek(qint64 pos) override { return pos == this->pos() && QIODevice::seek(pos); }
  bool reset() override { return seek(0); }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = std::min(max, size() - pos());
    if (n <= 0) return pos() >= size() ? -1 : 0;
    std::memcpy(data, bytes_.data() + pos(), static_cast<size_t>(n));
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const std::vector<char>& bytes_;
};

template <typename Byte>
void Wipe(std::vector<Byte>& bytes) {
  rtl::WipeBytes(bytes.data(), bytes.size());
  bytes.clear();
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
  QList<std::pair<QByteArray, QByteArray>> headers;  // the caller's, sent on every hop
  // The post's body: the one copy the browser holds, read by Qt from here (PostBody) and
  // wiped as soon as the navigation ends, whichever way.
  std::vector<char> post_body;
  QByteArray body;  // the answer so far, as Qt decoded it
  // Counts navigations; a parse hands its document only to the navigation it was for. Read
  // and written on the GUI thread only: a parse thread carries its own copy of the count.
  quint64 navigation = 0;
  int ready_state = READYSTATE_UNINITIALIZED;
  bool failed = false;
  QString cause;
  int failed_status = 0;  // of a server's answer of 400 or above that failed the navigation
  std::shared_ptr<IHTMLDocument2> document;
  QElapsedTimer idle;  // since the last answer ended: how long its connection has waited
  // A large page is parsed on a thread of its own, so the GUI thread and the waits never block
  // on it. The thread owns what it reads and posts its document through `mailbox`; nothing
  // here waits for it: setting `cancel` makes the parse stop at gumbo's next allocation.
  struct Mailbox {
    std::mutex lock;
    QObject* to = nullptr;  // null once the browser is gone
  };
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  Impl();
  ~Impl();
  void Start(const QUrl& url, std::vector<char>* post, const QString& headers);
  void Request();
  void Abandon();
  bool Redirected(QNetworkReply* r, const QUrl& target);
  bool Read(QNetworkReply* r);
  void Finished(QNetworkReply* r);
  void Fail(const QUrl& url, const QString& reason);
  void Parse(const QString& content_type, const QUrl& url, const QString& failure);
  void Deliver(quint64 id, const QUrl& url, std::shared_ptr<IHTMLDocument2> parsed,
               const QString& failure);
  void CancelParse();
  void Show();
};

namespace {

const QString kTooLarge = QStringLiteral("The page is larger than the browser accepts.");
// A page up to this size parses in well under a millisecond, less than handing it to a
// parser thread and back costs, and a hostile one ends within the parse's limits in tens of
// milliseconds (0.1 s of CPU at most, kParseNanosFloor); a larger one (a long domain list, a
// hostile page) is parsed on a thread of its own, so the window never waits on it.
constexpr qsizetype kParseHereBytes = 16 * 1024;
// As browsers allow; a panel needs one or two.
constexpr int kMaxRedirects = 20;
// How far Qt reads and decodes ahead of Read: a compressed answer is inflated only as Read
// takes it, so a bomb costs no more than kMaxPageBytes of inflating.
constexpr qint64 kReadAheadBytes = 64 * 1024;
const QString kMalformed = QStringLiteral("The server's answer was cut short or malformed");
// A post that follows a pause of more than this goes on a new connection. A server whose
// keep-alive ran out may announce its close and yet hold the connection open a while,
// reading and dropping whatever comes (the stand-ins' HTTP library does, from 0.18 on): Qt
// reuses such a connection, and a post sent on it is lost, since the browser never sends a
// post again. Half a second is under the shortest keep-alive servers use (the stand-ins':
// one second); back-to-back posts, an unattended run's, keep their connection.
constexpr qint64 kPostReuseIdleMs = 500;

// Why a certificate chain was refused during the handshake, when OpenSSL refused it for its
// security level (Qt then says only "Unknown error"): a signature made with SHA-1 or MD5, or
// an RSA or DSA key under 2,048 bits. Empty when none of the chain is weak that way.
QString WeakCertificateCause(const QList<QSslCertificate>& chain) {
  for (const QSslCertificate& cert : chain) {
    const QSslKey key = cert.publicKey();
    if ((key.algorithm() == QSsl::Rsa || key.algorithm() == QSsl::Dsa) && key.length() < 2048)
      return QStringLiteral("The site's certificate has a %1-bit %2 key, too weak to be accepted")
          .arg(key.length())
          .arg(key.algorithm() == QSsl::Rsa ? "RSA" : "DSA");
    // Qt has no call for the signature's algorithm; OpenSSL's printout names it.
    const QString text = cert.toText();
    const auto at = text.indexOf(QStringLiteral("Signature Algorithm:"));
    const QString algorithm =
        at < 0 ? QString() : text.mid(at + 20, text.indexOf('\n', at) - at - 20).trimmed();
    const QString lower = algorithm.toLower();
    if (lower.contains("sha1") || lower.contains("md5"))
      return QStringLiteral(
                 "The site's certificate is signed with %1 (%2), too weak to be accepted")
          .arg(lower.contains("md5") ? "MD5" : "SHA-1", algorithm);
  }
  return {};
}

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
  mailbox->to = &network;
  network.setCookieJar(new QNetworkCookieJar(&network));
  // The browser follows redirects itself (Finished, Redirected): each hop is checked, and a
  // post's body goes out once a hop, never resent by Qt.
  network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

TWebBrowser::Impl::~Impl() {
  Abandon();
  // A parse still running stops on its own; what it posted before is dropped with `network`.
  std::lock_guard hold(mailbox->lock);
  mailbox->to = nullptr;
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

  // The handler's copy of the body goes now; the browser keeps one of its own.
  // (post_arg is this function's own, so its bytes may be written.)
  if (post_arg.Is<variant::ByteArray>())
    Wipe(const_cast<variant::ByteArray&>(post_arg.As<variant::ByteArray>()).Data);
  std::vector<char> body;
  if (is_post) {
    const auto& bytes = post.As<variant::ByteArray>().Data;
    body.assign(bytes.begin(), bytes.end());
  }
  d_->Start(url, is_post ? &body : nullptr,
            QString::fromStdU16String(headers_arg.As<std::u16string>()));
}

void TWebBrowser::Impl::CancelParse() {
  cancel->store(true);
  cancel = std::make_shared<std::atomic<bool>>(false);
}

void TWebBrowser::Impl::Abandon() {
  CancelParse();
  if (reply) {
    QNetworkReply* old = reply;
    reply = nullptr;
    old->disconnect();
    old->abort();
    old->deleteLater();
  }
  Wipe(post_body);
}

void TWebBrowser::Impl::Start(const QUrl& url, std::vector<char>* post, const QString& text) {
  Abandon();
  ++navigation;
  body.clear();
  start_url = current_url = url;
  is_post = post != nullptr;
  if (post) post_body.swap(*post);
  if (is_post && idle.isValid() && idle.elapsed() > kPostReuseIdleMs)
    network.clearConnectionCache();
  method = is_post ? "POST" : "GET";
  visited = {method + ' ' + url.toString()};
  ready_state = READYSTATE_LOADING;
  failed = false;
  cause.clear();
  failed_status = 0;
  headers.clear();
  for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const auto colon = line.indexOf(':');
    if (colon <= 0) continue;
    headers.append(
        {line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toLatin1()});
  }
  Request();
}

void TWebBrowser::Impl::Request() {
  QNetworkRequest request(current_url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BrinkwellDomainUpdater/1.0"));
  // Qt's own bomb check goes by the compression ratio and would refuse a long, repetitive
  // domain list; the decoded size is counted against kMaxPageBytes in Read instead.
  request.setDecompressedSafetyCheckThreshold(-1);
  const bool post = method == "POST";
  for (const auto& [name, value] : headers)
    // A post turned into a GET leaves its body's headers behind.
    if (post || name.compare("Content-Type", Qt::CaseInsensitive) != 0)
      request.setRawHeader(name, value);
  QNetworkReply* r;
  if (post) {
    request.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qint64>(post_body.size()));
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new PostBody(post_body, nullptr);
    r = network.post(request, device);
    device->setParent(r);
  } else {
    r = network.get(request);
  }
  reply = r;
  // Qt reads no further ahead of Read than this, so a compressed bomb is inflated only as far
  // as Read takes it.
  r->setReadBufferSize(kReadAheadBytes);
  // A post starts in Qt's HTTP thread from the event queue, and that start takes no size set
  // before it: set it again right behind the start in the same queue, so it holds from the
  // first byte of the answer, however late this thread comes to the answer's headers.
  if (post)
    QMetaObject::invokeMethod(
        r, [r] { r->setReadBufferSize(kReadAheadBytes); }, Qt::QueuedConnection);
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [this, r] {
    if (r != reply) return;
    // Again, now that Qt's HTTP thread serves the request: a post starts there only after
    // this function returns, and takes no size set before.
    r->setReadBufferSize(kReadAheadBytes);
    // Qt drops every header of an answer when one of them is malformed (a line beyond 8 KiB,
    // more than 100 of them, a bad name) and reads on as if the answer had no length; no
    // real server sends an answer without a single header.
    if (r->rawHeaderList().isEmpty()) {
      Abandon();
      Fail(current_url, kMalformed);
      return;
    }
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    const bool redirect = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 3;
    if (!redirect && length.isValid() && length.toLongLong() > kMaxPageBytes) {
      Abandon();
      Fail(current_url, kTooLarge);
    }
  });
  QObject::connect(r, &QNetworkReply::readyRead, r, [this, r] { Read(r); });
  QObject::connect(r, &QNetworkReply::finished, r, [this, r] { Finished(r); });
}

bool TWebBrowser::Impl::Redirected(QNetworkReply* r, const QUrl& to) {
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
    refusal = QStringLiteral("Too many redirects (%1)");
  else if (is_post && !SameOrigin(start_url, target))
    // A 307 or 308 would send the form, password and all, to whoever the server names.
    refusal = QStringLiteral("The server redirected the post to another site (%1)");
  if (!refusal.isEmpty()) {
    Fail(current_url, refusal.arg(SiteOf(target)));
    return false;
  }
  current_url = target;
  method = next_method;
  visited.append(hop);
  return true;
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
  idle.start();
  if (!Read(r)) return;  // too large: already failed
  reply = nullptr;
  r->deleteLater();
  const QUrl url = r->url();
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const auto error = r->error();
  const QString type = r->header(QNetworkRequest::ContentTypeHeader).toString();
  const QString answered =
      QStringLiteral("The server answered HTTP %1 %2")
          .arg(status)
          .arg(r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
          .trimmed();
  // Qt rewinds a post's body on a 307 or 308 even when it is not to follow it, and PostBody
  // refuses: that error is only Qt's, the answer is the redirect.
  const bool redirect_answer =
      status / 100 == 3 && r->hasRawHeader("Location") &&
      (error == QNetworkReply::NoError ||
       (error == QNetworkReply::ContentReSendError && (status == 307 || status == 308)));
  if (redirect_answer) {
    body.clear();
    if (Redirected(r, QUrl::fromEncoded(r->rawHeader("Location")))) Request();
    return;
  }
  // No hop follows: the post's body is done with, whichever way the navigation ends.
  Wipe(post_body);
  if (error == QNetworkReply::NoError && status / 100 == 2 && status != 204 && status != 205) {
    // Qt takes a chunk size it cannot read for the last chunk and ends the body there
    // without a word: an answer that promised a page and brought no byte of it is no page.
    if (body.isEmpty()) {
      Fail(url, r->rawHeader("Transfer-Encoding").toLower().contains("chunked")
                    ? kMalformed
                    : answered + QStringLiteral(", with no page"));
      return;
    }
    Parse(type, url, {});
  } else if (error == QNetworkReply::NoError && status != 0) {
    // 1xx, 204, 205, a 3xx with nowhere to go: no page to show.
    Fail(url, answered);
  } else if (status >= 400 && IsStatusError(error)) {
    // The server's own page stays the document (a login form may come with a 401); the
    // navigation still failed.
    failed_status = status;
    Parse(type, url, answered);
  } else if (method == "POST" && status == 0 &&
             (error == QNetworkReply::ContentReSendError ||
              error == QNetworkReply::RemoteHostClosedError)) {
    Fail(url, QStringLiteral(
                  "The connection closed before the server answered the post; it was not sent "
                  "again, and whether the server acted on it is unknown"));
  } else if (error == QNetworkReply::SslHandshakeFailedError &&
             r->errorString().endsWith(QStringLiteral("Unknown error"))) {
    const QString why = WeakCertificateCause(r->sslConfiguration().peerCertificateChain());
    Fail(url, why.isEmpty() ? r->errorString() : why);
  } else {
    Fail(url, r->errorString());
  }
}

void TWebBrowser::Impl::Fail(const QUrl& url, const QString& reason) {
  body.clear();
  Wipe(post_body);
  failed = true;
  cause = reason;
  failed_status = 0;
  document = IHTMLDocument2::Parse(ErrorPage(url.toString(), reason).toUtf8(),
                                   QStringLiteral("text/html; charset=utf-8"), url);
  Show();
}

void TWebBrowser::Impl::Parse(const QString& content_type, const QUrl& url,
                              const QString& failure) {
  const quint64 id = navigation;
  if (body.size() <= kParseHereBytes) {
    Deliver(id, url, IHTMLDocument2::Parse(std::exchange(body, {}), content_type, url), failure);
    return;
  }
  std::thread([this, id, page = std::exchange(body, {}), content_type, url, failure,
               mailbox = mailbox, cancel = cancel] {
    auto parsed = IHTMLDocument2::Parse(page, content_type, url, cancel.get());
    if (cancel->load()) return;
    std::lock_guard hold(mailbox->lock);
    if (!mailbox->to) return;
    QMetaObject::invokeMethod(
        mailbox->to, [this, id, url, parsed, failure] { Deliver(id, url, parsed, failure); },
        Qt::QueuedConnection);
  }).detach();
}

void TWebBrowser::Impl::Deliver(quint64 id, const QUrl& url, std::shared_ptr<IHTMLDocument2> parsed,
                                const QString& failure) {
  if (id != navigation) return;
  if (!parsed) {
    Fail(url, kPageTooComplex);
    return;
  }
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

int TWebBrowser::FailedStatus() const { return d_->failed ? d_->failed_status : 0; }

void TWebBrowser::NoteTimedOut(int seconds) {
  if (d_->ready_state >= READYSTATE_COMPLETE || d_->failed) return;
  d_->cause = QStringLiteral("No complete answer within %1 seconds").arg(seconds);
  // Given up: nothing of this navigation arrives later, and its connection goes.
  d_->Abandon();
  ++d_->navigation;
  d_->body.clear();
}
std::shared_ptr<IHTMLDocument2> TWebBrowser::Document() const { return d_->document; }

}  // namespace browser
