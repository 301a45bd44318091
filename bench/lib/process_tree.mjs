// Memory and CPU time of a process and everything it started, read from /proc.
import { readFileSync } from "node:fs";
import { descendantsOf } from "../../tests/e2e/lib/driver.mjs";

const TICKS = 100; // clock ticks a second in /proc/<pid>/stat

export const family = (pid) => [pid, ...descendantsOf(pid)];

export function status(pid, field) {
  try {
    return Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

export const treeRssMb = (pid) => family(pid).reduce((n, p) => n + status(p, "VmRSS"), 0) / 1024;

export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

export function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / TICKS; // own and waited-for children
  } catch {
    return 0;
  }
}

export const treeCpu = (pid) => family(pid).reduce((n, p) => n + cpuSeconds(p), 0);
