// Vitest global set-up: the test CA for the loopback wss doubles. The test processes start after
// this, so they trust it through NODE_EXTRA_CA_CERTS and find its files through KIVO_TEST_TLS_DIR.
import { rmSync } from "node:fs";
import { makeTestCa } from "./test-ca.mjs";

export default function setup() {
  const ca = makeTestCa("kivo-vitest-ca-");
  process.env.NODE_EXTRA_CA_CERTS = ca.caFile;
  process.env.KIVO_TEST_TLS_DIR = ca.dir;
  return () => rmSync(ca.dir, { recursive: true, force: true });
}
