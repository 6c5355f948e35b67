// bare-window: the reference for window start-up, a plain Qt Widgets window of the main
// window's size. Built as bare-window-text it also shows one line of text, and is linked
// with the libraries the program starts with: the least any window of this program could
// cost, since its first text pays for Qt's fonts and the program's network libraries load
// with it.
#include <QApplication>
#include <QWidget>
#ifdef BARE_WINDOW_TEXT
#include <QLabel>
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(501, 459);
  window.setWindowTitle("bare-window");
#ifdef BARE_WINDOW_TEXT
  QLabel label("Domain", &window);
  label.move(16, 16);
#endif
  window.show();
  return app.exec();
}
