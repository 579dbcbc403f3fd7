// Bundles the viewer (viewer.js) with three.js into one classic script for
// the page of qvxinfo --html, headed by three.js's licence:
//     node build.mjs viewer.js OUT.js
import { build } from 'esbuild';
import { readFileSync } from 'node:fs';

const [entry, outfile] = process.argv.slice(2);
if (!entry || !outfile) {
  console.error('build.mjs: usage: node build.mjs ENTRY.js OUT.js');
  process.exit(2);
}
const three = new URL('./node_modules/three/', import.meta.url);
const version = JSON.parse(readFileSync(new URL('package.json', three), 'utf8')).version;
const licence = readFileSync(new URL('LICENSE', three), 'utf8').trim();

await build({
  entryPoints: [entry],
  outfile,
  bundle: true,
  format: 'iife',
  globalName: 'QvxViewer',
  minify: true,
  charset: 'ascii',
  legalComments: 'none',
  target: 'es2020',
  banner: { js: `/*\nThis script holds three.js ${version} (https://threejs.org), under this licence:\n\n${licence}\n*/` },
  logLevel: 'warning',
});
