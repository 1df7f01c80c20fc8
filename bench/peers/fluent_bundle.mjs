// @fluent/bundle 0.19 formatting the messages of fluent_messages.ftl, side by side with
// the same_messages benchmarks of bench_fluent (the Fluent bundle's buffer form) or of
// bench_localization (Localization::format, by key), which format the same messages with
// the same arguments in the same locale ("en", isolation marks on).
//
//   node bench/peers/fluent_bundle.mjs [path to bench_fluent or bench_localization]
//
// Each workload cycles through 16 messages alike, looks each up by its identifier and
// formats its value or attribute, as the C++ side does. Both sides are timed in CPU time:
// rounds of the peer and runs of the binary alternate, and each side's median round
// counts, so that load on the machine weighs on both alike. Without the path only the
// peer is measured. Without @fluent/bundle (npm ci in bench/peers) nothing is.

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

let FluentBundle;
let FluentResource;
try {
  ({ FluentBundle, FluentResource } = await import("@fluent/bundle"));
} catch {
  console.log("fluent peer left out: @fluent/bundle is not installed (run `npm ci` in bench/peers)");
  process.exit(0);
}

const ROUNDS = 5;
const ROUND_SECONDS = 0.3;

const WORKLOADS = [
  { name: "plain_message", id: "menu", attribute: null, args: null },
  { name: "plain_attribute", id: "menu", attribute: "tooltip", args: null },
  { name: "plain_lines", id: "help", attribute: null, args: null },
  { name: "term_reference", id: "title", attribute: null, args: null },
  { name: "text_and_number", id: "greeting", attribute: null, args: { name: "Ann", hours: 12 } },
  { name: "plural_selection", id: "items", attribute: null, args: { count: 5 } },
  ...[9, 23, 64, 200].flatMap((bytes) => [
    { name: `plain_message_${bytes}`, id: `text${bytes}`, attribute: null, args: null },
    { name: `plain_attribute_${bytes}`, id: `text${bytes}`, attribute: "note", args: null },
  ]),
];

const bundle = new FluentBundle("en");
const errors = bundle.addResource(new FluentResource(readFileSync(new URL("fluent_messages.ftl", import.meta.url), "utf8")));
if (errors.length > 0) throw new Error(`fluent_messages.ftl: ${errors[0]}`);

function format(workload, id, failures) {
  const message = bundle.getMessage(id);
  const pattern = workload.attribute === null ? message.value : message.attributes[workload.attribute];
  return bundle.formatPattern(pattern, workload.args, failures);
}

// CPU nanoseconds per format over `count` formats.
function time_round(workload, count) {
  const ids = Array.from({ length: 16 }, (_, i) => `${workload.id}-${i}`);
  const failures = [];
  let length = 0;
  const start = process.cpuUsage();
  for (let i = 0; i < count; ++i) length += format(workload, ids[i & 15], failures).length;
  const used = process.cpuUsage(start);
  if (failures.length > 0) throw new Error(`${workload.name}: ${failures[0]}`);
  if (length === 0) throw new Error(`${workload.name}: nothing formatted`);
  return ((used.user + used.system) * 1000) / count;
}

// Formats per round: enough for ROUND_SECONDS, found from a short first round (which also
// lets the engine compile the loop).
function round_size(workload) {
  let count = 10000;
  while (true) {
    const start = process.cpuUsage();
    time_round(workload, count);
    const used = process.cpuUsage(start);
    const seconds = (used.user + used.system) / 1e6;
    if (seconds > 0.05) return Math.ceil((count * ROUND_SECONDS) / seconds);
    count *= 4;
  }
}

// The same_messages benchmarks of bench_fluent: CPU ns and label of each workload.
function quillon_round(binary) {
  const output = execFileSync(
    binary,
    ["--benchmark_filter=^same_messages/", "--benchmark_format=json", `--benchmark_min_time=${ROUND_SECONDS}`],
    { encoding: "utf8", maxBuffer: 16 << 20 },
  );
  const results = new Map();
  for (const run of JSON.parse(output).benchmarks) {
    const name = run.name.replace(/^same_messages\//, "");
    const factor = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[run.time_unit];
    results.set(name, { ns: run.cpu_time * factor, label: run.label ?? "" });
  }
  return results;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const binary = process.argv[2];
const sizes = new Map(WORKLOADS.map((w) => [w.name, round_size(w)]));
const peer_ns = new Map(WORKLOADS.map((w) => [w.name, []]));
const quillon_ns = new Map(WORKLOADS.map((w) => [w.name, []]));
let labels = new Map();
for (let round = 0; round < ROUNDS; ++round) {
  for (const w of WORKLOADS) peer_ns.get(w.name).push(time_round(w, sizes.get(w.name)));
  if (!binary) continue;
  const results = quillon_round(binary);
  labels = results;
  for (const w of WORKLOADS) {
    const result = results.get(w.name);
    if (!result) throw new Error(`bench_fluent has no same_messages/${w.name}`);
    quillon_ns.get(w.name).push(result.ns);
  }
}

let differ = false;
console.log(`CPU time per format, median of ${ROUNDS} rounds; ratio = quillon / @fluent/bundle`);
console.log("workload           quillon ns  @fluent/bundle ns  ratio");
for (const w of WORKLOADS) {
  const peer = median(peer_ns.get(w.name));
  if (!binary) {
    console.log(`${w.name.padEnd(18)} ${"-".padStart(10)}  ${peer.toFixed(1).padStart(17)}      -`);
    continue;
  }
  const ours = median(quillon_ns.get(w.name));
  console.log(
    `${w.name.padEnd(18)} ${ours.toFixed(1).padStart(10)}  ${peer.toFixed(1).padStart(17)}  ${(ours / peer).toFixed(2).padStart(5)}`,
  );
  const expected = format(w, `${w.id}-0`, []);
  if (labels.get(w.name).label !== expected) {
    console.log(`  outputs differ: quillon ${JSON.stringify(labels.get(w.name).label)}, peer ${JSON.stringify(expected)}`);
    differ = true;
  }
}
process.exit(differ ? 1 : 0);
