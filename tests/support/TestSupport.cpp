// Test certificates and the test programs' common start-up.
#include "tests/support/TestSupport.h"

#include <sys/resource.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {
// RecordBox appends to both; TakeBoxes and TakeCauses each empty their own, so taking the boxes
// leaves the causes for a later check.
std::string g_boxes, g_causes;

struct CertDir {
  TestCerts certs;
  CertDir() {
    // A writable array, because mkdtemp puts the folder's real name in place of the X's.
    char pattern[] = "/tmp/updater-certs-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    certs.dir = pattern;
    const std::string cmd = std::string(TEST_SUPPORT_DIR) + "/make-test-certs " + certs.dir;
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-test-certs failed");
    certs.ca = certs.dir + "/ca.pem";
    certs.cert = certs.dir + "/server.pem";
    certs.key = certs.dir + "/server.key";
    certs.rogue_cert = certs.dir + "/rogue.pem";
    certs.rogue_key = certs.dir + "/rogue.key";
  }
  ~CertDir() {
    // With an error code, a failed removal is ignored instead of throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(certs.dir, ec);
  }
};
}  // namespace

// The first call runs the script and later ones reuse its files. If it throws, the next call tries
// again.
const TestCerts& Certs() {
  static CertDir dir;
  return dir.certs;
}

void TrustTestCA() {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Replaces the list of authorities, so certificates from public ones fail too.
  config.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(Certs().ca)));
  QSslConfiguration::setDefaultConfiguration(config);
}

std::string TakeBoxes() {
  std::string out;
  out.swap(g_boxes);
  return out;
}

std::string TakeCauses() {
  std::string out;
  out.swap(g_causes);
  return out;
}

void RecordBox(bool error, const std::string& text, const std::string& cause) {
  g_boxes += (error ? "Error: " : "") + text + "\n";
  // Boxes without a cause add no line, so causes and boxes need not match line by line.
  if (!cause.empty()) g_causes += cause + "\n";
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace testsupport
