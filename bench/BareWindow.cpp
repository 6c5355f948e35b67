// bare-window: the reference for window start-up, a plain Qt Widgets window of the main
// window's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(501, 459);
  window.setWindowTitle("bare-window");
  window.show();
  return app.exec();
}
