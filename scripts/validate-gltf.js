#!/usr/bin/env node
// Checks glTF 2.0 files (.gltf or .glb) with the Khronos glTF-Validator, the npm
// package gltf-validator that scripts/fetch-gltf-validator.sh installs.
//
//   node scripts/validate-gltf.js VALIDATOR_DIR FILE...
//
// VALIDATOR_DIR holds node_modules/gltf-validator. Prints one line of counts per
// file, then each error and warning with its JSON pointer. Exit status: 0 no file
// has an error; 1 some file has one; 2 bad usage, a missing validator or a file
// the validator cannot read at all.
'use strict';
const fs = require('fs');
const path = require('path');

async function main(args) {
  if (args.length < 2) {
    console.error('usage: validate-gltf.js VALIDATOR_DIR FILE...');
    return 2;
  }
  let validator;
  try {
    validator = require(path.resolve(args[0], 'node_modules', 'gltf-validator'));
  } catch (e) {
    console.error(`no gltf-validator under ${args[0]}: ${e.message}`);
    return 2;
  }
  let status = 0;
  for (const file of args.slice(1)) {
    let report;
    try {
      // Files that name external resources are not ours to check: every file the
      // tool writes embeds its buffer.
      report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 100,
        externalResourceFunction: (uri) => Promise.reject(new Error(`external resource ${uri}`)),
      });
    } catch (e) {
      console.error(`${file}: not validated: ${e}`);
      return 2;
    }
    const issues = report.issues;
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                `${issues.numInfos} infos, ${issues.numHints} hints`);
    for (const message of issues.messages) {
      if (message.severity > 1) continue;  // 0 error, 1 warning
      const kind = message.severity === 0 ? 'error' : 'warning';
      console.log(`  ${kind} ${message.code} at ${message.pointer || '/'}: ${message.message}`);
    }
    if (issues.numErrors > 0) status = 1;
  }
  return status;
}

main(process.argv.slice(2)).then((status) => process.exit(status));
