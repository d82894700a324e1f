// HTTPS when the service is given a certificate and a key.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#include "backend_fixture.h"

namespace rumble::backend::testing {
namespace {

// Writes a fresh self-signed certificate for 127.0.0.1 and its key as PEM files.
bool WriteSelfSigned(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from now for 3600 seconds, ample for one test.
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Naming the subject as issuer and signing with the certificate's own key makes it self-signed.
  // The signature covers the fields set above, so it has to come last.
  X509_set_issuer_name(cert, name);
  bool ok = X509_sign(cert, key, EVP_sha256()) > 0;
  FILE* certFile = std::fopen(certPath.c_str(), "w");
  FILE* keyFile = std::fopen(keyPath.c_str(), "w");
  // The && chain writes nothing once a step has failed. No cipher or passphrase is given, so the
  // key is stored unencrypted and can be loaded without a prompt.
  ok = ok && certFile != nullptr && keyFile != nullptr && PEM_write_X509(certFile, cert) == 1 &&
       PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Closing also flushes, so both files are complete before the service reads them.
  if (certFile != nullptr) std::fclose(certFile);
  if (keyFile != nullptr) std::fclose(keyFile);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

class HttpsBackendTest : public BackendTest {
 protected:
  // The files must exist before the base SetUp, which starts the service with them. If writing
  // fails, ASSERT leaves here and no service is started.
  void SetUp() override {
    ASSERT_TRUE(WriteSelfSigned((dir_.path() / "cert.pem").string(),
                                (dir_.path() / "key.pem").string()));
    BackendTest::SetUp();
  }
  void Customise(BackendOptions& options) override {
    options.certFile = (dir_.path() / "cert.pem").string();
    options.keyFile = (dir_.path() / "key.pem").string();
  }
};

TEST_F(HttpsBackendTest, ServesTheEndpointsOverTls) {
  // The fixture's own calls use plain HTTP, so this test needs a TLS client.
  httplib::SSLClient client("127.0.0.1", service_->Port());
  client.enable_server_certificate_verification(false);  // self-signed for the test
  client.set_connection_timeout(5);
  const httplib::Headers headers = {{"Authorization", web_api::BasicAuthorization(kCredential)}};
  auto reply = client.Get("/insertUser.php?username=tls&password=pw", headers);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  reply = client.Get("/getdata.php", headers);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"([{"PlayerName":"tls","Points":0}])");
  // The same request without the header: encryption does not replace the credential.
  reply = client.Get("/getdata.php");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);

  // Plain HTTP on the TLS port gets nowhere.
  EXPECT_EQ(Call("/getdata.php").status, 0);
}

// Both paths are set, so this is not the case of a missing key option: the files themselves do not
// exist. The start must fail rather than fall back to plain HTTP.
TEST(HttpsBackendStart, RefusesAnUnreadableCertificate) {
  TempDir dir;
  BackendOptions options;
  options.port = 0;
  options.dbPath = (dir.path() / "backend.db").string();
  options.credential = kCredential;
  options.certFile = (dir.path() / "missing-cert.pem").string();
  options.keyFile = (dir.path() / "missing-key.pem").string();
  BackendService service(options);
  std::string error;
  EXPECT_FALSE(service.Start(&error));
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

}  // namespace
}  // namespace rumble::backend::testing
