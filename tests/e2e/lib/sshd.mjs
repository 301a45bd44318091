// A real sshd on 127.0.0.1 for the end-to-end tests: the same server the
// back-end tests use (tests/support/sshd), run as the program ulvaro-test-sshd.
// Its keys are made fresh; its bin folder holds ssh and sftp wrappers that use
// the test key and a known-hosts file of the server's own.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { BUILD_DIR, sleep } from "./driver.mjs";

export class Sshd {
  static async start() {
    const s = new Sshd();
    s.proc = spawn(join(BUILD_DIR, "tests", "ulvaro-test-sshd"), [], { stdio: ["pipe", "pipe", "inherit"] });
    s.lines = createInterface({ input: s.proc.stdout })[Symbol.asyncIterator]();
    try {
      Object.assign(s, await s.next("the test sshd to start"));
    } catch (e) {
      await s.close();
      throw e;
    }
    return s;
  }

  async next(what, timeout = 30000) {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), timeout);
    });
    try {
      const { value, done } = await Promise.race([this.lines.next(), limit]);
      if (done) throw new Error(`the test sshd ended while waiting for ${what}`);
      return JSON.parse(value);
    } finally {
      clearTimeout(timer);
    }
  }

  // A new host key on the same port; resolves once the server is back.
  async rotateHostKey() {
    this.proc.stdin.write("rotate\n");
    Object.assign(this, await this.next("the host key rotation"));
  }

  // PATH with the server's client wrappers first.
  pathWithClients() {
    return `${this.binDir}:${process.env.PATH}`;
  }

  async close() {
    if (!this.proc || this.proc.exitCode !== null) return;
    this.proc.stdin.end();
    await Promise.race([new Promise((r) => this.proc.once("exit", r)), sleep(10000)]);
    if (this.proc.exitCode === null) this.proc.kill("SIGKILL");
  }
}
