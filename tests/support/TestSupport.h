// What the tests share: certificates from a test CA made at run time, trusted in-process.
#pragma once

#include <string>

namespace testsupport {

struct TestCerts {
  std::string dir, ca, cert, key, rogue_cert, rogue_key;
};

// Made once per test process, in a temporary folder removed at exit.
const TestCerts& Certs();
// Trusts the test CA (and only it) for every TLS connection the program's code makes.
void TrustTestCA();
// The bodies of messages and errors boxes shown since the last call.
std::string TakeBoxes();
// The cause lines of those boxes, one a line, for the boxes that had one.
std::string TakeCauses();
// CPU time of the whole process so far, user and system, in seconds.
double CpuSeconds();

}  // namespace testsupport
