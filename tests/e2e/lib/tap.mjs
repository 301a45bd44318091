// Page script that records what terminal widgets are given and have parsed.
// While `window.__tapEvery` is true every widget records from its first write
// on, into `term.__tap` ({ chunks, parsed, first: page clock of the first
// chunk }), so a pane made meanwhile misses nothing. Binds `i` to the inspector.
export const INSTALL_TAP = `
  const i = window.__ulvaroInspect;
  if (!i.Terminal.prototype.__tapped) {
    const write = i.Terminal.prototype.write;
    i.Terminal.prototype.__tapped = true;
    i.Terminal.prototype.write = function (data, cb) {
      if (!this.__tap && window.__tapEvery) this.__tap = { chunks: [], parsed: 0 };
      const tap = this.__tap;
      if (!tap || typeof data === "string") return write.call(this, data, cb);
      if (!tap.chunks.length) tap.first = performance.now();
      // A copy: the pane's buffer is reused once the widget has parsed it.
      tap.chunks.push(data.slice());
      return write.call(this, data, () => { tap.parsed += data.length; cb && cb(); });
    };
  }`;

// Page script: the SHA-256 (hex) of the chunks a tap recorded, joined.
export const TAP_HASH = `async (tap) => {
  const all = new Uint8Array(tap.chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of tap.chunks) { all.set(c, at); at += c.length; }
  const digest = await crypto.subtle.digest("SHA-256", all);
  return { received: all.length, hash: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("") };
}`;
