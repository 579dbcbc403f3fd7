// Checks .glb files with the Khronos glTF validator (the npm package
// gltf-validator, installed in tools/qvxinfo/web by scripts/setup.sh):
//     node validate.mjs WEB_DIR FILE.glb...
// Prints one JSON line per file: its name, the counts of errors, warnings,
// infos and hints, and the messages (code and text, up to 20 of each kind).
// Exit status 0 when the validator ran on every file, 2 when it could not.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [webDir, ...files] = process.argv.slice(2);
const require = createRequire(resolve(webDir, 'package.json'));
const validator = require('gltf-validator');

for (const file of files) {
  const report = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
    maxIssues: 0,
    writeTimestamp: false,
    externalResourceFunction: () => Promise.reject(new Error('a .glb needs no other file')),
  });
  const kinds = ['errors', 'warnings', 'infos', 'hints'];
  const severity = { 0: 'errors', 1: 'warnings', 2: 'infos', 3: 'hints' };
  const messages = Object.fromEntries(kinds.map((kind) => [kind, []]));
  for (const message of report.issues.messages) {
    const list = messages[severity[message.severity]];
    if (list.length < 20) list.push(`${message.code} ${message.pointer || ''}: ${message.message}`);
  }
  console.log(
    JSON.stringify({
      file,
      errors: report.issues.numErrors,
      warnings: report.issues.numWarnings,
      infos: report.issues.numInfos,
      hints: report.issues.numHints,
      info: report.info,
      messages,
    }),
  );
}
