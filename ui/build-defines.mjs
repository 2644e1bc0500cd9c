// Constants every build of the pages gets: the program's version, whose one
// home is the project() line of the top CMakeLists.txt.
import { readFileSync } from "node:fs";

export function buildDefines() {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const version = /project\(\s*kivodex\s+VERSION\s+([0-9][0-9.]*)/i.exec(cmake)?.[1];
  if (!version) throw new Error("no VERSION in the project() line of CMakeLists.txt");
  return { __KIVO_VERSION__: JSON.stringify(version) };
}
