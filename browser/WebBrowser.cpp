// The engine: Qt Network for HTTP, TLS and cookies; gumbo for the document.
#include "browser/WebBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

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
  int ready_state = READYSTATE_UNINITIALIZED;
  bool failed = false;
  QString cause;
  std::shared_ptr<IHTMLDocument2> document;

  void Start(const QUrl& url, const QByteArray* post, const QString& headers);
  void Finished(QNetworkReply* r);
  void Fail(const QUrl& url, const QString& reason);
  void Show();
};

TWebBrowser::TWebBrowser(const char* name) : vcl::TControl(name), d_(std::make_unique<Impl>()) {
  d_->self = this;
  d_->network.setCookieJar(new QNetworkCookieJar(&d_->network));
  d_->network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

TWebBrowser::~TWebBrowser() {
  if (d_->reply) d_->reply->abort();
}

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

void TWebBrowser::Impl::Start(const QUrl& url, const QByteArray* post, const QString& headers) {
  if (reply) {
    QNetworkReply* old = reply;
    reply = nullptr;
    old->disconnect();
    old->abort();
    old->deleteLater();
  }
  ready_state = READYSTATE_LOADING;
  failed = false;
  cause.clear();

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BrinkwellDomainUpdater/1.0"));
  for (const QString& line : headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const auto colon = line.indexOf(':');
    if (colon <= 0) continue;
    request.setRawHeader(line.left(colon).trimmed().toLatin1(),
                         line.mid(colon + 1).trimmed().toLatin1());
  }
  QNetworkReply* r = post ? network.post(request, *post) : network.get(request);
  reply = r;
  QObject::connect(r, &QNetworkReply::downloadProgress, r, [r](qint64 received, qint64) {
    if (received > kMaxPageBytes) r->abort();
  });
  QObject::connect(r, &QNetworkReply::finished, r, [this, r] { Finished(r); });
}

void TWebBrowser::Impl::Finished(QNetworkReply* r) {
  r->deleteLater();
  if (r != reply) return;
  reply = nullptr;
  const QUrl url = r->url();
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (r->error() != QNetworkReply::NoError || status >= 400 || status == 0) {
    QString reason = r->errorString();
    if (r->error() == QNetworkReply::OperationCanceledError)
      reason = QStringLiteral("The page is larger than the browser accepts.");
    else if (status >= 400)
      reason = QStringLiteral("The server answered HTTP %1 %2")
                   .arg(status)
                   .arg(r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                   .trimmed();
    Fail(url, reason);
    return;
  }
  const QByteArray body = r->readAll();
  document =
      IHTMLDocument2::Parse(body, r->header(QNetworkRequest::ContentTypeHeader).toString(), url);
  ready_state = READYSTATE_COMPLETE;
  Show();
}

void TWebBrowser::Impl::Fail(const QUrl& url, const QString& reason) {
  failed = true;
  cause = reason;
  document = IHTMLDocument2::Parse(ErrorPage(url.toString(), reason).toUtf8(),
                                   QStringLiteral("text/html; charset=utf-8"), url);
  Show();
}

void TWebBrowser::Impl::Show() { self->Changed(vcl::chContent); }

int TWebBrowser::ReadyState() const { return d_->ready_state; }
bool TWebBrowser::NavigationFailed() const { return d_->failed; }
QString TWebBrowser::FailureCause() const { return d_->cause; }

void TWebBrowser::NoteTimedOut(int seconds) {
  if (d_->ready_state < READYSTATE_COMPLETE && !d_->failed)
    d_->cause = QStringLiteral("No complete answer within %1 seconds").arg(seconds);
}
std::shared_ptr<IHTMLDocument2> TWebBrowser::Document() const { return d_->document; }

}  // namespace browser
