// The browser's view below the panel (part of the GUI module).
#pragma once

class QWidget;

namespace browser {

class TWebBrowser;

// The view widget of `browser`: shows its page, and a click on a link is a navigation.
QWidget* CreatePageView(TWebBrowser& browser, QWidget* parent);
// The browser has a new page: the view shows it when it is next visible.
void PageChanged(TWebBrowser& browser);

}  // namespace browser
