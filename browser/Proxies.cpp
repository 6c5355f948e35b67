// Qt asks the system (libproxy on Linux) on a thread of its own, and the asking thread waits
// for the answer on every request: a round trip between threads on the way to each request,
// and before the first one that thread's start too.
#include "browser/Proxies.h"

#include <QMutex>
#include <QNetworkProxyFactory>
#include <QThreadPool>
#include <chrono>
#include <future>
#include <map>
#include <memory>

namespace browser {

namespace {

using Answer = std::shared_future<QList<QNetworkProxy>>;
using Clock = std::chrono::steady_clock;

// As long as Qt keeps a host's address: a window left open sees changed settings soon.
constexpr auto kAnswerLifetime = std::chrono::seconds(60);

bool AsksBySite(const QNetworkProxyQuery& query) {
  return query.queryType() == QNetworkProxyQuery::UrlRequest &&
         query.url().scheme() == QLatin1String("https");
}

QString Key(const QNetworkProxyQuery& query) {
  if (!AsksBySite(query) && query.queryType() == QNetworkProxyQuery::UrlRequest)
    return query.url().toString();
  return QStringLiteral("%1 %2://%3:%4")
      .arg(static_cast<int>(query.queryType()))
      .arg(query.protocolTag(), query.peerHostName())
      .arg(query.peerPort());
}

// Of an https address only its site goes to the system, as browsers pass no more of it to a
// proxy script, so that one answer stands for the whole site.
QNetworkProxyQuery Asked(const QNetworkProxyQuery& query) {
  if (!AsksBySite(query)) return query;
  QUrl site = query.url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                   QUrl::RemoveUserInfo);
  site.setPath(QStringLiteral("/"));
  QNetworkProxyQuery asked(query);
  asked.setUrl(site);
  return asked;
}

class PerSiteFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    return Find(query, false).get();
  }

  // The answer for the query: held, being asked, or asked now (on a worker thread when
  // `ahead`, so that the caller need not wait for it).
  Answer Find(const QNetworkProxyQuery& query, bool ahead) {
    const QString key = Key(query);
    const auto now = Clock::now();
    QMutexLocker lock(&mutex_);
    if (auto it = answers_.find(key); it != answers_.end()) {
      if (now - it->second.asked < kAnswerLifetime) return it->second.answer;
      answers_.erase(it);
    }
    auto promise = std::make_shared<std::promise<QList<QNetworkProxy>>>();
    Answer answer = promise->get_future().share();
    answers_.emplace(key, Held{answer, now});
    lock.unlock();
    auto ask = [promise, asked = Asked(query)] {
      promise->set_value(QNetworkProxyFactory::systemProxyForQuery(asked));
    };
    // The global pool is waited for before the application goes, so no answer is still
    // being asked while Qt's own proxy machinery is torn down.
    if (!ahead || !QThreadPool::globalInstance()->tryStart(ask)) ask();
    return answer;
  }

 private:
  struct Held {
    Answer answer;
    Clock::time_point asked;
  };
  QMutex mutex_;
  std::map<QString, Held> answers_;
};

PerSiteFactory* Factory() {
  // Qt owns the factory once it is set, and deletes it as the process ends.
  static PerSiteFactory* factory = [] {
    auto* f = new PerSiteFactory;
    QNetworkProxyFactory::setApplicationProxyFactory(f);
    return f;
  }();
  return factory;
}

}  // namespace

void UseSystemProxiesPerSite() { Factory(); }

void PrefetchProxies(const QUrl& url) { Factory()->Find(QNetworkProxyQuery(url), true); }

}  // namespace browser
