// The page view renders lazily: only while it can be seen, and never inside the navigation
// that loaded the page, so a page it is slow to lay out cannot hold a wait. At the window's
// design size the browser area has no height, so the view itself is made only once the user
// makes the window taller: a text browser costs as much to create as the rest of the window.
#include "gui/PageView.h"

#include <QTextBrowser>
#include <QTimer>

#include "browser/ViewHtml.h"
#include "browser/WebBrowser.h"
#include "platform/vcl/Forms.h"

namespace gui {

using browser::TWebBrowser;

namespace {

class PageView : public QTextBrowser {
 public:
  PageView(TWebBrowser& browser, QWidget* parent) : QTextBrowser(parent), browser_(browser) {
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
      const auto document = browser_.Document();
      const QUrl base = document ? QUrl(document->url()) : QUrl();
      const QString target = base.resolved(link).toString(QUrl::FullyEncoded);
      vcl::Application->InvokeStep([this, target] {
        browser_.Navigate(target, variant::OleVariant(browser::navNoHistory));
      });
    });
  }

  // Nothing is fetched for images, styles or frames.
  QVariant loadResource(int, const QUrl&) override { return {}; }

  void Changed() {
    stale_ = true;
    QTimer::singleShot(0, this, [this] { RenderIfSeen(); });
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QTextBrowser::resizeEvent(e);
    RenderIfSeen();
  }
  void showEvent(QShowEvent* e) override {
    QTextBrowser::showEvent(e);
    RenderIfSeen();
  }

 private:
  void RenderIfSeen() {
    if (!stale_ || !isVisible() || height() <= 0) return;
    stale_ = false;
    const auto document = browser_.Document();
    if (!document) {
      clear();
      return;
    }
    setHtml(browser::ViewHtml(*document));
  }

  TWebBrowser& browser_;
  bool stale_ = true;
};

// The browser's area below the panel; it holds the view once it has room for one.
class PageArea : public QWidget {
 public:
  PageArea(TWebBrowser& browser, QWidget* parent) : QWidget(parent), browser_(browser) {}

  void Changed() {
    if (view_) view_->Changed();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (!view_ && height() > 0) {
      view_ = new PageView(browser_, this);
      view_->show();
    }
    if (view_) view_->setGeometry(rect());
  }

 private:
  TWebBrowser& browser_;
  PageView* view_ = nullptr;
};

}  // namespace

QWidget* CreatePageView(TWebBrowser& browser, QWidget* parent) {
  return new PageArea(browser, parent);
}

void PageChanged(TWebBrowser& browser) {
  if (auto* area = dynamic_cast<PageArea*>(browser.Widget())) area->Changed();
}

}  // namespace gui
