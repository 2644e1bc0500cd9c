// A certificate authority of the test run's own, made with openssl: a server certificate for
// localhost and 127.0.0.1 that the loopback speech-service doubles present. Node trusts it
// through NODE_EXTRA_CA_CERTS (set before the test processes start); Chromium through the
// server key's SPKI hash (--ignore-certificate-errors-spki-list).
import { execFileSync } from "node:child_process";
import { createHash, createPublicKey } from "node:crypto";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const openssl = (args, cwd) => execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });

/** Makes the CA and the server certificate in a new temporary folder. */
export function makeTestCa(prefix = "kivo-test-ca-") {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
    "-subj", "/CN=Kivodex test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"], dir);
  openssl(["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"], dir);
  writeFileSync(path.join(dir, "server.ext"),
    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
  openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
    "-days", "2", "-extfile", "server.ext"], dir);
  return testCaIn(dir);
}

/** The files of a CA made earlier, and the server key's SPKI hash in base64. */
export function testCaIn(dir) {
  const keyFile = path.join(dir, "server.key");
  const spki = createPublicKey(readFileSync(keyFile)).export({ type: "spki", format: "der" });
  return {
    dir,
    caFile: path.join(dir, "ca.pem"),
    keyFile,
    certFile: path.join(dir, "server.pem"),
    spkiHash: createHash("sha256").update(spki).digest("base64"),
  };
}
