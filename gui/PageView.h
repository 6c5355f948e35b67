// The browser's view below the panel.
#pragma once

class QWidget;

namespace browser {
class TWebBrowser;
}

namespace gui {

// The view widget of `browser`: shows its page, and a click on a link is a navigation.
QWidget* CreatePageView(browser::TWebBrowser& browser, QWidget* parent);
// The browser has a new page: the view shows it when it is next visible.
void PageChanged(browser::TWebBrowser& browser);

}  // namespace gui
